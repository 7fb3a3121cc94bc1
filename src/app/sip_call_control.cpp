#include "app/sip_call_control.h"

#include <vector>

namespace pv::sip_call {

namespace {
bool validCall(int callId) {
    return stackRunning() && callId >= 0 && callId < static_cast<int>(pjsua_call_get_max_count());
}
}  // namespace

bool stackRunning() { return pjsua_get_state() == PJSUA_STATE_RUNNING; }

unsigned count() { return stackRunning() ? pjsua_call_get_count() : 0; }

std::optional<CallInfo> info(int callId) {
    if (!validCall(callId) || !pjsua_call_is_active(callId)) return std::nullopt;
    pjsua_call_info ci;
    if (pjsua_call_get_info(callId, &ci) != PJ_SUCCESS) return std::nullopt;
    CallInfo out;
    out.role = ci.role;
    out.lastStatus = ci.last_status;
    if (ci.last_status_text.slen > 0)
        out.lastStatusText.assign(ci.last_status_text.ptr, static_cast<std::size_t>(ci.last_status_text.slen));
    out.connectDuration = ci.connect_duration.sec;
    return out;
}

long connectDuration(int callId) {
    const auto ci = info(callId);
    return ci ? ci->connectDuration : 0;
}

void setMicrophoneLevel(float level) {
    if (stackRunning()) pjsua_conf_adjust_rx_level(0, level);
}

void setHold(int callId, bool hold) {
    if (!validCall(callId)) return;
    if (hold)
        pjsua_call_set_hold(callId, nullptr);
    else
        pjsua_call_reinvite(callId, PJSUA_CALL_UNHOLD, nullptr);
}

void renewRegistration(int accountId) {
    if (stackRunning() && pjsua_acc_is_valid(accountId)) pjsua_acc_set_registration(accountId, PJ_TRUE);
}

std::string errorText(int status, std::size_t maxBytes) {
    std::vector<char> buffer(maxBytes + 1, '\0');
    const pj_str_t text = pj_strerror(status, buffer.data(), buffer.size());
    return std::string(text.ptr, text.slen);
}

}  // namespace pv::sip_call
