// The notification options: friends' presence pushed by the chat server or
// not (a switch bound to "isPushFriendPresence", told to the chat server
// through the shell). The screen also carries the push-notification switch
// with its request to the account server, which no row shows.
#pragma once

#include <memory>

#include "core/value.h"
#include "screens/setting_option_rows.h"
#include "ui/controllers/table_view_controller.h"
#include "ui/extensions/root_view_overlay.h"

namespace pv {

class ParlavoxApi;

class SettingMsgNotificationOptionsViewController : public UITableViewController {
public:
    // Title "消息提醒设置"; the settings tab passes the grouped style.
    explicit SettingMsgNotificationOptionsViewController(UITableViewStyle style);
    std::string className() const override { return "SettingMsgNotificationOptionsViewController"; }

    // The rows are made on the first appearance only.
    void viewWillAppear(bool animated) override;
    void displayTableCell();

    int numberOfSectionsInTableView(UITableView&) override { return rows_.sections(); }
    int numberOfRowsInSection(UITableView&, int section) override { return rows_.rows(section); }
    std::optional<std::string> titleForFooterInSection(UITableView&, int section) override;
    UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& path) override;
    void switchAction(UISwitch& sender);
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation o) override {
        return o == UIInterfaceOrientationPortrait;
    }

    // Asks the account server to send push notifications, or to stop.
    void notificationSetting(bool on);
    void notificationSettingReceive(ParlavoxApi& request, const Value& obj);
    void showProgressHUDWithLabel(const std::string& label, bool animated);
    void hiddenProgressHUD(bool animated) { progressHUD_.hide(animated); }
    // A completed-mark overlay over the root view, not shown.
    void showWithCustomView();

    const std::shared_ptr<UISwitch>& onlineAlertSwitch() const { return onlineAlertSwitch_; }
    const std::shared_ptr<UISwitch>& pushNotificationSwitch() const { return pushNotificationSwitch_; }

private:
    std::shared_ptr<UISwitch> onlineAlertSwitch_;
    std::shared_ptr<UISwitch> pushNotificationSwitch_;
    RootViewOverlay progressHUD_;
    OptionRows rows_;
};

}  // namespace pv
