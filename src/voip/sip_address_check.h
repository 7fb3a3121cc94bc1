// Whether the SIP stack takes an address the phone hands it, and prints it
// whole wherever it prints one. The stack keeps a call's and an account's
// address as given in records of PJSIP_MAX_URL_SIZE bytes, and prints it
// into buffers of that size as a request's target (the request line, the
// digest uri of the credentials the call manager asks for), in From and To,
// in Contact and in Route. The printer needs ten bytes to spare before a
// port and escapes what a SIP URI may not hold as it is ("#" becomes
// "%23"), so the text's own length is not enough to know. An address it
// cannot print there fails only then, after the request went out (a
// challenged INVITE ends at once): it is refused before anything is sent.
#pragma once

#include <pjsua-lib/pjsua.h>

namespace pv::sip_address {

// PJ_SUCCESS for a sip: or sips: address, bare or with a display name, that
// the stack prints whole everywhere; PJSIP_EURITOOLONG for one it cannot;
// the stack's own check's status for one it does not take. The stack must
// be running.
pj_status_t verify(const char* text);

}  // namespace pv::sip_address
