// The phone takes SIP requests only from its call manager: the address and
// port its line's REGISTER went to, as the stack resolved the registrar or
// the outbound proxy, and those its own calls' INVITEs went to (the same
// route, or a server the user dialled by address, whose BYE must end the
// call). A request from anywhere else (another host, another port of the
// same host) is answered 403 before any transaction, dialog or call sees
// it, so a stranger can neither ring the phone nor keep its line busy.
// Responses are the transactions' business: they match only requests the
// phone itself sent.
#pragma once

#include <pjsip.h>

namespace pv::call_manager_guard {

// Registers the guard with the endpoint of a stack just initialised; it
// starts out knowing no call manager.
pj_status_t install(pjsip_endpoint* endpt);

// A line without registrar (a test's own peer) names the address its calls
// come from. Any thread.
void trust(const pj_sockaddr& address);

}  // namespace pv::call_manager_guard
