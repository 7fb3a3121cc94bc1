// Each call's dialog keeps pointing at its call slot after the call has
// ended, while its last transactions run out (up to a minute), and the stack
// may give that slot to a new call meanwhile. Whatever the dialog still
// hears is then taken for the call that holds the slot by then: a late
// answer to an update the ended call had sent makes the stack throw away
// the next call's media, and that call then cannot be answered. So every
// call's dialog gets a usage of ours, ahead of the invite session's: once
// the session has ended, the first thing the dialog hears makes it let go
// of the slot, before the session or the call sees it. It runs in the
// stack's own path, on the thread and under the lock the dialog hears with.
#pragma once

#include <pjsua-lib/pjsua.h>

namespace pv::ended_call_dialogs {

// At start-up: registers the usage with the endpoint.
pj_status_t install(pjsip_endpoint* endpt);

// From a report of the call, on the thread the stack reports it on (the
// call's dialog locked): the call's dialog gets the usage.
void watch(pjsua_call_id callId);

}  // namespace pv::ended_call_dialogs
