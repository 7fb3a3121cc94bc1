// The SIP user agent's call functions the call screens use directly, each
// safe to call while the stack is down or with an id that names no call
// (the stack itself asserts on those).
#pragma once

#include <optional>
#include <string>

#include <pjsua-lib/pjsua.h>

namespace pv::sip_call {

bool stackRunning();
// The number of calls the stack holds (0 while it is down).
unsigned count();
// What the screens read of a call. The stack's own record cannot be copied:
// its texts point into the record they came in.
struct CallInfo {
    pjsip_role_e role = PJSIP_ROLE_UAC;
    int lastStatus = 0;
    std::string lastStatusText;
    long connectDuration = 0;  // whole seconds
};
// The call's information, none when the id names no call.
std::optional<CallInfo> info(int callId);
// Whole seconds since the call was confirmed; 0 for no call.
long connectDuration(int callId);
// The level at which the bridge takes the microphone (slot 0): 1 normal, 0 muted.
void setMicrophoneLevel(float level);
// Holds the call, or takes it off hold with a re-INVITE.
void setHold(int callId, bool hold);
// Sends a fresh registration of the account now.
void renewRegistration(int accountId);
// The stack's text for a status (the reason phrase of a SIP status).
std::string errorText(int status, std::size_t maxBytes = 80);

}  // namespace pv::sip_call
