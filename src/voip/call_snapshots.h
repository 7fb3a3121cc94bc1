// What the other threads may know of the stack's calls. The stack changes a
// call's record on the thread that handles its messages, under the call's
// own lock, which it does not export: a record read from another thread can
// be torn. The stack's call reports keep this copy instead, and the main
// loop and the pollers read it.
#pragma once

#include <optional>
#include <string>

#include <pjsua-lib/pjsua.h>

namespace pv::call_snapshots {

struct Snapshot {
    bool outgoing = true;
    int lastStatus = 0;
    std::string lastStatusText;
    long connectDuration = 0;  // whole seconds since confirmed
};

// From the stack's reports of a call (incoming, state changed): the call
// leaves the table once disconnected.
void record(pjsua_call_id callId, const pjsua_call_info& info);
// Our side ends the call: it is no longer active, although the stack
// reports its end only later.
void hangingUp(pjsua_call_id callId);
// The stack went down.
void clear();

// A call neither disconnected nor being hung up.
std::optional<Snapshot> active(pjsua_call_id callId);
// Calls not yet reported disconnected (the stack frees their slots just
// after).
unsigned count();

}  // namespace pv::call_snapshots
