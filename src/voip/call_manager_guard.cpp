#include "voip/call_manager_guard.h"

#include <pjsua-lib/pjsua.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

constexpr const char* kThisFile = "call_manager_guard";
// Enough for a registrar that fails over and a few servers dialled by
// address; the least recently used goes first, and the call manager's
// address comes back with the next registration refresh.
constexpr std::size_t kMostKnown = 16;

// Written by whichever thread sends (main or worker), read by the worker.
std::mutex gMutex;
std::vector<pj_sockaddr> gKnown;  // least recently used first

void remember(const pj_sockaddr& address) {
    std::lock_guard lock(gMutex);
    const auto same = std::find_if(gKnown.begin(), gKnown.end(),
                                   [&](const pj_sockaddr& a) { return pj_sockaddr_cmp(&a, &address) == 0; });
    if (same != gKnown.end()) gKnown.erase(same);
    else if (gKnown.size() == kMostKnown) gKnown.erase(gKnown.begin());
    gKnown.push_back(address);
}

bool known(const pj_sockaddr& address) {
    std::lock_guard lock(gMutex);
    return std::any_of(gKnown.begin(), gKnown.end(),
                       [&](const pj_sockaddr& a) { return pj_sockaddr_cmp(&a, &address) == 0; });
}

// A REGISTER, or the INVITE that begins one of our calls (no To tag yet).
bool opensTheRoute(const pjsip_tx_data* tdata) {
    const pjsip_msg* msg = tdata->msg;
    if (!msg || msg->type != PJSIP_REQUEST_MSG) return false;
    if (msg->line.req.method.id == PJSIP_REGISTER_METHOD) return true;
    if (msg->line.req.method.id != PJSIP_INVITE_METHOD) return false;
    const auto* to = static_cast<const pjsip_to_hdr*>(pjsip_msg_find_hdr(msg, PJSIP_H_TO, nullptr));
    return to && to->tag.slen == 0;
}

// The transport has resolved the destination by now.
pj_status_t onTxRequest(pjsip_tx_data* tdata) {
    if (opensTheRoute(tdata) && tdata->tp_info.dst_addr_len > 0) remember(tdata->tp_info.dst_addr);
    return PJ_SUCCESS;
}

pj_bool_t onRxRequest(pjsip_rx_data* rdata) {
    if (known(rdata->pkt_info.src_addr)) return PJ_FALSE;
    const pjsip_method& method = rdata->msg_info.msg->line.req.method;
    PJ_LOG(3, (kThisFile, "Refused %.*s from %s:%d: not the call manager", static_cast<int>(method.name.slen),
               method.name.ptr, rdata->pkt_info.src_name, rdata->pkt_info.src_port));
    // An ACK gets no answer; the rest learn they are refused instead of
    // sending again for half a minute.
    if (method.id != PJSIP_ACK_METHOD) {
        const pj_status_t status = pjsip_endpt_respond_stateless(pjsua_get_pjsip_endpt(), rdata, PJSIP_SC_FORBIDDEN,
                                                                 nullptr, nullptr, nullptr);
        if (status != PJ_SUCCESS) PJ_PERROR(3, (kThisFile, status, "Unable to answer a refused request"));
    }
    return PJ_TRUE;
}

// Before the transaction layer, so nothing of the stack sees a refused
// request; the same priority's send side sees the destination resolved.
pjsip_module gModule = {
    nullptr, nullptr,
    {const_cast<char*>("mod-pv-call-manager-guard"), 25},
    -1,
    PJSIP_MOD_PRIORITY_TSX_LAYER - 1,
    nullptr, nullptr, nullptr, nullptr,
    &onRxRequest, nullptr,
    &onTxRequest, nullptr,
    nullptr,
};

}  // namespace

namespace pv::call_manager_guard {

pj_status_t install(pjsip_endpoint* endpt) {
    if (!endpt) return PJ_EINVAL;
    {
        std::lock_guard lock(gMutex);
        gKnown.clear();
    }
    return pjsip_endpt_register_module(endpt, &gModule);
}

void trust(const pj_sockaddr& address) { remember(address); }

}  // namespace pv::call_manager_guard
