// Each call's dialog keeps pointing at its call slot after the call has
// ended, while its last transactions run out (up to half a minute), and the
// stack may give that slot to a new call meanwhile. Whatever the dialog still
// hears is then taken for the call that holds the slot by then: a late
// answer to an update the ended call had sent makes the stack throw away
// the next call's media, and that call then cannot be answered. So before a
// call takes the slot, the dialogs of ended calls let go of it: before a
// dial, and before the user agent takes an incoming INVITE.
#pragma once

#include <pjsua-lib/pjsua.h>

namespace pv::ended_call_dialogs {

// At start-up: incoming INVITEs release the ended calls' dialogs before
// the user agent sees them.
pj_status_t install(pjsip_endpoint* endpt);

// From a report of the call, on the thread the stack reports it on (the
// call's dialog locked): remembers which dialog the call has.
void remember(pjsua_call_id callId);

// Before a call takes the slot (any thread, holding none of the stack's
// locks): the dialogs of ended calls no longer stand for any call.
void release();

// The stack went down.
void clear();

}  // namespace pv::ended_call_dialogs
