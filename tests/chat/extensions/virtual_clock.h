// The main loop on its virtual clock for one test: timers fire only when
// the test moves the clock; sockets still run.
#pragma once

#include <chrono>

#include "core/run_loop.h"

namespace pv::test {

class VirtualClock {
public:
    VirtualClock() { RunLoop::main().useVirtualClock(true); }
    ~VirtualClock() { RunLoop::main().useVirtualClock(false); }
    void advance(double seconds) {
        RunLoop::main().advance(std::chrono::duration_cast<RunLoop::Duration>(std::chrono::duration<double>(seconds)));
    }
};

}  // namespace pv::test
