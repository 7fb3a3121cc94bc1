// The loop the extension modules schedule their timers on: the one running
// on the calling thread, else the main loop (a caller outside any loop is
// on the main thread in this program).
#pragma once

#include "core/run_loop.h"

namespace pv {

inline RunLoop& currentRunLoop() {
    RunLoop* loop = RunLoop::current();
    return loop ? *loop : RunLoop::main();
}

}  // namespace pv
