// A call's state as the shell reports it to the screens: the "State" of a
// "CallState" report, with the call's direction in its "Role".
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

}  // namespace pv
