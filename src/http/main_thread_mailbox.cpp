/*
 * Collects work for the main thread in one shared list. The first item added while no drain is
 * pending posts drain to the main run loop, and later items just join the list that drain will
 * empty.
 */
#include "http/main_thread_mailbox.h"

#include <mutex>
#include <vector>

#include "core/run_loop.h"

namespace pv {

namespace {

struct Mailbox {
    std::mutex mutex;
    std::vector<std::function<void()>> waiting;
    bool wakeUpPosted = false;
};

Mailbox& mailbox() {
    static auto* m = new Mailbox;
    return *m;
}

void drain() {
    auto& box = mailbox();
    std::vector<std::function<void()>> batch;
    for (;;) {
        {
            std::lock_guard lock(box.mutex);
            // The flag is cleared under the same lock that deliverOnMainThread checks, so an item
            // added after this point posts a fresh drain.
            if (box.waiting.empty()) {
                box.wakeUpPosted = false;
                return;
            }
            batch.swap(box.waiting);
        }
        // Work runs without the lock, so it can queue more work, which the next pass of this loop
        // picks up.
        for (auto& work : batch) work();
        batch.clear();
    }
}

}  // namespace

void deliverOnMainThread(std::function<void()> work) {
    auto& box = mailbox();
    {
        std::lock_guard lock(box.mutex);
        box.waiting.push_back(std::move(work));
        if (box.wakeUpPosted) return;
        box.wakeUpPosted = true;
    }
    RunLoop::main().post(drain);
}

}  // namespace pv
