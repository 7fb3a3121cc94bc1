// Delivery to the main thread in batches: what the network thread hands over
// waits in one list, and the main thread is woken once for all that is in it
// when it gets to run, not once per event.
#pragma once

#include <functional>

namespace pv {

// Queues the work for the main thread, after everything queued before it.
// Safe from any thread; on the main thread it is queued as well.
void deliverOnMainThread(std::function<void()> work);

}  // namespace pv
