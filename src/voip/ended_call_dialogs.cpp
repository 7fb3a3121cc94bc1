#include "voip/ended_call_dialogs.h"

#include <pjsip-ua/sip_inv.h>
#include <pjsua-lib/pjsua_internal.h>

namespace {

constexpr const char* kThisFile = "ended_call_dialogs";

// The dialog is locked whenever it calls its usages.
void letGoIfEnded(pjsip_dialog* dlg) {
    if (!dlg || !dlg->mod_data[pjsua_var.mod.id]) return;
    pjsip_inv_session* inv = pjsip_dlg_get_inv_session(dlg);
    if (inv && inv->state != PJSIP_INV_STATE_DISCONNECTED) return;
    // The stack looks its call up here; with none, it leaves the dialog alone.
    dlg->mod_data[pjsua_var.mod.id] = nullptr;
    if (inv) inv->mod_data[pjsua_var.mod.id] = nullptr;
    PJ_LOG(4, (kThisFile, "Dialog %s of an ended call no longer stands for a call", dlg->obj_name));
}

pj_bool_t onRxRequest(pjsip_rx_data* rdata) {
    letGoIfEnded(pjsip_rdata_get_dlg(rdata));
    return PJ_FALSE;
}

pj_bool_t onRxResponse(pjsip_rx_data* rdata) {
    letGoIfEnded(pjsip_rdata_get_dlg(rdata));
    return PJ_FALSE;
}

void onTsxState(pjsip_transaction* tsx, pjsip_event*) { letGoIfEnded(pjsip_tsx_get_dlg(tsx)); }

// As a usage, just ahead of the invite session's; as a module of the
// endpoint, it sees only what no dialog took, and passes it on.
pjsip_module gModule = {
    nullptr, nullptr,
    {const_cast<char*>("mod-pv-ended-call-dialogs"), 25},
    -1,
    PJSIP_MOD_PRIORITY_DIALOG_USAGE - 1,
    nullptr, nullptr, nullptr, nullptr,
    &onRxRequest, &onRxResponse,
    nullptr, nullptr,
    &onTsxState,
};

}  // namespace

namespace pv::ended_call_dialogs {

pj_status_t install(pjsip_endpoint* endpt) {
    if (!endpt) return PJ_EINVAL;
    return pjsip_endpt_register_module(endpt, &gModule);
}

void watch(pjsua_call_id callId) {
    if (callId < 0 || callId >= static_cast<pjsua_call_id>(pjsua_call_get_max_count()) || gModule.id == -1) return;
    const pjsip_inv_session* inv = pjsua_var.calls[callId].inv;
    pjsip_dialog* dlg = inv ? inv->dlg : nullptr;
    if (!dlg || pjsip_dlg_has_usage(dlg, &gModule)) return;
    const pj_status_t status = pjsip_dlg_add_usage(dlg, &gModule, nullptr);
    if (status != PJ_SUCCESS) PJ_PERROR(2, (kThisFile, status, "Dialog %s not watched for its call's end", dlg->obj_name));
}

}  // namespace pv::ended_call_dialogs
