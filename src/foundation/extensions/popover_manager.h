// Keeps at most one popover on screen: showing a new one dismisses the one
// that was shown before.
#pragma once

#include <memory>
#include <mutex>

namespace pv {

// What the manager needs of a popover controller.
class PopoverController {
public:
    virtual ~PopoverController() = default;
    virtual void dismissPopoverAnimated(bool animated) = 0;
};

class CPopoverManager {
public:
    // The shared manager.
    static CPopoverManager& instance();

    std::shared_ptr<PopoverController> currentPopoverController() const;
    // A different controller (or none) dismisses the held one, animated, and
    // takes its place; the held one again changes nothing.
    void setCurrentPopoverController(std::shared_ptr<PopoverController> controller);

private:
    // The held controller, for a read or a change; a dismissal runs outside
    // it, since it may ask the manager again.
    mutable std::mutex mutex_;
    std::shared_ptr<PopoverController> currentPopoverController_;
};

}  // namespace pv
