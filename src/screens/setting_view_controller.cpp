/*
 * Runs the settings tab as its own table data source and delegate. viewWillAppear rebuilds
 * rowCounts_ from the user defaults and reloads the table, and the cell, height and selection
 * callbacks all read that vector. A tap either pushes an option screen or raises a confirmation
 * alert, and the alert's tag sends the confirm button on to logout or unbind. Logout is a chain:
 * logoutApp takes the shell down and asks the account server to stop notifications.
 * notificationSettingReceive judges the reply, and removeDataForlogoutApp wipes the account and
 * shows the request-code screen. Every failure along the way ends in stayLoggedIn, which connects
 * the account again.
 */
#include "screens/setting_view_controller.h"

#include "account/account_keys.h"
#include "account/parlavox_api.h"
#include "account/reply_logging.h"
#include "core/log.h"
#include "db/account_data.h"
#include "json/string_json_parsing.h"
#include "microblog/user.h"
#include "platform/services/user_defaults.h"
#include "screens/app_shell.h"
#include "screens/setting_about_view_controller.h"
#include "screens/setting_base_options_view_controller.h"
#include "screens/setting_msg_notification_options_view_controller.h"
#include "ui/controllers/navigation_controller.h"
#include "ui/services/screen.h"
#include "ui/views/button.h"
#include "ui/views/table_view_cell.h"

namespace pv {

namespace {

// A reply error with this code is handled like a confirmed logout: the local data is wiped instead
// of the user staying signed in.
constexpr int kSessionGone = 40102;

// Why a logout did not go through.
constexpr const char* kLogoutNotConfirmed = "服务器未确认注销，您仍处于登录状态，请稍后重试。";
// Shown when removeAccountData reports RowsKept, while kAccountKept below goes with KeysKept.
constexpr const char* kLocalDataKept = "无法清除本机的好友和通话记录，请稍后重试。";
constexpr const char* kAccountKept = "无法清除本机的账号信息，请稍后重试。";

// The bound microblog user kept as JSON text; none when it does not parse
// to a dictionary.
std::shared_ptr<User> boundMicroblogUser() {
    const auto text = UserDefaults::standard().stringForKey(account::kCommunityAccountInfo);
    // An empty optional from JSONValue is treated like a missing key on the next line, so text
    // that does not parse gives nullptr and the account row shows empty labels.
    const auto parsed = text ? JSONValue(*text) : std::nullopt;
    return parsed && parsed->isDictionary() ? User::userWithJsonDictionary(parsed->dictionary()) : nullptr;
}

}  // namespace

// appDelegate_ is taken once here. With a null shell, alert handling and logout do nothing and the
// HUD is shown with no window.
SettingViewController::SettingViewController()
    : UIViewController("SettingViewController"), appDelegate_(appShell()) {
    setTitle("设置");
    tabBarItem().image = UIImage::imageNamed("toolbar_setting.png");
}

void SettingViewController::loadView() {
    // The table fills the application frame and resizes with it. The controller serves as both
    // data source and delegate, so every table callback below lands in this class.
    settingTableView_ = std::make_shared<UITableView>(UIScreen::mainScreen().applicationFrame(), UITableViewStyle::Grouped);
    settingTableView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    settingTableView_->setDataSource(this);
    settingTableView_->setDelegate(this);
    setOutlet("settingTableView", settingTableView_);
    setView(settingTableView_);
}

void SettingViewController::viewDidLoad() {
    // The token is kept in unboundObserver_. The callback reruns viewWillAppear through
    // processEventUnboundSettingRefresh, so the account section drops back to one row without the
    // screen being shown again.
    unboundObserver_ = NotificationCenter::defaultCenter().addObserver(
        PN_UNBOUND_BUDDY_REFRESH_SETTING, nullptr, [this](const Notification&) { processEventUnboundSettingRefresh(); });
}

void SettingViewController::viewWillAppear(bool animated) {
    // Row counts are rebuilt before reloadData so that section 0 reflects a bind or unbind made
    // elsewhere since the last showing.
    initTableviewSectionData();
    if (settingTableView_) settingTableView_->reloadData();  // a table not yet loaded asks when it is
    UIViewController::viewWillAppear(animated);
}

void SettingViewController::processEventUnboundSettingRefresh() {
    log::info("SettingViewController processEventUnboundSettingRefresh.");
    viewWillAppear(true);
}

void SettingViewController::initTableviewSectionData() {
    // Only the stored type is checked. A string that boundMicroblogUser cannot parse still yields
    // two rows, with the second row's labels left empty.
    const bool bound = UserDefaults::standard().objectForKey(account::kCommunityAccountInfo).isString();
    rowCounts_ = {bound ? 2 : 1, 1, 2, 2, 1};
}

int SettingViewController::numberOfRowsInSection(UITableView&, int section) {
    // A section asked for before initTableviewSectionData has run, or past the five entries, gets
    // zero rows instead of an out-of-range read.
    return section >= 0 && section < static_cast<int>(rowCounts_.size()) ? rowCounts_[section] : 0;
}

UITableViewCellPtr SettingViewController::accountCell(UITableView& table, const NSIndexPath& path) {
    auto cell = table.cellForRowAtIndexPath(path);
    // The table is asked for the cell already at this path, and a new one is made only when there
    // is none.
    if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Subtitle, "SettingAccountCell");
    cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
    if (path.row() == 0) {
        cell->imageView()->setImage(UIImage::imageNamed("setting_iphone.png"));
        cell->textLabel()->setText("注册手机号码");
        cell->detailTextLabel()->setText(UserDefaults::standard().stringForKey(account::kRegMobileNumber).value_or(""));
        // A cell reused from row 1 would still carry its unbind button, so the accessory is
        // cleared.
        cell->setAccessoryView(nullptr);
        return cell;
    }
    const auto user = boundMicroblogUser();
    cell->imageView()->setImage(UIImage::imageNamed("setting_sina_logo.png"));
    cell->textLabel()->setText(user ? user->screenName.value_or("") : std::string());
    cell->detailTextLabel()->setText(user ? user->description.value_or("") : std::string());
    // A new button is built on every call and replaces the accessory. Its tap only raises the
    // confirmation; the unbind itself waits for the alert.
    auto unbind = std::make_shared<UIButton>(CGRect{0, 0, 80, 27});
    unbind->setBackgroundImage(UIImage::imageNamed("setting_cancel_bound.png"), UIControlStateNormal);
    unbind->setAccessibilityLabel("解除绑定");
    unbind->addTarget(UIControlEventTouchUpInside, [this](UIControl&, UIEvent*) { unboundCommunityAccount(); });
    cell->setAccessoryView(unbind);
    return cell;
}

UITableViewCellPtr SettingViewController::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& path) {
    if (path.section() == 0) return accountCell(table, path);
    auto cell = table.cellForRowAtIndexPath(path);
    if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "SettingCell");
    const auto disclosure = UITableViewCellAccessoryType::DisclosureIndicator;
    switch (path.section()) {
        case 1:
            cell->imageView()->setImage(UIImage::imageNamed("settings_comment.png"));
            cell->textLabel()->setText("评价Parlavox，你的意见很重要.");
            break;
        case 2:
            cell->imageView()->setImage(UIImage::imageNamed(path.row() == 0 ? "setting_myInfo.png" : "settings_message.png"));
            cell->textLabel()->setText(path.row() == 0 ? "基本设置" : "消息提醒设置");
            cell->setAccessoryType(disclosure);
            break;
        case 3:
            cell->textLabel()->setText(path.row() == 0 ? "隐私协议" : "关于Parlavox");
            cell->setAccessoryType(disclosure);
            break;
        case 4:
            cell->textLabel()->setText("注销登录");
            cell->textLabel()->setTextAlignment(UITextAlignment::Center);
            break;
        default:
            break;
    }
    return cell;
}

std::optional<double> SettingViewController::heightForRowAtIndexPath(UITableView&, const NSIndexPath& path) {
    // Account rows are 50 points high, and all the others 44.
    return path.section() == 0 ? 50.0 : 44.0;
}

std::optional<double> SettingViewController::heightForHeaderInSection(UITableView&, int section) {
    // Only the account section asks for a header: 25 points high with a one-space title, which
    // titleForHeaderInSection supplies below.
    return section == 0 ? 25.0 : 0.0;
}

std::optional<std::string> SettingViewController::titleForHeaderInSection(UITableView&, int section) {
    return section == 0 ? std::optional<std::string>(" ") : std::nullopt;
}

void SettingViewController::didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& path) {
    // Deselecting first keeps the highlight from staying on the row after a push or an alert.
    table.deselectRowAtIndexPath(path, true);
    // In section 2, row 0 opens the basic options and row 1 the message options. Section 3 reacts
    // only on row 1 (about). The last section, found as rowCounts_.size() - 1 (index 4 with five
    // sections), asks to confirm the logout.
    if (path.section() == 2)
        push(path.row() == 0 ? UIViewControllerPtr(std::make_shared<SettingBaseOptionsViewController>(UITableViewStyle::Grouped))
                             : std::make_shared<SettingMsgNotificationOptionsViewController>(UITableViewStyle::Grouped));
    else if (path.section() == 3 && path.row() == 1)
        push(std::make_shared<SettingAboutViewController>());
    else if (path.section() == static_cast<int>(rowCounts_.size()) - 1)
        confirm("是否确认注销登录？", kLogoutTag);
}

// Without a navigation controller the screen is not pushed.
void SettingViewController::push(UIViewControllerPtr screen) {
    UINavigationController* navigation = navigationController();
    if (!navigation) return;
    // The flag is set only around the push, so the pushed screen hides the tab bar while this
    // screen shows it again when it comes back.
    setHidesBottomBarWhenPushed(true);
    navigation->pushViewController(std::move(screen), true);
    setHidesBottomBarWhenPushed(false);
}

void SettingViewController::unboundCommunityAccount() { confirm("是否确认解除绑定？", kUnbindTag); }

void SettingViewController::confirm(const std::string& title, int tag) {
    // Button 0 is the cancel title and button 1 the single confirm button. The tag tells
    // alertViewDidDismissWithButtonIndex which action is being confirmed.
    auto alert = std::make_shared<UIAlertView>(title, "", this, std::string("取消"), std::vector<std::string>{"确认"});
    alert->setTag(tag);
    alert->show();
}

void SettingViewController::alertViewDidDismissWithButtonIndex(UIAlertView& alert, int index) {
    // Only index 1, the confirm button, acts. Cancel does nothing, and so does a missing shell.
    if (index != 1 || !appDelegate_) return;
    if (alert.tag() == kLogoutTag)
        logoutApp();
    else if (alert.tag() == kUnbindTag)
        appDelegate_->unboundCommAccount();
}

void SettingViewController::logoutApp() {
    if (!appDelegate_) return;
    // The HUD stays up across the server round trip. The shell's teardown comes before the
    // request, which is why every failure path has to connect the account again.
    showProgressHUDWithLabel("处理中，请稍候...", true);
    appDelegate_->applicationWillTerminate(UIApplication::sharedApplication());
    // The controller is handed to the request as a weak pointer, alongside a callback that
    // forwards the reply to notificationSettingReceive.
    std::weak_ptr<UIViewController> self = weak_from_this();
    ParlavoxApi::create(account::kAddrAccount, self,
                        [this](ParlavoxApi& request, const Value& obj) { notificationSettingReceive(request, obj); })
        ->notificationSetting(false);
}

void SettingViewController::notificationSettingReceive(ParlavoxApi& request, const Value& obj) {
    // There are three outcomes: an error reply (wiped only for kSessionGone), a dictionary holding
    // notification_flag (wiped), and anything else (kept signed in).
    if (request.hasError()) {
        hiddenProgressHUD(true);
        logReplyError("notificationSettingReceive", "errorCode", request);
        // The server no longer knows the session: the phone signs out all the same.
        if (request.errorCode() == kSessionGone)
            removeDataForlogoutApp();
        else
            stayLoggedIn(kLogoutNotConfirmed);
        return;
    }
    // Only the presence of notification_flag is checked, not its value.
    if (obj.isDictionary() && obj.dictionary().contains("notification_flag")) {
        removeDataForlogoutApp();
        return;
    }
    // On the wipe paths the HUD is left up for removeDataForlogoutApp, which hides it after the
    // removal or through stayLoggedIn.
    hiddenProgressHUD(true);
    if (!obj.isDictionary()) log::error("notificationSettingReceive data format error.");
    stayLoggedIn(kLogoutNotConfirmed);
}

void SettingViewController::removeDataForlogoutApp() {
    if (!appDelegate_) return;
    // Down again before the account goes: a return from the background
    // while the server was asked has brought the line and the chat back.
    appDelegate_->applicationWillTerminate(UIApplication::sharedApplication());
    // removeAccountData reports which part could not be removed. Any result other than Removed
    // keeps the user signed in with the matching message and leaves the window as it is.
    switch (removeAccountData(appDelegate_->appDb(), AccountKind::SignedIn)) {
        case AccountRemoval::Removed:
            break;
        case AccountRemoval::RowsKept:
            stayLoggedIn(kLocalDataKept);
            return;
        case AccountRemoval::KeysKept:
            stayLoggedIn(kAccountKept);
            return;
    }
    // Reached only on Removed. The shell's request-code screen replaces the whole root, taking
    // this tab away. Without a window, only the HUD is hidden.
    hiddenProgressHUD(true);
    if (UIWindow* window = appDelegate_->window()) {
        window->setRootViewController(appDelegate_->getRequestCodeViewController());
        window->makeKeyAndVisible();
    }
}

void SettingViewController::stayLoggedIn(const char* message) {
    hiddenProgressHUD(true);
    log::error("the logout did not go through; the user stays signed in and the line and the chat come back");
    // The logout took the line and the chat down first: a phone still
    // signed in must take calls again.
    if (appDelegate_) appDelegate_->connectSignedInAccount();
    // The alert has no delegate, so dismissing it sets off nothing further.
    std::make_shared<UIAlertView>("注销失败", message, nullptr, "确认")->show();
}

void SettingViewController::showProgressHUDWithLabel(const std::string& label, bool animated) {
    // The HUD goes over the shell's window, or gets a null window when there is no shell.
    progressHUD_.show(appDelegate_ ? appDelegate_->window() : nullptr, label, animated);
}

}  // namespace pv
