// The application delegate: the one owner of everything that lives as long
// as the process (window and tab bar, database connection, chat connection,
// softphone record and SIP account, in-call screen, microblog engine,
// phone-number map). Its own files hold start-up and lifecycle (here),
// softphone control, outgoing calls and call states, the chat login and
// remote notifications; the concerns with state of their own are members:
// the chat connection, the bound microblog account, the call fallbacks
// (cellular dialer, SMS invitation), the missed-call tab and the kept
// microblog sign-in.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/call_fallbacks.h"
#include "app/chat_connection.h"
#include "app/community_account.h"
#include "app/microblog_token_store.h"
#include "app/missed_call_tab.h"
#include "http/reachability.h"
#include "platform/services/call_center.h"
#include "microblog/oauth_engine.h"
#include "core/lifetime_guard.h"
#include "core/notification_center.h"
#include "core/run_loop.h"
#include "ui/controllers/overlay_presenter.h"
#include "ui/controllers/tab_bar_controller.h"
#include "ui/views/window.h"
#include "screens/app_shell.h"

// The SIP stack's softphone record; only the delegate's own files see it.
struct app_config_t;

namespace pv {

class CallViewController;
class ParlavoxApi;
class PVDatabase;
class SipAppDelegate;

class KVParlavoxAppDelegate : public AppShell {
public:
    static constexpr const char* kSoftphoneVersion = "1.7.1.16";

    KVParlavoxAppDelegate();
    ~KVParlavoxAppDelegate() override;

    // The running application's delegate; nullptr before launch.
    static KVParlavoxAppDelegate* shared();

    // ---- start-up and lifecycle ----
    bool didFinishLaunchingWithOptions(UIApplication&, const Value& options) override;
    void applicationDidEnterBackground(UIApplication&) override;
    void applicationWillEnterForeground(UIApplication&) override;
    void applicationWillTerminate(UIApplication&) override;
    // What a teardown took down, for a whole account: the chat unless it is
    // open, the line unless it is registered.
    void connectSignedInAccount() override;
    void initDB();
    void initAppUI();
    std::shared_ptr<UITabBarController> getMainFrameViewController() override;
    UIViewControllerPtr getRequestCodeViewController() override;
    // Teardown, then the window's exit animation, then the process ends.
    void logoutKVApp();
    void exitApplication();
    // Tests: what ends the process after the exit animation (default: exit(0)).
    void setExitHandler(std::function<void(int)> handler) { exitHandler_ = std::move(handler); }

    UIWindow* window() const override { return window_.get(); }
    const std::shared_ptr<UIWindow>& windowPtr() const { return window_; }
    const std::shared_ptr<UITabBarController>& tabBarController() const override { return tabBarController_; }
    const std::shared_ptr<PVDatabase>& appDb() const override { return appDb_; }
    const std::shared_ptr<OAuthEngine>& oAuthEngine() const override { return oAuthEngine_; }
    Dictionary& allPhoneNumberAndAbId() override { return allPhoneNumberAndAbId_; }
    const std::shared_ptr<CallViewController>& callViewController() const { return callViewController_; }
    Chtclt* chtclt() const { return chat_ ? chat_->client() : nullptr; }
    CTCallCenter* callCenter() const { return callCenter_.get(); }
    bool isConnected() const { return isConnected_; }
    void setIsConnected(bool v) { isConnected_ = v; }
    bool isIpod() const { return isIpod_; }
    bool launchDefault() const { return launchDefault_; }
    void setLaunchDefault(bool v) { launchDefault_ = v; }
    int sipAccountId() const { return sipAccId_; }
    const std::shared_ptr<Reachability>& hostReach() const { return hostReach_; }
    const std::optional<std::string>& heldPhoneNumber() const { return callFallbacks_.heldPhoneNumber(); }
    const std::optional<std::string>& appVersion() const { return appVersion_; }
    const std::optional<std::string>& softphoneVersion() const { return softphoneVersion_; }
    const std::map<std::string, bool>& rosterPresence() const;

    // ---- softphone control ----
    void initUserDefaults();
    void initModel();
    void registerSoftphone();
    bool sipStartup();
    bool sipConnect();
    bool sipDisconnect();
    void sipCleanup();
    bool wakeUpNetwork();
    void activateWWAN();
    void reachabilityChanged(const Notification& n);
    void processRegState(const Notification& n);
    void sipDealCall(const std::string& callState);
    void displayError(const std::string& message, const std::string& title);
    void displayStatus(int status);
    // The call manager's host: the first entry of proxyServer, else
    // cmServer, without its port.
    static std::string callManagerHost();

    // ---- outgoing calls and call states ----
    void dialup(const std::string& number, bool normalize, const std::optional<std::string>& accountMeta) override;
    std::string normalizePhoneNumber(const std::string& number) const override;
    void processCallState(const Notification& n);
    void callDisconnecting();
    void disconnected();
    // Takes the in-call screen away when the root shows it.
    void dismissCallScreen(bool animated);

    // ---- chat, push notifications and account glue ----
    void connectChtsvr();
    void disConnectChtsvr();
    void goOnline(bool push) override;
    bool getOnlineStatus(int serviceId, bool isSupportPush) override;
    static int getRandomNumber(int low, int high);
    // "<kv_id>@<chat host>:5222/<resource>".
    static std::string chatAddress();
    void sendClientStartupinfo(const std::string& jid);
    void checkBoundAccountsChange() { communityAccount_.checkBoundAccountsChange(); }
    void getBoundAccounts() { communityAccount_.getBoundAccounts(); }
    void unboundCommAccount() override { communityAccount_.unbound(); }
    void removeCommunityLocalData() override { communityAccount_.removeLocalData(); }
    void batchSendInvitation(const std::string& friendsData) { callFallbacks_.batchSendInvitation(friendsData); }
    void didRegisterForRemoteNotificationsWithDeviceToken(UIApplication&, const Data& token) override;
    void didFailToRegisterForRemoteNotificationsWithError(UIApplication&, const Error& error) override;
    void didReceiveRemoteNotification(UIApplication&, const Value& userInfo) override;
    std::shared_ptr<OAuthEngine> initOAuthEngine() override;
    void storeCachedOAuthData(const std::string& data, const std::string& username) {
        microblogTokens_.storeCachedOAuthData(data, username);
    }
    std::optional<std::string> cachedOAuthDataForUsername(const std::string& username) {
        return microblogTokens_.cachedOAuthDataForUsername(username);
    }
    void removeCachedOAuthDataForUsername(const std::string& username) {
        microblogTokens_.removeCachedOAuthDataForUsername(username);
    }
    // The SMS invitation text.
    static std::string invitationText() { return CallFallbacks::invitationText(); }

private:
    // Runs fn on the main loop after the delay, unless the delegate is gone
    // or the call was cancelled first.
    std::shared_ptr<Timer> afterDelay(double seconds, std::function<void()> fn);
    std::shared_ptr<ParlavoxApi> makeRequest(const char* accountKey,
                                             std::function<void(ParlavoxApi&, const Value&)> action);
    void installCallCenterHandler();
    // A user is signed in with every key the account needs.
    static bool hasWholeAccount();
    void outOfTimeToCall();
    void sendClientStartupinfoDidReceive(ParlavoxApi& request, const Value& obj);
    app_config_t& sipConfig();

    // Anything that runs later watches this.
    LifetimeGuard lifeGuard_;

    // The softphone record the SIP bridge fills; it logs bad settings.
    std::unique_ptr<SipAppDelegate> softphoneRecord_;
    std::shared_ptr<UIWindow> window_;
    std::shared_ptr<UITabBarController> tabBarController_;
    // Before the engine, which points at it.
    MicroblogTokenStore microblogTokens_;
    std::shared_ptr<OAuthEngine> oAuthEngine_;
    std::unique_ptr<CTCallCenter> callCenter_;
    std::shared_ptr<CallViewController> callViewController_;
    bool isConnected_ = false;
    // A dial is under way in the stack: what it reports meanwhile is its answer.
    bool dialling_ = false;
    bool isIpod_ = false;
    int sipAccId_ = -1;
    std::shared_ptr<PVDatabase> appDb_;
    // Made at launch.
    std::unique_ptr<ChatConnection> chat_;
    Dictionary allPhoneNumberAndAbId_;
    bool launchDefault_ = false;
    std::shared_ptr<Reachability> hostReach_;
    std::optional<std::string> appVersion_;
    std::optional<std::string> softphoneVersion_;
    CommunityAccount communityAccount_{window_, appDb_};
    CallFallbacks callFallbacks_{window_, [this] { dismissCallScreen(false); }};
    MissedCallTab missedCallTab_{tabBarController_};

    NotificationCenter::Token callStateObserver_;
    NotificationCenter::Token regStateObserver_;
    NotificationCenter::Token reachabilityObserver_;
    // The in-call screen comes over whatever is shown.
    OverlayPresenter callScreenPresenter_;
    std::function<void(int)> exitHandler_;
};

}  // namespace pv
