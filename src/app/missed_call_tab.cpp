/*
 * Keeps the first tab's badge in step with missed-call pushes. A matching push sets the badge to
 * the pushed value and selects the first tab; choosing any other tab clears the badge.
 */
#include "app/missed_call_tab.h"

#include "account/reply_logging.h"
#include "core/log.h"

namespace pv {

void MissedCallTab::didReceiveRemoteNotification(const Value& userInfo) {
    const Value& type = userInfo["pn_type"];
    const Value& badge = userInfo["aps"]["badge"];
    // Any other push type, or one without a badge, is ignored.
    if (!type.isString() || type.string() != "PN_TYPE_MISSED" || badge.isNull()) return;
    const std::string badgeText = replyValueText(badge);
    log::info("Received Push Badge: " + badgeText);
    // With no tab bar or no tabs, the badge is only logged.
    if (!tabBar_ || tabBar_->viewControllers().empty()) return;
    tabBar_->viewControllers().front()->tabBarItem().setBadgeValue(badgeText);
    tabBar_->setSelectedIndex(0);
}

void MissedCallTab::didSelectViewController(UITabBarController& tabBar, UIViewController& controller) {
    const auto& controllers = tabBar.viewControllers();
    if (controllers.empty() || controllers.front().get() == &controller) return;
    controllers.front()->tabBarItem().setBadgeValue(std::nullopt);
}

}  // namespace pv
