#include "voip/ended_call_dialogs.h"

#include <pjsip-ua/sip_inv.h>
#include <pjsua-lib/pjsua_internal.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr const char* kThisFile = "ended_call_dialogs";

// A dialog as the user agent finds it again: by its Call-ID and tags. It is
// looked up rather than held, so that it goes when its transactions end.
struct DialogKey {
    std::string callId, localTag, remoteTag;
};

std::mutex gMutex;
std::vector<DialogKey> gDialogs;

std::string text(const pj_str_t& s) { return s.ptr && s.slen > 0 ? std::string(s.ptr, s.slen) : std::string(); }

pj_str_t view(const std::string& s) {
    pj_str_t out;
    out.ptr = const_cast<char*>(s.data());
    out.slen = static_cast<pj_ssize_t>(s.size());
    return out;
}

// Whether the dialog is still that of a call: its session has not ended.
bool ended(pjsip_dialog* dlg) {
    const pjsip_inv_session* inv = pjsip_dlg_get_inv_session(dlg);
    return !inv || inv->state == PJSIP_INV_STATE_DISCONNECTED;
}

// A new INVITE, before the user agent gives it the slot. The user agent
// reports the call holding its global lock and the new dialog's, and the
// stack always takes a dialog's lock before the global one: looking the
// ended dialogs up there would lock in the other order. Here only the
// endpoint's module list is held, as for everything a dialog hears.
pj_bool_t onRxRequest(pjsip_rx_data* rdata) {
    const pjsip_msg* msg = rdata->msg_info.msg;
    if (msg && msg->line.req.method.id == PJSIP_INVITE_METHOD && rdata->msg_info.to &&
        rdata->msg_info.to->tag.slen == 0)
        pv::ended_call_dialogs::release();
    return PJ_FALSE;
}

// Just before the user agent's own module, which takes the new call.
pjsip_module gModule = {
    nullptr, nullptr,
    {const_cast<char*>("mod-pv-ended-call-dialogs"), 25},
    -1,
    PJSIP_MOD_PRIORITY_APPLICATION - 1,
    nullptr, nullptr, nullptr, nullptr,
    &onRxRequest, nullptr,
    nullptr, nullptr,
    nullptr,
};

}  // namespace

namespace pv::ended_call_dialogs {

pj_status_t install(pjsip_endpoint* endpt) {
    if (!endpt) return PJ_EINVAL;
    clear();
    return pjsip_endpt_register_module(endpt, &gModule);
}

void remember(pjsua_call_id callId) {
    if (callId < 0 || callId >= static_cast<pjsua_call_id>(pjsua_call_get_max_count())) return;
    const pjsip_inv_session* inv = pjsua_var.calls[callId].inv;
    const pjsip_dialog* dlg = inv ? inv->dlg : nullptr;
    if (!dlg || !dlg->call_id || !dlg->local.info || !dlg->remote.info) return;
    DialogKey key{text(dlg->call_id->id), text(dlg->local.info->tag), text(dlg->remote.info->tag)};
    std::lock_guard lock(gMutex);
    // The remote tag comes with the first answer: the latest report's is kept.
    const auto same = std::find_if(gDialogs.begin(), gDialogs.end(), [&](const DialogKey& k) {
        return k.callId == key.callId && k.localTag == key.localTag;
    });
    if (same != gDialogs.end())
        same->remoteTag = key.remoteTag;
    else
        gDialogs.push_back(std::move(key));
}

void release() {
    std::vector<DialogKey> dialogs;
    {
        std::lock_guard lock(gMutex);
        dialogs.swap(gDialogs);
    }
    std::vector<DialogKey> live;
    for (const DialogKey& key : dialogs) {
        const pj_str_t callId = view(key.callId), localTag = view(key.localTag), remoteTag = view(key.remoteTag);
        // Locked as the stack locks it for everything the dialog hears.
        pjsip_dialog* dlg = pjsip_ua_find_dialog(&callId, &localTag, &remoteTag, PJ_TRUE);
        if (!dlg) continue;  // gone with its last transaction
        if (!ended(dlg)) {
            live.push_back(key);
        } else if (dlg->mod_data[pjsua_var.mod.id]) {
            // The stack looks its call up here; with none, it leaves the dialog alone.
            dlg->mod_data[pjsua_var.mod.id] = nullptr;
            if (pjsip_inv_session* inv = pjsip_dlg_get_inv_session(dlg)) inv->mod_data[pjsua_var.mod.id] = nullptr;
            PJ_LOG(4, (kThisFile, "Dialog %s of an ended call no longer stands for a call", dlg->obj_name));
        }
        pjsip_dlg_dec_lock(dlg);
    }
    std::lock_guard lock(gMutex);
    gDialogs.insert(gDialogs.end(), live.begin(), live.end());
}

void clear() {
    std::lock_guard lock(gMutex);
    gDialogs.clear();
}

}  // namespace pv::ended_call_dialogs
