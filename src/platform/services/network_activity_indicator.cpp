/*
 * Keeps the indicator's visibility and the status bar's display callback in one lazily made,
 * mutex-guarded singleton; setVisible passes only real changes to the display, and setDisplay
 * shows the current state to a newly attached display at once.
 */
#include "platform/services/network_activity_indicator.h"

#include <mutex>

namespace pv {

namespace {
struct Indicator {
    std::mutex mutex;
    bool visible = false;
    std::function<void(bool)> display;
};

Indicator& indicator() {
    static auto* i = new Indicator;
    return *i;
}
}  // namespace

void NetworkActivityIndicator::setVisible(bool visible) {
    std::function<void(bool)> display;
    {
        auto& i = indicator();
        std::lock_guard lock(i.mutex);
        if (i.visible == visible) return;
        i.visible = visible;
        display = i.display;
    }
    // The callback is copied out and called after the lock is released, so a display that calls
    // isVisible or setVisible does not block on the same mutex.
    if (display) display(visible);
}

bool NetworkActivityIndicator::isVisible() {
    auto& i = indicator();
    std::lock_guard lock(i.mutex);
    return i.visible;
}

void NetworkActivityIndicator::setDisplay(std::function<void(bool)> display) {
    bool visible;
    {
        auto& i = indicator();
        std::lock_guard lock(i.mutex);
        i.display = display;
        visible = i.visible;
    }
    if (display) display(visible);
}

}  // namespace pv
