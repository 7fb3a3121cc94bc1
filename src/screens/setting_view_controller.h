// The settings tab: the registered number and the bound microblog account
// (with its unbinding), the presence-notification option, and the logout,
// which tears the connections down, stops the account's push notifications,
// wipes the account and the local tables and shows the sign-up screens.
#pragma once

#include <memory>

#include "ui/extensions/root_view_overlay.h"
#include "core/notification_center.h"
#include "ui/views/alert_view.h"
#include "screens/row_list_view_controller.h"

namespace pv {

class ParlavoxApi;

class SettingViewController : public RowListViewController, public UIAlertViewDelegate {
public:
    // The interface file "SettingViewController"; title "设置", tab image "toolbar_setting.png".
    SettingViewController();
    std::string className() const override { return "SettingViewController"; }

    void viewWillAppear(bool animated) override;
    void processEventUnboundSettingRefresh();
    void alertViewDidDismissWithButtonIndex(UIAlertView& alert, int index) override;

    void logoutApp();
    void notificationSettingReceive(ParlavoxApi& request, const Value& obj);
    void removeDataForlogoutApp();

private:
    static constexpr int kLogoutTag = 1;
    static constexpr int kUnbindTag = 2;
    void rebuildRows();
    void confirm(const std::string& title, int tag);

    NotificationCenter::Token refresh_;
    RootViewOverlay progressHUD_;
};

// The presence-notification option: friends' presence pushed by the chat
// server, or not.
class SettingMsgNotificationOptionsViewController : public RowListViewController {
public:
    SettingMsgNotificationOptionsViewController();
    std::string className() const override { return "SettingMsgNotificationOptionsViewController"; }
    void setPushFriendPresence(bool on);

private:
    void rebuildRows();
};

}  // namespace pv
