/*
 * Adds a version header holding the stack's version string to outgoing REGISTER requests, right
 * after their User-Agent header. It does this through a SIP module whose only callback is
 * on_tx_request. sip_version_header_register puts that module into an endpoint.
 */
#include "voip/version_header.h"

#include "voip/stack_defaults.h"

namespace {

// Lengths are the header names' character counts, without a terminator.
const pj_str_t kUserAgent = {const_cast<char*>("User-Agent"), 10};
const pj_str_t kVersionHeader = {const_cast<char*>("Tessaro-Version"), 15};

pj_bool_t isRegister(const pjsip_tx_data* tdata) {
    return tdata->msg->type == PJSIP_REQUEST_MSG &&
           tdata->msg->line.req.method.id == PJSIP_REGISTER_METHOD;
}

pj_status_t onTxRequest(pjsip_tx_data* tdata) {
    if (!tdata->msg || !isRegister(tdata)) return PJ_SUCCESS;
    // Looked up by name; a REGISTER without a User-Agent header gets no version header.
    auto* ua = static_cast<pjsip_hdr*>(pjsip_msg_find_hdr_by_name(tdata->msg, &kUserAgent, nullptr));
    // A request sent again (authentication, refresh of the same data) keeps its one header.
    if (!ua || pjsip_msg_find_hdr_by_name(tdata->msg, &kVersionHeader, nullptr)) return PJ_SUCCESS;
    pj_str_t version;
    // The version string and the new header are allocated from the request's own pool, so they
    // live as long as the message.
    pjsua_get_version_str(tdata->pool, &version);
    auto* h = pjsip_generic_string_hdr_create(tdata->pool, &kVersionHeader, &version);
    // Inserting after the found header places the version right after User-Agent in the header
    // list.
    pj_list_insert_after(ua, h);
    return PJ_SUCCESS;
}

// Runs before the transport layer prints the message.
pjsip_module gModule = {
    nullptr, nullptr,
    {const_cast<char*>("mod-pv-version-header"), 21},
    -1,
    PJSIP_MOD_PRIORITY_TRANSPORT_LAYER + 2,
    nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr,
    &onTxRequest, nullptr,
    nullptr,
};

}  // namespace

// A null endpoint is refused with PJ_EINVAL; otherwise the endpoint's own result for the
// registration is returned.
pj_status_t sip_version_header_register(pjsip_endpoint* endpt) {
    if (!endpt) return PJ_EINVAL;
    return pjsip_endpt_register_module(endpt, &gModule);
}
