/*
 * Shows one switch, for friends' presence, and handles the push-notification request. The presence
 * row and its tag are kOnlineAlert, but the switch reads and writes "isPushFriendPresence", and
 * turning it also tells the shell to go online or not. The push path shows a progress overlay and
 * sends notificationSetting to the account server. The reply comes to notificationSettingReceive,
 * which hides the overlay on every outcome and stores and shows the server's flag only when the
 * reply carries one.
 */
#include "screens/setting_msg_notification_options_view_controller.h"

#include "account/account_keys.h"
#include "account/parlavox_api.h"
#include "account/reply_logging.h"
#include "core/log.h"
#include "foundation/extensions/dictionary_additions.h"
#include "platform/services/user_defaults.h"
#include "screens/app_shell.h"
#include "ui/views/image_view.h"
#include "ui/views/table_view_cell.h"

namespace pv {

namespace {
constexpr const char* kOnlineAlert = "setting_friend_online_alert";
constexpr const char* kPushNotification = "setting_enable_push_notification";
constexpr const char* kPushFriendPresence = "isPushFriendPresence";
}  // namespace

SettingMsgNotificationOptionsViewController::SettingMsgNotificationOptionsViewController(UITableViewStyle style)
    : UITableViewController(style) {
    setTitle("消息提醒设置");
}

void SettingMsgNotificationOptionsViewController::viewWillAppear(bool animated) {
    if (rows_.empty()) displayTableCell();
    tableView()->reloadData();
    UITableViewController::viewWillAppear(animated);
}

void SettingMsgNotificationOptionsViewController::displayTableCell() { rows_.add("接收好友在线状态", kOnlineAlert); }

std::optional<std::string> SettingMsgNotificationOptionsViewController::titleForFooterInSection(UITableView&,
                                                                                                 int section) {
    if (section == 0) return "为节省流量默认不接收，Wifi下建议开启（注：不接收时，好友全显示在线）";
    if (section == 1) return "建议开启推送消息功能，以免错过来电";
    return std::nullopt;
}

UITableViewCellPtr SettingMsgNotificationOptionsViewController::cellForRowAtIndexPath(UITableView& table,
                                                                                       const NSIndexPath& path) {
    auto cell = table.cellForRowAtIndexPath(path);
    if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "SettingMsgNotificationCell");
    const OptionRow* row = rows_.at(path);
    cell->textLabel()->setText(row ? row->label : std::string());
    if (!row) return cell;
    const auto action = [this](UISwitch& sender) { switchAction(sender); };
    if (row->property == kOnlineAlert) {
        // The switch shows the presence key, not its own tag, matching what switchAction stores.
        onlineAlertSwitch_ = makeOptionSwitch(UserDefaults::standard().boolForKey(kPushFriendPresence), kOnlineAlert, action);
        cell->setAccessoryView(onlineAlertSwitch_);
    } else if (row->property == kPushNotification) {
        pushNotificationSwitch_ =
            makeOptionSwitch(UserDefaults::standard().boolForKey(kPushNotification), kPushNotification, action);
        cell->setAccessoryView(pushNotificationSwitch_);
    }
    return cell;
}

void SettingMsgNotificationOptionsViewController::switchAction(UISwitch& sender) {
    UserDefaults& defaults = UserDefaults::standard();
    if (sender.stringTag() == kOnlineAlert) {
        defaults.setObject(kPushFriendPresence, sender.isOn());
        // The shell is told only when one exists, and the stored value is written either way.
        if (AppShell* shell = appShell()) shell->goOnline(sender.isOn());
    } else if (sender.stringTag() == kPushNotification) {
        // The overlay stays up until notificationSettingReceive hides it.
        showProgressHUDWithLabel("处理中，请稍候...", true);
        notificationSetting(sender.isOn());
    }
    defaults.synchronize();
}

void SettingMsgNotificationOptionsViewController::notificationSetting(bool on) {
    std::weak_ptr<UIViewController> self = weak_from_this();
    ParlavoxApi::create(account::kAddrAccount, self,
                        [this](ParlavoxApi& request, const Value& obj) { notificationSettingReceive(request, obj); })
        ->notificationSetting(on);
}

void SettingMsgNotificationOptionsViewController::notificationSettingReceive(ParlavoxApi& request, const Value& obj) {
    // Each early return hides the overlay itself, since the hide at the end is not reached.
    if (request.hasError()) {
        hiddenProgressHUD(true);
        logReplyError("notificationSettingReceive", "errorCode", request);
        return;
    }
    if (!obj.isDictionary()) {
        hiddenProgressHUD(true);
        log::error("notificationSettingReceive data format error.");
        return;
    }
    // A dictionary without "notification_flag" leaves the stored value and the switch as they are.
    // Otherwise the flag is read with false as the fallback.
    if (obj.dictionary().contains("notification_flag")) {
        const bool flag = getBoolValueForKey(obj.dictionary(), "notification_flag", false);
        UserDefaults::standard().setObject(kPushNotification, flag);
        UserDefaults::standard().synchronize();
        // The switch exists only once a cell for that row has been made, hence the check.
        if (pushNotificationSwitch_) pushNotificationSwitch_->setOn(flag, true);
    }
    hiddenProgressHUD(true);
}

void SettingMsgNotificationOptionsViewController::showProgressHUDWithLabel(const std::string& label, bool animated) {
    AppShell* shell = appShell();
    // Without a shell, the overlay is given a null window.
    progressHUD_.show(shell ? shell->window() : nullptr, label, animated);
}

void SettingMsgNotificationOptionsViewController::showWithCustomView() {
    AppShell* shell = appShell();
    UIViewController* root = shell && shell->window() ? shell->window()->rootViewController().get() : nullptr;
    // Nothing is added when there is no shell, window or root controller.
    if (!root) return;
    auto hud = PVProgressHUD::initWithView(root->view().get());
    hud->setCustomView(std::make_shared<UIImageView>(UIImage::imageNamed("37x-Checkmark.png")));
    hud->setMode(PVProgressHUDModeCustomView);
    hud->setLabelText("Completed");
    root->view()->addSubview(hud);
}

}  // namespace pv
