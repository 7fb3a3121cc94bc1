#include "voip/call_snapshots.h"

#include <chrono>
#include <map>
#include <mutex>

namespace {

using Clock = std::chrono::steady_clock;

struct Entry {
    bool outgoing = true;
    int lastStatus = 0;
    std::string lastStatusText;
    std::optional<Clock::time_point> confirmedAt;
    bool hangingUp = false;
};

std::mutex gMutex;
std::map<pjsua_call_id, Entry> gCalls;

std::string text(const pj_str_t& s) { return s.ptr && s.slen > 0 ? std::string(s.ptr, s.slen) : std::string(); }

}  // namespace

namespace pv::call_snapshots {

void record(pjsua_call_id callId, const pjsua_call_info& info) {
    std::lock_guard lock(gMutex);
    if (info.state == PJSIP_INV_STATE_DISCONNECTED) {
        gCalls.erase(callId);
        return;
    }
    Entry& entry = gCalls[callId];
    entry.outgoing = info.role == PJSIP_ROLE_UAC;
    entry.lastStatus = info.last_status;
    entry.lastStatusText = text(info.last_status_text);
    if (info.state == PJSIP_INV_STATE_CONFIRMED && !entry.confirmedAt)
        entry.confirmedAt = Clock::now() - std::chrono::seconds(info.connect_duration.sec);
}

void hangingUp(pjsua_call_id callId) {
    std::lock_guard lock(gMutex);
    if (auto it = gCalls.find(callId); it != gCalls.end()) it->second.hangingUp = true;
}

void clear() {
    std::lock_guard lock(gMutex);
    gCalls.clear();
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

}  // namespace pv::call_snapshots
