// What the other threads may know of the stack's calls. The stack changes a
// call's record on the thread that handles its messages, under the call's
// own lock, which it does not export: a record read from another thread can
// be torn. The stack's call reports keep this copy instead, and the main
// loop and the pollers read it.
//
// One call at a time is the application's rule, kept here rather than by
// the stack's table of calls: the stack holds an ended call's slot until
// its last transaction ends (up to a minute for a cancelled INVITE whose
// answers never come), and that must not hold up the next call.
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
// Calls that count against the rule: neither disconnected nor being hung up.
unsigned live();

// Before a dial: false while a call is live or another dial is under way;
// otherwise the dial holds the place until dialFinished.
bool beginDial();
// After the stack took the dial (the new call's id) or refused it (-1). A
// call whose first report is still to come (its media are being set up)
// counts from here on, unless it has already been reported ended.
void dialFinished(pjsua_call_id callId);
// An incoming call the stack has just taken (its first report): recorded
// and true, or false while another call is live or a dial is under way.
bool admitIncoming(pjsua_call_id callId, const pjsua_call_info& info);

}  // namespace pv::call_snapshots
