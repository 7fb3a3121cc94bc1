// The loop a synchronous request runs on when its thread runs none: one per
// thread, kept for the thread's life, so that a connection one request leaves
// open carries the thread's next request to the same place. The thread's
// free connections are closed when it ends, before its loop goes.
#pragma once

#include "core/run_loop.h"

namespace pv {

RunLoop& threadRequestLoop();

}  // namespace pv
