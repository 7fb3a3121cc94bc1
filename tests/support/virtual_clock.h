// The main loop on its virtual clock for one test: timers fire only when
// the test moves the clock; sockets still run.
//
// Make it before whatever starts the timers the test measures (a connect,
// a login). A timer started on the real clock keeps its real due time, so
// the real time that passed before the switch is spent from it: on a slow
// machine it then fires early on the test's clock.
#pragma once

#include <chrono>

#include "core/run_loop.h"

namespace pv::test {

class VirtualClock {
public:
    VirtualClock() { RunLoop::main().useVirtualClock(true); }
    ~VirtualClock() { RunLoop::main().useVirtualClock(false); }
    VirtualClock(const VirtualClock&) = delete;
    VirtualClock& operator=(const VirtualClock&) = delete;
    // Rounded to the clock's tick, so steps such as 29.9 and 0.1 add up to 30.
    void advance(double seconds) {
        RunLoop::main().advance(std::chrono::round<RunLoop::Duration>(std::chrono::duration<double>(seconds)));
    }
};

}  // namespace pv::test
