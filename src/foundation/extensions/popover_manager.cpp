#include "foundation/extensions/popover_manager.h"

#include <utility>

namespace pv {

CPopoverManager& CPopoverManager::instance() {
    static CPopoverManager manager;  // created once, thread-safely
    return manager;
}

std::shared_ptr<PopoverController> CPopoverManager::currentPopoverController() const {
    std::lock_guard lock(mutex_);
    return currentPopoverController_;
}

void CPopoverManager::setCurrentPopoverController(std::shared_ptr<PopoverController> controller) {
    std::shared_ptr<PopoverController> held;
    {
        std::lock_guard lock(mutex_);
        if (controller == currentPopoverController_) return;
        held = std::move(currentPopoverController_);
    }
    // While it is dismissed none is held, so asking again for none does nothing.
    if (held) held->dismissPopoverAnimated(true);
    std::lock_guard lock(mutex_);
    currentPopoverController_ = std::move(controller);
}

}  // namespace pv
