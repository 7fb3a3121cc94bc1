/*
 * Wraps pjsua calls for the screens. Most of the functions first check that the stack is running,
 * and where a call is involved that its id is in range; otherwise they return false, std::nullopt
 * or 0 without touching pjsua. Call details come from call_snapshots rather than from the stack. A
 * failing pj_status_t is turned into text through errorText, and dialRefusalText chooses the
 * message shown when dialling is refused.
 */
#include "app/sip_call_control.h"

#include <vector>

#include <pjsua-lib/pjsua.h>

#include "core/log.h"
#include "screens/call_state.h"
#include "voip/call_snapshots.h"
#include "voip/sip_bridge.h"

// The screens read the stack's invite states through the shell's own type.
static_assert(static_cast<int>(pv::CallState::Null) == PJSIP_INV_STATE_NULL);
static_assert(static_cast<int>(pv::CallState::Calling) == PJSIP_INV_STATE_CALLING);
static_assert(static_cast<int>(pv::CallState::Incoming) == PJSIP_INV_STATE_INCOMING);
static_assert(static_cast<int>(pv::CallState::Early) == PJSIP_INV_STATE_EARLY);
static_assert(static_cast<int>(pv::CallState::Connecting) == PJSIP_INV_STATE_CONNECTING);
static_assert(static_cast<int>(pv::CallState::Confirmed) == PJSIP_INV_STATE_CONFIRMED);
static_assert(static_cast<int>(pv::CallState::Disconnected) == PJSIP_INV_STATE_DISCONNECTED);
static_assert(PJSIP_ROLE_UAC == 0, "a report's Role 0 is the caller's");
// Lets a raw media status be compared directly with kMediaStatusHeldHere.
static_assert(pv::kMediaStatusHeldHere == PJSUA_CALL_MEDIA_LOCAL_HOLD);

namespace pv::sip_call {

namespace {
// Valid ids run from 0 up to one less than the stack's maximum call count; with a maximum of 4,
// ids 0 through 3 pass.
bool validCall(int callId) {
    return stackRunning() && callId >= 0 && callId < static_cast<int>(pjsua_call_get_max_count());
}
}  // namespace

bool stackRunning() { return pjsua_get_state() == PJSUA_STATE_RUNNING; }

unsigned count() {
    // The calls the user has: an ended call whose last transaction the
    // stack still winds up is no longer one of them.
    return stackRunning() ? call_snapshots::live() : 0;
}

// Gives std::nullopt both for an out-of-range id and for an id with no active snapshot; otherwise
// it copies four fields of the snapshot.
std::optional<CallInfo> info(int callId) {
    if (!validCall(callId)) return std::nullopt;
    const auto call = call_snapshots::active(callId);
    if (!call) return std::nullopt;
    CallInfo out;
    out.outgoing = call->outgoing;
    out.lastStatus = call->lastStatus;
    out.lastStatusText = call->lastStatusText;
    out.connectDuration = call->connectDuration;
    return out;
}

// A result of 0 cannot tell an unknown call apart from a call that has not been connected for any
// time yet.
long connectDuration(int callId) {
    const auto ci = info(callId);
    return ci ? ci->connectDuration : 0;
}

bool setMicrophoneLevel(float level) {
    if (!stackRunning()) return false;
    // In pjsua, slot 0 of the conference bridge is the sound device, and its rx level scales what
    // the bridge receives from it, which is the microphone.
    const pj_status_t status = pjsua_conf_adjust_rx_level(0, level);
    if (status != PJ_SUCCESS)
        log::writef(log::Level::Warning, "Unable to set the microphone level to %.1f: %s", level,
                    errorText(status).c_str());
    return status == PJ_SUCCESS;
}

bool setHold(int callId, bool hold) {
    if (!validCall(callId)) return false;
    // Holding uses pjsua's hold request, while resuming sends a re-INVITE with the unhold flag.
    const pj_status_t status =
        hold ? pjsua_call_set_hold(callId, nullptr) : pjsua_call_reinvite(callId, PJSUA_CALL_UNHOLD, nullptr);
    if (status != PJ_SUCCESS)
        log::writef(log::Level::Warning, "Unable to %s call %d: %s", hold ? "hold" : "resume", callId,
                    errorText(status).c_str());
    return status == PJ_SUCCESS;
}

void hangup(int callId) {
    pjsua_call_id id = callId;
    sip_hangup(&id);
}

// Returns whatever sip_answer leaves in id.
int answer(int callId) {
    pjsua_call_id id = callId;
    sip_answer(&id);
    return id;
}

void playDigits(int callId, const std::string& digits, bool viaInfo) {
    if (!stackRunning() || digits.empty()) return;
    // pj_str_t holds a non-const char pointer, so the digits are copied into a writable string
    // that lives until the call returns.
    std::string copy = digits;
    pj_str_t text;
    text.ptr = copy.data();
    text.slen = static_cast<pj_ssize_t>(copy.size());
    if (viaInfo)
        sip_call_play_info_digits(callId, &text);
    else
        sip_call_play_digits(callId, &text);
}

void playDigit(int callId, char digit, bool viaInfo) {
    if (!stackRunning()) return;
    if (viaInfo)
        sip_call_play_info_digit(callId, digit);
    else
        sip_call_play_digit(callId, digit);
}

std::optional<NameAddress> parseNameAddress(const std::string& text) {
    if (!stackRunning()) return std::nullopt;
    // A temporary pool of 128 bytes that grows in 128-byte steps. It is released only after both
    // strings have been copied out, so nothing in the result points into it.
    pj_pool_t* pool = pjsua_pool_create("recentCall", 128, 128);
    if (!pool) return std::nullopt;
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    std::optional<NameAddress> out;
    // The buffer carries a trailing NUL, but the length passed leaves it out.
    pjsip_uri* uri = pjsip_parse_uri(pool, buffer.data(), text.size(), PJSIP_PARSE_URI_AS_NAMEADDR);
    // Only sip and sips schemes produce a result. For example, a name-address with the display
    // name "Desk" and the user part "100" yields {"Desk", "100"}, while a tel URI yields
    // std::nullopt.
    if (uri && (PJSIP_URI_SCHEME_IS_SIP(uri) || PJSIP_URI_SCHEME_IS_SIPS(uri))) {
        const auto* nameAddress = reinterpret_cast<const pjsip_name_addr*>(uri);
        const auto* sipUri = static_cast<const pjsip_sip_uri*>(pjsip_uri_get_uri(uri));
        out = NameAddress{std::string(nameAddress->display.ptr, nameAddress->display.slen),
                          std::string(sipUri->user.ptr, sipUri->user.slen)};
    }
    pj_pool_release(pool);
    return out;
}

void renewRegistration(int accountId) {
    if (stackRunning()) sip_renew_registration(accountId);
}

std::string errorText(int status, std::size_t maxBytes) {
    // The buffer is one byte larger than maxBytes and zero-filled. The result is built from the
    // pointer and length that pj_strerror returns, not from the buffer's end.
    std::vector<char> buffer(maxBytes + 1, '\0');
    const pj_str_t text = pj_strerror(status, buffer.data(), buffer.size());
    return std::string(text.ptr, text.slen);
}

std::string dialRefusalText(int status) {
    // The address dialled is one the stack cannot print whole.
    if (status == PJSIP_EURITOOLONG) return "号码太长，无法拨打";
    // Any status other than the two handled here is shown as the stack's own error text.
    if (status != PJ_ETOOMANY) return errorText(status);
    // A live call, or else only calls the user has ended whose last answers
    // the stack still waits for (their slots come free within a minute), or
    // whose sockets the stack has yet to take back (within two seconds).
    return count() > 0 ? "已有一个通话正在进行" : "刚挂断的通话还未结束，请稍后再拨";
}

}  // namespace pv::sip_call
