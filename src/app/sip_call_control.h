// What the shell and its call screens do with the SIP stack's calls, in
// the shell's own terms: no stack type crosses this line. Each function is
// safe to call while the stack is down or with an id that names no call
// (the stack itself asserts on those).
#pragma once

#include <optional>
#include <string>

namespace pv::sip_call {

bool stackRunning();
// The number of live calls: not ended, by either side (0 while the stack is down).
unsigned count();
// What the screens read of a call. The stack's own record cannot be copied:
// its texts point into the record they came in.
struct CallInfo {
    bool outgoing = true;  // this phone placed the call
    int lastStatus = 0;
    std::string lastStatusText;
    long connectDuration = 0;  // whole seconds
};
// The call's information, none when the id names no call.
std::optional<CallInfo> info(int callId);
// Whole seconds since the call was confirmed; 0 for no call.
long connectDuration(int callId);
// The level at which the bridge takes the microphone (slot 0): 1 normal,
// 0 muted. False when the stack did not take it.
bool setMicrophoneLevel(float level);
// Asks to hold the call, or to take it off hold, with a re-INVITE: false
// when the stack refuses (a call not yet answered, a re-INVITE already
// under way). The call is held or resumed only once the peer agrees, which
// the stack reports as a "CallMediaState"; a peer's refusal changes nothing.
bool setHold(int callId, bool hold);
// Ends the call: declines it while it rings, cancels or hangs it up otherwise.
void hangup(int callId);
// Answers the ringing call with 200: the call's id, -1 when that failed.
int answer(int callId);
// Sends DTMF digits: as SIP INFO when viaInfo, else as RTP events.
void playDigits(int callId, const std::string& digits, bool viaInfo);
void playDigit(int callId, char digit, bool viaInfo);
// The display name and user part of a SIP name-address ("Name" <sip:user@host>),
// read by the stack's own parser; none when it is not a sip: or sips: address.
struct NameAddress {
    std::string displayName;
    std::string user;
};
std::optional<NameAddress> parseNameAddress(const std::string& text);
// Sends a fresh registration of the account now.
void renewRegistration(int accountId);
// The stack's text for a status (the reason phrase of a SIP status).
std::string errorText(int status, std::size_t maxBytes = 80);
// Why a dial was refused, for the user: the stack's text, except where that
// says nothing to a user (a full table of calls, an address too long).
std::string dialRefusalText(int status);

}  // namespace pv::sip_call
