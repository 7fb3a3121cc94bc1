#include "voip/call_frame_tally.h"

#include <array>
#include <mutex>

namespace pv::call_frame_tally {
namespace {

// Streams stop under their call's lock and the end line is written under
// it too, but a slot's next call has another: one lock for all slots.
std::mutex gMutex;
std::array<pv_stream_port_tally, PJSUA_MAX_CALLS> gTallies{};

bool valid(pjsua_call_id call_id) { return call_id >= 0 && call_id < static_cast<pjsua_call_id>(PJSUA_MAX_CALLS); }

}  // namespace

void add(pjsua_call_id call_id, const pv_stream_port_tally& tally) {
    if (!valid(call_id)) return;
    std::lock_guard lock(gMutex);
    gTallies[call_id].sent_late += tally.sent_late;
    gTallies[call_id].not_sent += tally.not_sent;
}

pv_stream_port_tally take(pjsua_call_id call_id) {
    if (!valid(call_id)) return {};
    std::lock_guard lock(gMutex);
    const pv_stream_port_tally tally = gTallies[call_id];
    gTallies[call_id] = {};
    return tally;
}

}  // namespace pv::call_frame_tally
