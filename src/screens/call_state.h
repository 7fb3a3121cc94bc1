// A call's state as the shell reports it to the screens: the "State" of a
// "CallState" report, with the call's direction in its "Role", and whether
// its media are held here ("MediaStatus" of that report or of a
// "CallMediaState" one).
#pragma once

#include "core/value.h"

namespace pv {

enum class CallState : int { Null = 0, Calling, Incoming, Early, Connecting, Confirmed, Disconnected };

// The report's state; Null for a missing or unknown one.
inline CallState callStateOf(const Dictionary& report) {
    const std::int64_t state = report["State"].toInt64();
    return state >= 0 && state <= static_cast<int>(CallState::Disconnected) ? static_cast<CallState>(state)
                                                                              : CallState::Null;
}

// Whether this phone placed the call (its "Role" is the caller's, 0).
inline bool placedByThisPhone(const Dictionary& report) { return report["Role"].toInt64() == 0; }

// Whether this phone holds the call: its hold agreed with the peer.
inline constexpr int kMediaStatusHeldHere = 2;
inline bool heldHere(const Dictionary& report) { return report["MediaStatus"].toInt64() == kMediaStatusHeldHere; }

}  // namespace pv
