// The chat connection and presence map, the start-up report, remote
// notifications, the microblog account's unbinding, SMS invitations and the
// microblog engine's kept token.
#include <cstdio>
#include <random>

#include "account/account_keys.h"
#include "account/parlavox_api.h"
#include "app/chat_settings.h"
#include "app/kv_parlavox_app_delegate.h"
#include "app/notice.h"
#include "chat/client/chtclt.h"
#include "db/call_log_mgr.h"
#include "db/weibo_buddy_mgr.h"
#include "foundation/extensions/notification_center_additions.h"
#include "foundation/extensions/string_additions.h"
#include "json/object_json_writing.h"
#include "core/log.h"
#include "platform/services/user_defaults.h"

namespace pv {

namespace {

// Seconds between a chat-server report whose chat entry is the number 0 and the connectChtsvr
// attempt that processEventServerConnect schedules for it.
constexpr double kChatReconnectDelay = 30.0;
// Seconds connectChtsvr waits after starting the login before it sends the version report to the
// account server.
constexpr double kStartupReportDelay = 1.0;
// Appended to the SMS invitation text built by invitationText.
constexpr const char* kDownloadPage = "http://www.parlavox.com/download";
constexpr const char* kConsumerKey = "4725190386";
constexpr const char* kConsumerSecret = "7cb64fc3ac15e6bec39a109b3037fe75";

// A JSON text or number as text ("%@" of the value).
std::string valueText(const Value& v) {
    // Numbers go through toInt64, so they print as whole numbers; any value that is neither a
    // string nor a number gives an empty string.
    if (v.isString()) return v.string();
    if (v.isNumber()) return std::to_string(v.toInt64());
    return {};
}

// A request with no error message logs "(null)" in the lines below.
std::string errorMessage(const ParlavoxApi& request) { return request.errorMessage().value_or("(null)"); }

// codeLabel only names the integer that follows it in the line; that integer is always
// errorCode(), whichever label the caller passes.
void logError(const char* operation, const char* codeLabel, const ParlavoxApi& request) {
    log::writef(log::Level::Error, "%s error!!!, %s:%d, errorMessage:%s", operation, codeLabel, request.errorCode(),
                errorMessage(request).c_str());
}

// Logs a reply whose payload has the wrong JSON type, together with that payload's debug
// description.
void logFormatError(const char* operation, const Value& obj) {
    log::writef(log::Level::Error, "%s data format error.%s", operation, obj.debugDescription().c_str());
}

// The userInfo repeats the name under PN_EVENT_TYPE, so an observer of either refresh can read
// from userInfo which one it received.
void postRefresh(const char* name) {
    postNotificationOnMainThreadWithName(NotificationCenter::defaultCenter(), name, nullptr,
                                         Value(Dictionary{{PN_EVENT_TYPE, name}}));
}

}  // namespace

// Every account-server request here is built through this; it passes a weak_ptr to lifeToken_
// rather than ownership, so a pending request does not keep that token alive.
std::shared_ptr<ParlavoxApi> KVParlavoxAppDelegate::makeRequest(
    const char* accountKey, std::function<void(ParlavoxApi&, const Value&)> action) {
    return ParlavoxApi::create(accountKey, std::weak_ptr<const void>(lifeToken_), std::move(action));
}

// A missing id or resource leaves its part empty, but the separators still appear: with no id and
// no resource the result starts with "@" and ends with "/".
std::string KVParlavoxAppDelegate::chatAddress() {
    UserDefaults& defaults = UserDefaults::standard();
    char port[16];
    // Sixteen bytes hold the decimal text of any int, sign and terminator included.
    std::snprintf(port, sizeof port, "%d", kChatAddressPort);
    return defaults.stringForKey(account::kId).value_or("") + "@" + chatServerHost() + ":" + port + "/" +
           defaults.stringForKey("kv_xmpp_jid_resid").value_or("");
}

// Returns while a connection attempt is under way, so overlapping calls do not restart a login in
// progress.
void KVParlavoxAppDelegate::connectChtsvr() {
    if (!chtclt_ || chtclt_->isConnecting()) return;
    // Presence from the previous session is dropped, so getOnlineStatus finds no one online until
    // new presence arrives.
    rosterPresenceDic_.clear();
    const std::string address = chatAddress();
    const std::string token = UserDefaults::standard().stringForKey(account::kCheckToken).value_or("");
    auto& center = NotificationCenter::defaultCenter();
    // Both observers live in members; disConnectChtsvr resets them after closing the stream.
    presenceObserver_ = center.addObserver(PN_CHTCLT_EVENT_PRESENCE, nullptr,
                                           [this](const Notification& n) { processChtcltEventPresence(n); });
    messageObserver_ = center.addObserver(PN_CHTCLT_EVENT_MESSAGE, nullptr,
                                          [this](const Notification& n) { processChtcltEventMessage(n); });
    // A missing check token is sent as an empty string.
    chtclt_->initWithAcount(address, token);
    // The address is captured by value because the report runs a second later; the lambda also
    // captures this, so the delegate must outlive that delay.
    afterDelay(kStartupReportDelay, [this, address] { sendClientStartupinfo(address); });
}

void KVParlavoxAppDelegate::disConnectChtsvr() {
    rosterPresenceDic_.clear();
    // A reconnect still waiting would bring the chat back after the teardown.
    for (auto& t : reconnectTimers_) t->invalidate();
    reconnectTimers_.clear();
    if (chtclt_ && chtclt_->xmppStream()) {
        XMPPStream& stream = *chtclt_->xmppStream();
        // Going offline is sent only over a fully connected stream.
        if (stream.isConnected()) chtclt_->goOffline();
        // A connection still under way is ended too: nothing stays online.
        if (!stream.isDisconnected()) stream.disconnect();
    }
    // Observers are released only after the stream has been closed.
    presenceObserver_.reset();
    messageObserver_.reset();
}

void KVParlavoxAppDelegate::processEventServerConnect(const Notification& n) {
    log::info("processEventServerConnect :: KVParlavoxAppDelegate reloadData");
    const Value& chat = n.userInfo[PN_SERVER_CONNECT_CHATSVR];
    if (!chat.isNumber() || chat.toInt64() != 0) return;
    // Spent timers are pruned first, so reconnectTimers_ holds only pending ones; several reports
    // within 30 seconds each add a timer, and each timer fires its own connectChtsvr.
    std::erase_if(reconnectTimers_, [](const auto& t) { return !t->isValid(); });
    reconnectTimers_.push_back(afterDelay(kChatReconnectDelay, [this] { connectChtsvr(); }));
}

// An isPushFriendPresence equal to the number 0 (the notification goOnline(false) posts) empties
// the map; any other report records fromUsr as online when isOnline is nonzero.
void KVParlavoxAppDelegate::processChtcltEventPresence(const Notification& n) {
    const Value& push = n.userInfo["isPushFriendPresence"];
    if (push.isNumber() && push.toInt64() == 0) {
        rosterPresenceDic_.clear();
        return;
    }
    const Value& from = n.userInfo["fromUsr"];
    const Value& online = n.userInfo["isOnline"];
    // An empty or whitespace-only user name, or a null isOnline, leaves the map untouched.
    if (!from.isString() || isEmptyOrWhitespace(from.string()) || online.isNull()) return;
    rosterPresenceDic_[from.string()] = online.toInt64() != 0;
    // The log reads fromStr, a different key from the fromUsr used for the map; when it is
    // missing, valueText prints it as empty.
    log::writef(log::Level::Info, "%s isOnline %d", valueText(n.userInfo["fromStr"]).c_str(),
                online.toInt64() != 0 ? 1 : 0);
}

void KVParlavoxAppDelegate::processChtcltEventMessage(const Notification& n) {
    // Only a message that carries a string bound_accounts_change starts a fresh bound-accounts
    // check.
    if (!n.userInfo["bound_accounts_change"].isString()) return;
    log::info("检查绑定社区帐户信息变更 bound_accounts_change，执行 checkBoundAccountsChange");
    checkBoundAccountsChange();
}

void KVParlavoxAppDelegate::goOnline(bool push) {
    // The push choice is kept even with no connected stream, because getOnlineStatus reads it; the
    // server hears of it only over a connected stream.
    isPushFriendPresence_ = push;
    if (chtclt_ && chtclt_->xmppStream() && chtclt_->xmppStream()->isConnected()) chtclt_->goOnline(push);
    // Turning push off clears local presence and posts the same presence notification with
    // isPushFriendPresence false, which processChtcltEventPresence handles by clearing again.
    if (!push) {
        rosterPresenceDic_.clear();
        postNotificationOnMainThreadWithName(NotificationCenter::defaultCenter(), PN_CHTCLT_EVENT_PRESENCE, nullptr,
                                             Value(Dictionary{{"isPushFriendPresence", false}}));
    }
}

// With the line or chat down, the answer is offline. If the caller supports push, or push presence
// is off, the answer is online. Otherwise the map is looked up by the id as text (serviceId 42
// looks up "42"), and a missing entry counts as offline.
bool KVParlavoxAppDelegate::getOnlineStatus(int serviceId, bool isSupportPush) {
    if (!isConnected_ || !chtclt_ || !chtclt_->isOpen()) return false;
    if (isSupportPush || !isPushFriendPresence_) return true;
    const auto it = rosterPresenceDic_.find(std::to_string(serviceId));
    return it != rosterPresenceDic_.end() && it->second;
}

// Gives a value in [low, high], both ends included: r % (high - low + 1) spans 0 to high - low.
// For example, low 9 and high 9999 give one of 9991 values from 9 to 9999. The generator is seeded
// once per process.
int KVParlavoxAppDelegate::getRandomNumber(int low, int high) {
    static std::mt19937 generator{std::random_device{}()};
    const std::uint32_t r = generator();
    return low + static_cast<int>(r % static_cast<std::uint32_t>(high - low + 1));
}

void KVParlavoxAppDelegate::sendClientStartupinfo(const std::string& jid) {
    // Both versions must be known and non-empty, or no report is sent.
    if (!appVersion_ || appVersion_->empty() || !softphoneVersion_ || softphoneVersion_->empty()) return;
    const auto report = JSONRepresentation(Value(Dictionary{{"app", *appVersion_}, {"tessaro", *softphoneVersion_}}));
    // A successful reply is expected to be a string; only failures and other reply types are
    // logged.
    makeRequest(account::kAddrAccount, [this](ParlavoxApi& r, const Value& obj) { sendClientStartupinfoDidReceive(r, obj); })
        ->sendClientStartupinfo(jid, report);
}

void KVParlavoxAppDelegate::sendClientStartupinfoDidReceive(ParlavoxApi& request, const Value& obj) {
    if (request.hasError())
        logError("sendClientStartupinfoDidReceive", "errorMessage", request);
    else if (!obj.isString())
        logFormatError("sendClientStartupinfoDidReceive", obj);
}

// Re-reads the server's bound accounts; the reply handler compares them with the locally kept
// microblog binding.
void KVParlavoxAppDelegate::checkBoundAccountsChange() {
    makeRequest(account::kAddrAccount,
                [this](ParlavoxApi& r, const Value& obj) { checkBoundAccountsChangeDidReceive(r, obj); })
        ->getBoundAccounts();
}

void KVParlavoxAppDelegate::checkBoundAccountsChangeDidReceive(ParlavoxApi& request, const Value& obj) {
    if (request.hasError()) {
        logError("checkBoundAccountsChangeDidReceive", "errorMessage", request);
        return;
    }
    if (!obj.isDictionary()) {
        logFormatError("checkBoundAccountsChangeDidReceive", obj);
        return;
    }
    // The binding counts as valid only with a nonzero kvId, a bound-accounts list, and a first
    // "sina" entry equal to the kept community account "type:uid". For example, wType "sina" with
    // wUId 12345 must match "sina:12345". No "sina" entry, or no kept value, removes the local
    // data.
    const ParlavoxUserInfo info = ParlavoxUserInfo::userInfoWithJsonDictionary(obj.dictionary());
    bool valid = false;
    if (info.kvId != 0 && info.boundAccounts) {
        for (const auto& account : *info.boundAccounts) {
            if (valueText(account.wType) != "sina") continue;
            const auto kept = UserDefaults::standard().stringForKey(account::kCommunityAccount);
            valid = kept && *kept == valueText(account.wType) + ":" + valueText(account.wUId);
            break;  // later "sina" accounts are not compared
        }
    }
    if (!valid) removeCommunityLocalData();
    // Parsed on every successful dictionary reply, whether the local data was kept or removed.
    ParlavoxApi::parseBindAccountDidReceive(obj);
}

void KVParlavoxAppDelegate::getBoundAccounts() {
    makeRequest(account::kAddrAccount, [this](ParlavoxApi& r, const Value& obj) { getBoundAccountsDidReceive(r, obj); })
        ->getBoundAccounts();
}

void KVParlavoxAppDelegate::getBoundAccountsDidReceive(ParlavoxApi& request, const Value& obj) {
    // The "errorCode" label only names the logged integer; it changes nothing else.
    if (request.hasError())
        logError("getBoundAccountsDidReceive", "errorCode", request);
    else if (obj.isDictionary())
        ParlavoxApi::parseBindAccountDidReceive(obj);
    else
        logFormatError("getBoundAccountsDidReceive", obj);
}

void KVParlavoxAppDelegate::unboundCommAccount() {
    // accountUnbindDidReceive hides this overlay on every reply path; this request uses the
    // community account key rather than the address-book one.
    showProgressHUDWithLabel("处理中，请稍候...", true);
    makeRequest(account::kCommunityAccount,
                [this](ParlavoxApi& r, const Value& obj) { accountUnbindDidReceive(r, obj); })
        ->accountUnbind(true);
}

void KVParlavoxAppDelegate::accountUnbindDidReceive(ParlavoxApi& request, const Value& obj) {
    if (request.hasError()) {
        logError("accountUnbindDidReceive", "errorCode", request);
        const int code = request.errorCode();
        if (code == 40021 || code == 40022 || code == 40102) {
            // The server holds no binding: what is kept here goes too.
            removeCommunityLocalData();
            // Then fetches the server's current bound accounts, so the parsed bindings follow the
            // server.
            getBoundAccounts();
        }
    } else if (obj.isDictionary()) {
        ParlavoxApi::parseAccountUnbindDidReceive(obj);
        removeCommunityLocalData();
    } else {
        logFormatError("accountUnbindDidReceive", obj);
    }
    // Reached on every path, so the overlay shown by unboundCommAccount is always hidden.
    hiddenProgressHUD(true);
}

// Clears every local trace of the microblog binding: five settings keys, including kAuthData,
// where the OAuth cache methods keep the token; then the "sina" buddies and call logs; then it
// posts two refresh notifications so screens reload.
void KVParlavoxAppDelegate::removeCommunityLocalData() {
    UserDefaults& defaults = UserDefaults::standard();
    for (const char* key : {"kv_community_account_info", account::kAuthData, account::kCommunityAccount,
                            account::kCommunityAuthParam, "buddy_friend_version"})
        defaults.removeObjectForKey(key);
    // Settings are written out before the database rows are cleared.
    defaults.synchronize();
    WeiboBuddyMgr(appDb_).clearWeiboBuddyByWeiboType(std::string("sina"));
    CallLogMgr(appDb_).clearCallLogBy(std::string("sina"));
    postRefresh(PN_UNBOUND_BUDDY_REFRESH_SETTING);
    postRefresh(PN_UNBOUND_BUDDY_LIST_REFRESH);
}

void KVParlavoxAppDelegate::batchSendInvitation(const std::string& friendsData) {
    // Empty or whitespace-only data sends no request.
    if (isEmptyOrWhitespace(friendsData)) return;
    makeRequest(account::kAddrAccount,
                [this](ParlavoxApi& r, const Value& obj) { batchSendInvitationDidReceive(r, obj); })
        ->batchSendInvitation(friendsData);
}

void KVParlavoxAppDelegate::batchSendInvitationDidReceive(ParlavoxApi& request, const Value& obj) {
    if (request.hasError())
        logError("batchSendInvitationDidReceive", "errorMessage", request);
    else if (!obj.isString())
        logFormatError("batchSendInvitationDidReceive", obj);
}

void KVParlavoxAppDelegate::showProgressHUDWithLabel(const std::string& label, bool animated) {
    UIViewController* root = window_ ? window_->rootViewController().get() : nullptr;
    // Without a root view controller no overlay is shown.
    if (!root) return;
    // Any earlier overlay is removed first, so at most one exists at a time.
    hiddenProgressHUD(false);
    progressHUD_ = PVProgressHUD::initWithView(root->view().get());
    root->view()->addSubview(progressHUD_);
    progressHUD_->setLabelText(label);
    progressHUD_->show(animated);
}

void KVParlavoxAppDelegate::hiddenProgressHUD(bool animated) {
    // Does nothing when no overlay is shown; otherwise it drops the pointer, so the next show
    // creates a fresh one.
    if (!progressHUD_) return;
    progressHUD_->hide(animated);
    progressHUD_->removeFromSuperview();
    progressHUD_.reset();
}

void KVParlavoxAppDelegate::didRegisterForRemoteNotificationsWithDeviceToken(UIApplication&, const Data& token) {
    std::string text;
    // Keeps the token's description as bare hex by dropping '<', '>' and spaces; for example
    // "<ab12 cd34>" becomes "ab12cd34".
    for (char c : dataDescription(token))
        if (c != '<' && c != '>' && c != ' ') text += c;
    log::info("device_token=" + text);
    UserDefaults::standard().setObject(account::kDeviceToken, text);
    UserDefaults::standard().synchronize();
}

void KVParlavoxAppDelegate::didFailToRegisterForRemoteNotificationsWithError(UIApplication&, const Error& error) {
    log::error("Error in registration. Error: " + error.localizedDescription());
    showNotice("提示", "设备不支持推送服务.");
}

void KVParlavoxAppDelegate::didReceiveRemoteNotification(UIApplication&, const Value& userInfo) {
    log::info("Received remote notification: " + userInfo.debugDescription());
    const Value& type = userInfo["pn_type"];
    const Value& badge = userInfo["aps"]["badge"];
    // Only a "PN_TYPE_MISSED" push carrying an aps badge acts; a numeric badge such as 3 is shown
    // as "3".
    if (!type.isString() || type.string() != "PN_TYPE_MISSED" || badge.isNull()) return;
    const std::string badgeText = valueText(badge);
    log::info("Received Push Badge: " + badgeText);
    // With no tabs the badge is only logged.
    if (!tabBarController_ || tabBarController_->viewControllers().empty()) return;
    tabBarController_->viewControllers().front()->tabBarItem().setBadgeValue(badgeText);
    tabBarController_->refreshTabBar();
    tabBarController_->setSelectedIndex(0);
}

void KVParlavoxAppDelegate::didSelectViewController(UITabBarController& tabBar, UIViewController& controller) {
    const auto& controllers = tabBar.viewControllers();
    // Choosing any tab other than the first clears the first tab's badge; choosing the first keeps
    // it.
    if (controllers.empty() || controllers.front().get() == &controller) return;
    controllers.front()->tabBarItem().setBadgeValue(std::nullopt);
    tabBar.refreshTabBar();
}

std::string KVParlavoxAppDelegate::invitationText() {
    return std::string("我正在使用[Parlavox]，可以给通讯录联系人和微博好友打免费电话，推荐你也来使用。下载地址：") +
           kDownloadPage + "。";
}

void KVParlavoxAppDelegate::alertViewDidDismissWithButtonIndex(UIAlertView& alert, int index) {
    // Only the invitation alert is handled, and it is released before the choice is read; a cancel
    // leaves phoneNumber_ as it was.
    if (&alert != inviteAlert_.get()) return;
    inviteAlert_.reset();
    if (index == alert.cancelButtonIndex() || !phoneNumber_) return;
    log::info("_phoneNumber === " + *phoneNumber_);
    if (MFMessageComposeViewController::canSendText()) {
        auto composer = std::make_shared<MFMessageComposeViewController>();
        composer->setBody(invitationText());
        composer->setRecipients({*phoneNumber_});
        composer->setMessageComposeDelegate(this);
        // The ended call's screen may still be up for its last second.
        dismissCallScreen(false);
        if (UIViewController* root = window_ ? window_->rootViewController().get() : nullptr)
            root->presentModalViewController(composer, true);
    }
    // Past a cancel, the number is dropped whether or not the device can send SMS.
    phoneNumber_.reset();
}

void KVParlavoxAppDelegate::messageComposeViewControllerDidFinishWithResult(MFMessageComposeViewController& composer,
                                                                            MessageComposeResult result) {
    // A sent invitation is reported as one entry of type "addr" listing every recipient, which
    // batchSendInvitation then sends; cancelled and failed results send nothing.
    if (result == MessageComposeResultSent) {
        Array numbers;
        for (const auto& r : composer.recipients()) numbers.emplace_back(r);
        if (!numbers.empty()) {
            const Value report(Array{Value(Dictionary{{"weibo_type", "addr"}, {"weibo_uids", Value(numbers)}})});
            if (const auto text = JSONRepresentation(report)) batchSendInvitation(*text);
        }
    } else if (result == MessageComposeResultCancelled) {
        log::info("Cancelled");
    }
    // The composer is dismissed for every result.
    if (UIViewController* root = window_ ? window_->rootViewController().get() : nullptr)
        root->dismissModalViewControllerAnimated(true);
}

std::shared_ptr<OAuthEngine> KVParlavoxAppDelegate::initOAuthEngine() {
    // The engine gets this delegate; the three cache methods below keep one token under kAuthData.
    auto engine = std::make_shared<OAuthEngine>(this);
    engine->setConsumerKey(kConsumerKey);
    engine->setConsumerSecret(kConsumerSecret);
    oAuthEngine_ = engine;
    return engine;
}

// The username is ignored: a single token is kept for every user, under the key
// removeCommunityLocalData clears.
void KVParlavoxAppDelegate::storeCachedOAuthData(const std::string& data, const std::string&) {
    UserDefaults::standard().setObject(account::kAuthData, data);
    UserDefaults::standard().synchronize();
}

std::optional<std::string> KVParlavoxAppDelegate::cachedOAuthDataForUsername(const std::string&) {
    return UserDefaults::standard().stringForKey(account::kAuthData);
}

void KVParlavoxAppDelegate::removeCachedOAuthDataForUsername(const std::string&) {
    UserDefaults::standard().removeObjectForKey(account::kAuthData);
    UserDefaults::standard().synchronize();
}

}  // namespace pv
