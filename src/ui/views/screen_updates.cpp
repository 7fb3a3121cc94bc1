#include "ui/views/screen_updates.h"

#include <atomic>

namespace pv {

namespace {
std::atomic<bool> installed{false};
// Set once by the front end before the screens start, cleared when it goes.
std::function<void()>& handler() {
    static auto* h = new std::function<void()>;
    return *h;
}
}  // namespace

void setScreenUpdateHandler(std::function<void()> h) {
    installed.store(false);
    handler() = std::move(h);
    installed.store(static_cast<bool>(handler()));
}

void screenNeedsUpdate() {
    if (installed.load(std::memory_order_relaxed)) handler()();
}

}  // namespace pv
