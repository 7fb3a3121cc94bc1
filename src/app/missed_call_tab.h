// The call-log tab's missed-call badge: a missed-call push sets it and
// shows the tab; picking another tab clears it.
#pragma once

#include <memory>

#include "core/value.h"
#include "ui/controllers/tab_bar_controller.h"

namespace pv {

class MissedCallTab : public UITabBarControllerDelegate {
public:
    // The shell's tab bar, which it keeps (none while signed out).
    explicit MissedCallTab(const std::shared_ptr<UITabBarController>& tabBar) : tabBar_(tabBar) {}

    // A remote notification's payload: only "PN_TYPE_MISSED" with a badge counts.
    void didReceiveRemoteNotification(const Value& userInfo);
    void didSelectViewController(UITabBarController& tabBar, UIViewController& controller) override;

private:
    const std::shared_ptr<UITabBarController>& tabBar_;
};

}  // namespace pv
