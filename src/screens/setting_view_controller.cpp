#include "screens/setting_view_controller.h"

#include "account/account_keys.h"
#include "account/parlavox_api.h"
#include "db/ab_mgr.h"
#include "db/call_log_mgr.h"
#include "db/weibo_buddy_mgr.h"
#include "core/log.h"
#include "platform/services/user_defaults.h"
#include "ui/controllers/navigation_controller.h"
#include "screens/app_shell.h"

namespace pv {

namespace {

constexpr int kSessionGone = 40102;

// The account's keys; the softphone settings and the user's options stay.
constexpr const char* kAccountKeys[] = {
    "kv_id", "kv_user", "kv_check_token", "kv_reg_mobile_number", "username", "password", "kv_addr_account",
    "kv_addr_auth_param", "addr_friend_version", "authData", "kv_community_account_info", "kv_community_account",
    "kv_community_auth_param", "buddy_friend_version"};

std::string setting(const char* key) { return UserDefaults::standard().stringForKey(key).value_or(""); }

}  // namespace

SettingViewController::SettingViewController() : RowListViewController(UITableViewStyle::Grouped, "SettingViewController") {
    setTitle("设置");
    tabBarItem().image = UIImage::imageNamed("toolbar_setting.png");
    refresh_ = NotificationCenter::defaultCenter().addObserver(
        PN_UNBOUND_BUDDY_REFRESH_SETTING, nullptr, [this](const Notification&) { processEventUnboundSettingRefresh(); });
}

void SettingViewController::viewWillAppear(bool animated) {
    rebuildRows();
    RowListViewController::viewWillAppear(animated);
}

void SettingViewController::processEventUnboundSettingRefresh() {
    log::info("SettingViewController processEventUnboundSettingRefresh.");
    rebuildRows();
}

void SettingViewController::rebuildRows() {
    ScreenSection account{" ", {{"注册手机号码", setting("kv_reg_mobile_number"), nullptr}}};
    if (UserDefaults::standard().objectForKey("kv_community_account_info").isString())
        account.rows.push_back({"新浪微博", "解除绑定", [this] { confirm("是否确认解除绑定？", kUnbindTag); }});
    ScreenSection options{std::nullopt,
                          {{"消息提醒设置", "", [this] {
                                if (UINavigationController* nav = navigationController())
                                    nav->pushViewController(std::make_shared<SettingMsgNotificationOptionsViewController>(), true);
                            }}}};
    ScreenSection logout{std::nullopt, {{"注销登录", "", [this] { confirm("是否确认注销登录？", kLogoutTag); }}}};
    setSections({account, options, logout});
}

void SettingViewController::confirm(const std::string& title, int tag) {
    auto alert = std::make_shared<UIAlertView>(title, "", this, std::string("取消"), std::vector<std::string>{"确认"});
    alert->setTag(tag);
    alert->show();
}

void SettingViewController::alertViewDidDismissWithButtonIndex(UIAlertView& alert, int index) {
    if (index != 1) return;
    if (alert.tag() == kLogoutTag)
        logoutApp();
    else if (alert.tag() == kUnbindTag)
        if (AppShell* shell = appShell()) shell->unboundCommAccount();
}

void SettingViewController::logoutApp() {
    AppShell* shell = appShell();
    if (!shell) return;
    progressHUD_.show(shell->window(), "处理中，请稍候...", true);
    shell->applicationWillTerminate(UIApplication::sharedApplication());
    std::weak_ptr<UIViewController> self = weak_from_this();
    ParlavoxApi::create(account::kAddrAccount, self,
                        [this](ParlavoxApi& request, const Value& obj) { notificationSettingReceive(request, obj); })
        ->notificationSetting(false);
}

void SettingViewController::notificationSettingReceive(ParlavoxApi& request, const Value& obj) {
    if (request.hasError()) {
        progressHUD_.hide(true);
        log::writef(log::Level::Error, "notificationSettingReceive error!!!, errorCode:%d, errorMessage:%s",
                    request.errorCode(), request.errorMessage().value_or("(null)").c_str());
        if (request.errorCode() == kSessionGone) removeDataForlogoutApp();
        return;
    }
    if (obj.isDictionary() && obj.dictionary().contains("notification_flag")) {
        removeDataForlogoutApp();
        return;
    }
    progressHUD_.hide(true);
    if (!obj.isDictionary()) log::error("notificationSettingReceive data format error.");
}

void SettingViewController::removeDataForlogoutApp() {
    UserDefaults& defaults = UserDefaults::standard();
    for (const char* key : kAccountKeys) defaults.removeObjectForKey(key);
    defaults.synchronize();
    AppShell* shell = appShell();
    if (shell) {
        ABMgr(shell->appDb()).clearABRegisterStatus();
        WeiboBuddyMgr(shell->appDb()).clearWeiboBuddy();
        CallLogMgr(shell->appDb()).clearCallLog();
    }
    progressHUD_.hide(true);
    if (shell && shell->window()) {
        shell->window()->setRootViewController(shell->getRequestCodeViewController());
        shell->window()->makeKeyAndVisible();
    }
}

SettingMsgNotificationOptionsViewController::SettingMsgNotificationOptionsViewController()
    : RowListViewController(UITableViewStyle::Grouped) {
    setTitle("消息提醒设置");
    rebuildRows();
}

void SettingMsgNotificationOptionsViewController::setPushFriendPresence(bool on) {
    UserDefaults::standard().setObject("isPushFriendPresence", on);
    UserDefaults::standard().synchronize();
    if (AppShell* shell = appShell()) shell->goOnline(on);
    rebuildRows();
}

void SettingMsgNotificationOptionsViewController::rebuildRows() {
    const bool on = UserDefaults::standard().boolForKey("isPushFriendPresence");
    setSections({{std::nullopt, {{"好友上线提醒", on ? "开" : "关", [this, on] { setPushFriendPresence(!on); }}}}});
}

}  // namespace pv
