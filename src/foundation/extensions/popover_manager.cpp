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
    std::lock_guard lock(mutex_);
    if (controller == currentPopoverController_) return;
    if (auto held = std::move(currentPopoverController_)) held->dismissPopoverAnimated(true);
    currentPopoverController_ = std::move(controller);
}

}  // namespace pv
