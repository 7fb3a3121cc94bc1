// What each call's ports did with the frames the bridge put, summed over
// the call's streams (a re-INVITE makes a new one) until the call's end
// line reads it.
#pragma once

#include <pjsua-lib/pjsua.h>

#include "voip/stream_port.h"

namespace pv::call_frame_tally {

void add(pjsua_call_id call_id, const pv_stream_port_tally& tally);

// The call's sum so far, forgotten: the slot starts afresh for its next call.
pv_stream_port_tally take(pjsua_call_id call_id);

}  // namespace pv::call_frame_tally
