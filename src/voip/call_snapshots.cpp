/*
 * Keeps a mutex-guarded copy of each call's state, fed from the stack's call reports, so the main
 * loop and the pollers read this copy and never the stack's own records. record and admitIncoming
 * write entries through recordLocked, which removes a call once it is reported disconnected.
 * hangingUp marks an entry so that active and live skip it, while count still includes it until
 * the disconnect report arrives. beginDial and dialFinished bracket a dial: while gDialing is set,
 * incoming calls are refused, and a call reported disconnected in between is remembered so
 * dialFinished does not add it back.
 */
#include "voip/call_snapshots.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Mirrors Snapshot, except that it keeps confirmedAt, a steady-clock point from which active works
// out connectDuration on every read.
struct Entry {
    bool outgoing = true;
    int lastStatus = 0;
    std::string lastStatusText;
    std::optional<Clock::time_point> confirmedAt;
    bool hangingUp = false;
};

// One lock for the table and the dial under way: a call coming in on the
// worker and a dial on the main thread are weighed against each other.
std::mutex gMutex;
std::map<pjsua_call_id, Entry> gCalls;
bool gDialing = false;
// Ids reported disconnected since beginDial. dialFinished checks the new call's id against them,
// because the call can end before the dial hands back its id.
std::vector<pjsua_call_id> gEndedWhileDialing;

// A null or empty pj_str_t gives an empty string without reading ptr.
std::string text(const pj_str_t& s) { return s.ptr && s.slen > 0 ? std::string(s.ptr, s.slen) : std::string(); }

// Counts the entries not being hung up, leaving out callId. admitIncoming passes the new call's
// own id, so an entry already made for that call does not block it; the others pass
// PJSUA_INVALID_ID.
unsigned liveExcept(pjsua_call_id callId) {
    return static_cast<unsigned>(std::count_if(gCalls.begin(), gCalls.end(), [&](const auto& call) {
        return call.first != callId && !call.second.hangingUp;
    }));
}

void recordLocked(pjsua_call_id callId, const pjsua_call_info& info) {
    if (info.state == PJSIP_INV_STATE_DISCONNECTED) {
        gCalls.erase(callId);
        if (gDialing) gEndedWhileDialing.push_back(callId);
        return;
    }
    // operator[] creates the entry on a call's first report, with default fields that are then
    // overwritten.
    Entry& entry = gCalls[callId];
    entry.outgoing = info.role == PJSIP_ROLE_UAC;
    entry.lastStatus = info.last_status;
    entry.lastStatusText = text(info.last_status_text);
    // Set only on the first confirmed report, back-dated by the stack's own count: a report
    // showing 3 s connected sets confirmedAt to now minus 3 s.
    if (info.state == PJSIP_INV_STATE_CONFIRMED && !entry.confirmedAt)
        entry.confirmedAt = Clock::now() - std::chrono::seconds(info.connect_duration.sec);
}

}  // namespace

namespace pv::call_snapshots {

void record(pjsua_call_id callId, const pjsua_call_info& info) {
    std::lock_guard lock(gMutex);
    recordLocked(callId, info);
}

// An unknown id is ignored. The entry stays in gCalls, so count still includes it until
// recordLocked erases it.
void hangingUp(pjsua_call_id callId) {
    std::lock_guard lock(gMutex);
    if (auto it = gCalls.find(callId); it != gCalls.end()) it->second.hangingUp = true;
}

void clear() {
    std::lock_guard lock(gMutex);
    gCalls.clear();
    gDialing = false;
    gEndedWhileDialing.clear();
}

std::optional<Snapshot> active(pjsua_call_id callId) {
    std::lock_guard lock(gMutex);
    const auto it = gCalls.find(callId);
    if (it == gCalls.end() || it->second.hangingUp) return std::nullopt;
    const Entry& entry = it->second;
    Snapshot out;
    out.outgoing = entry.outgoing;
    out.lastStatus = entry.lastStatus;
    out.lastStatusText = entry.lastStatusText;
    if (entry.confirmedAt)
        out.connectDuration =
            static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - *entry.confirmedAt).count());
    return out;
}

unsigned count() {
    std::lock_guard lock(gMutex);
    return static_cast<unsigned>(gCalls.size());
}

unsigned live() {
    std::lock_guard lock(gMutex);
    return liveExcept(PJSUA_INVALID_ID);
}

bool beginDial() {
    std::lock_guard lock(gMutex);
    // A hung-up call still waiting for its disconnect report does not block a dial, because live
    // leaves it out.
    if (gDialing || liveExcept(PJSUA_INVALID_ID) > 0) return false;
    gDialing = true;
    gEndedWhileDialing.clear();
    return true;
}

void dialFinished(pjsua_call_id callId) {
    std::lock_guard lock(gMutex);
    gDialing = false;
    const bool ended =
        std::find(gEndedWhileDialing.begin(), gEndedWhileDialing.end(), callId) != gEndedWhileDialing.end();
    gEndedWhileDialing.clear();
    // try_emplace leaves untouched an entry already made by an earlier report. A refused dial
    // (-1), or a call already reported ended, adds nothing.
    if (callId != PJSUA_INVALID_ID && !ended) gCalls.try_emplace(callId);
}

bool admitIncoming(pjsua_call_id callId, const pjsua_call_info& info) {
    std::lock_guard lock(gMutex);
    // A refused call is not recorded, so it leaves nothing in the table.
    if (gDialing || liveExcept(callId) > 0) return false;
    recordLocked(callId, info);
    return true;
}

}  // namespace pv::call_snapshots
