#include "voip/sip_notifications.h"

#include <mutex>
#include <string>

#include "foundation/extensions/notification_center_additions.h"
#include "core/log.h"
#include "core/notification_center.h"
#include "core/value.h"
#include "voip/app_data.h"
#include "voip/call_frame_tally.h"
#include "voip/call_snapshots.h"
#include "voip/ended_call_dialogs.h"
#include "voip/outgoing_meta.h"
#include "voip/sip_bridge.h"
#include "voip/sip_ring.h"
#include "voip/sound_idle.h"

namespace {

constexpr const char* kThisFile = "sip_notifications";

std::string text(const pj_str_t& s) { return s.ptr && s.slen > 0 ? std::string(s.ptr, s.slen) : std::string(); }

void postOnMain(const char* name, pv::Dictionary info) {
    pv::postNotificationOnMainThreadWithName(pv::NotificationCenter::defaultCenter(), name, nullptr,
                                             pv::Value(std::move(info)));
}

// The provisional response behind an early state: the received one, else the sent one.
const pjsip_msg* provisionalResponse(const pjsip_event* e) {
    if (!e || e->type != PJSIP_EVENT_TSX_STATE) return nullptr;
    const pjsip_msg* msg = nullptr;
    if (e->body.tsx_state.type == PJSIP_EVENT_RX_MSG && e->body.tsx_state.src.rdata)
        msg = e->body.tsx_state.src.rdata->msg_info.msg;
    else if (e->body.tsx_state.type == PJSIP_EVENT_TX_MSG && e->body.tsx_state.src.tdata)
        msg = e->body.tsx_state.src.tdata->msg;
    return msg && msg->type == PJSIP_RESPONSE_MSG ? msg : nullptr;
}

// The Contact of the final answer that ended a call attempt, in the form the
// call's own remote contact takes ("<sip:...>"). The stack keeps a Contact
// only from answers that set up the dialog, but a refusal may name the
// callee in its own (the call manager's answer for a callee without a line).
std::string refusalContact(const pjsua_call_info& ci, const pjsip_event* e) {
    if (ci.state != PJSIP_INV_STATE_DISCONNECTED || ci.remote_contact.slen > 0) return {};
    if (!e || e->type != PJSIP_EVENT_TSX_STATE || e->body.tsx_state.type != PJSIP_EVENT_RX_MSG) return {};
    const pjsip_rx_data* rdata = e->body.tsx_state.src.rdata;
    if (!rdata || !rdata->msg_info.msg || rdata->msg_info.msg->type != PJSIP_RESPONSE_MSG) return {};
    const auto* contact =
        static_cast<const pjsip_contact_hdr*>(pjsip_msg_find_hdr(rdata->msg_info.msg, PJSIP_H_CONTACT, nullptr));
    if (!contact || !contact->uri) return {};
    char buf[PJSIP_MAX_URL_SIZE];
    const int len = pjsip_uri_print(PJSIP_URI_IN_CONTACT_HDR, contact->uri, buf, sizeof buf);
    return len > 0 ? std::string(buf, static_cast<std::size_t>(len)) : std::string();
}

// An incoming call turned away while it is being refused: the stack
// reports its end at once, on this thread, and nobody is to hear of it.
thread_local pjsua_call_id tRefusing = PJSUA_INVALID_ID;

// As the stack answers a call it has no room for.
void refuseBusy(pjsua_call_id call_id) {
    PJ_LOG(2, (kThisFile, "Unable to accept incoming call (too many calls)"));
    tRefusing = call_id;
    const pj_status_t status = pjsua_call_hangup(call_id, PJSIP_SC_BUSY_HERE, nullptr, nullptr);
    tRefusing = PJSUA_INVALID_ID;
    if (status != PJ_SUCCESS) pjsua_perror(kThisFile, "Unable to refuse the incoming call", status);
}

}  // namespace

namespace pv::outgoing_meta {
namespace {
std::mutex gMutex;
std::string gMeta;
}  // namespace
void set(std::string_view meta) {
    std::lock_guard lock(gMutex);
    gMeta.assign(meta);
}
std::string get() {
    std::lock_guard lock(gMutex);
    return gMeta;
}
}  // namespace pv::outgoing_meta

void postCallStateNotification(pjsua_call_id call_id, const pjsua_call_info* ci, int status_code, const char* meta,
                               std::size_t meta_len) {
    const std::string accountMeta = meta && meta_len ? std::string(meta, meta_len) : std::string();
    PJ_LOG(1, (kThisFile, "postCallStateNotification call accountMeta %d,%s.", static_cast<int>(accountMeta.size()),
               accountMeta.c_str()));
    pv::Dictionary info{
        {"CallID", call_id},
        {"Role", static_cast<int>(ci->role)},
        {"AccountID", ci->acc_id},
        {"RemoteInfo", text(ci->remote_info)},
        {"RemoteContact", text(ci->remote_contact)},
        {"AccountMeta", accountMeta},
        {"State", static_cast<int>(ci->state)},
        {"MsgLineStatusCode", status_code},
        {"LastStatus", static_cast<int>(ci->last_status)},
        {"LastStatusText", text(ci->last_status_text)},
        {"MediaStatus", static_cast<int>(ci->media_status)},
        {"ConfSlot", ci->conf_slot},
        {"ConnectDuration", static_cast<long>(ci->connect_duration.sec)},
        {"TotalDuration", static_cast<long>(ci->total_duration.sec)},
    };
    postOnMain(kSIPCallState, std::move(info));
}

void on_call_state(pjsua_call_id call_id, pjsip_event* e) {
    if (call_id == tRefusing) return;
    pjsua_call_info ci;
    if (pjsua_call_get_info(call_id, &ci) != PJ_SUCCESS) return;
    if (ci.state == PJSIP_INV_STATE_DISCONNECTED) {
        // The call's end line: what of our sound the stack's hold on the
        // call delayed or kept from the peer (its media have stopped).
        const pv_stream_port_tally frames = pv::call_frame_tally::take(call_id);
        PJ_LOG(1, (kThisFile, "Call %d state=%.*s, frames sent a tick late: %u, frames not sent: %u", call_id,
                   static_cast<int>(ci.state_text.slen), ci.state_text.ptr, frames.sent_late, frames.not_sent));
    } else {
        PJ_LOG(1, (kThisFile, "Call %d state=%.*s", call_id, static_cast<int>(ci.state_text.slen), ci.state_text.ptr));
    }
    pv::call_snapshots::record(call_id, ci);
    pv::ended_call_dialogs::watch(call_id);
    // Ring state is the main thread's; the asks are queued before the
    // notification, so observers see the ring already changed.
    if (ci.state == PJSIP_INV_STATE_DISCONNECTED) {
        sip_ring_post(&sip_ring_stop);
        sip_call_deinit_tonegen(call_id);
        pv::sound_idle::callEnded();
    }

    int code = ci.last_status;
    if (ci.state == PJSIP_INV_STATE_EARLY) {
        const pjsip_msg* msg = provisionalResponse(e);
        if (msg) code = msg->line.status.code;
        PJ_LOG(4, (kThisFile, "Call %d state code =%d", call_id, code));
        if (ci.role == PJSIP_ROLE_UAC && code == 180 && msg && !msg->body && ci.media_status == PJSUA_CALL_MEDIA_NONE)
            sip_ring_post(&sip_ringback_start);
    }
    if (ci.state == PJSIP_INV_STATE_NULL) return;

    const std::string meta = ci.role == PJSIP_ROLE_UAC ? pv::outgoing_meta::get() : std::string();
    const std::string contact = refusalContact(ci, e);
    if (!contact.empty()) ci.remote_contact = pj_str(const_cast<char*>(contact.c_str()));
    postCallStateNotification(call_id, &ci, code, meta.data(), meta.size());
}

void on_incoming_call(pjsua_acc_id, pjsua_call_id call_id, pjsip_rx_data* rdata) {
    pjsua_call_info ci;
    if (pjsua_call_get_info(call_id, &ci) != PJ_SUCCESS) return;
    pv::ended_call_dialogs::watch(call_id);
    // One call at a time: the stack has room for the ended calls it still
    // winds up, not for a second live one.
    if (!pv::call_snapshots::admitIncoming(call_id, ci)) {
        refuseBusy(call_id);
        return;
    }
    const pj_str_t appData = pjsua_get_app_data(rdata);
    const std::string meta = text(appData);
    PJ_LOG(3, (kThisFile, "Incoming call from %.*s \n %s!!", static_cast<int>(ci.remote_info.slen), ci.remote_info.ptr,
               meta.c_str()));
    sip_ring_post(&sip_ring_start);
    // Without the 180 the caller hears nothing, but the call is there: the
    // application still learns of it and can answer or end it.
    if (const pj_status_t status = pjsua_call_answer(call_id, 180, nullptr, nullptr); status != PJ_SUCCESS)
        pjsua_perror(kThisFile, "Unable to answer the incoming call with 180", status);
    postCallStateNotification(call_id, &ci, 180, meta.data(), meta.size());
}

void on_call_media_state(pjsua_call_id call_id) {
    pjsua_call_info ci;
    if (pjsua_call_get_info(call_id, &ci) != PJ_SUCCESS) return;
    sip_ring_post(&sip_ring_stop);
    if (ci.media_status == PJSUA_CALL_MEDIA_ACTIVE || ci.media_status == PJSUA_CALL_MEDIA_REMOTE_HOLD) {
        pjsua_conf_connect(ci.conf_slot, 0);
        pjsua_conf_connect(0, ci.conf_slot);
    }
    postOnMain(kSIPCallMediaState,
               pv::Dictionary{{"CallID", call_id}, {"MediaStatus", static_cast<int>(ci.media_status)}});
}

void on_reg_state(pjsua_acc_id acc_id) {
    pjsua_acc_info ai;
    if (pjsua_acc_get_info(acc_id, &ai) != PJ_SUCCESS) return;
    pv::log::writef(pv::log::Level::Info, "Sip Status changed acc %d %.*s (%d)", acc_id,
                    static_cast<int>(ai.status_text.slen), ai.status_text.ptr, static_cast<int>(ai.status));
    pv::Dictionary info{
        {"AccountID", ai.id},
        {"IsDefault", ai.is_default != PJ_FALSE},
        {"AccountUri", text(ai.acc_uri)},
        {"HasRegistration", ai.has_registration != PJ_FALSE},
        {"Expires", static_cast<int>(ai.expires)},
        {"Status", static_cast<int>(ai.status)},
        {"StatusText", text(ai.status_text)},
        {"OnlineStatus", ai.online_status != PJ_FALSE},
    };
    postOnMain(kSIPRegState, std::move(info));
}
