// Start-up, the choice between the sign-up screens and the tab bar, the
// background teardown and the foreground rebuild.
#include "app/kv_parlavox_app_delegate.h"

#include "account/parlavox_api.h"
#include "app/call_log_view_controller.h"
#include "app/call_view_controller.h"
#include "app/chat_settings.h"
#include "app/notice.h"
#include "app/phone_view_controller.h"
#include "app/request_code_view_controller.h"
#include "chat/client/chtclt.h"
#include "db/account_data.h"
#include "db/init_database.h"
#include "core/log.h"
#include "platform/services/user_defaults.h"
#include "ui/controllers/navigation_controller.h"
#include "platform/services/bundle.h"
#include "ui/services/screen.h"
#include "ui/views/animation.h"
#include "voip/sip_app_delegate.h"
#include "screens/buddy_list_view_controller.h"
#include "screens/contact_list_view_controller.h"
#include "screens/setting_view_controller.h"

namespace pv {

namespace {

constexpr const char* kIncompleteAccount = "账号信息不完整，请重新注册.";

// Each tab except the phone tab gets its own new navigation controller around its screen.
std::shared_ptr<UINavigationController> inNavigation(const UIViewControllerPtr& screen) {
    return std::make_shared<UINavigationController>(screen);
}

}  // namespace

// Registers the owned softphone record as the SIP bridge's delegate, so the stack fills it from
// construction on.
KVParlavoxAppDelegate::KVParlavoxAppDelegate() : softphoneRecord_(std::make_unique<SipAppDelegate>()) {
    setSipAppDelegate(softphoneRecord_.get());
}

KVParlavoxAppDelegate::~KVParlavoxAppDelegate() {
    // The call event handler is cleared so the call center stops calling into a delegate being
    // destroyed; the bridge is unregistered only if it still points at this record, which leaves
    // any later registration untouched.
    if (callCenter_) callCenter_->setCallEventHandler(nullptr);
    if (sipAppDelegate() == softphoneRecord_.get()) setSipAppDelegate(nullptr);
}

app_config_t& KVParlavoxAppDelegate::sipConfig() { return *softphoneRecord_->pjsipConfig(); }

KVParlavoxAppDelegate* KVParlavoxAppDelegate::shared() {
    return dynamic_cast<KVParlavoxAppDelegate*>(UIApplication::sharedApplication().delegate());
}

// The timer fires once on the main loop; the captured watch skips fn if the delegate has been
// destroyed by then.
std::shared_ptr<Timer> KVParlavoxAppDelegate::afterDelay(double seconds, std::function<void()> fn) {
    const LifetimeGuard::Watch alive = lifeGuard_.watch();
    return Timer::scheduled(RunLoop::main(), std::chrono::duration_cast<Timer::Duration>(std::chrono::duration<double>(seconds)),
                            false, [alive, fn = std::move(fn)](Timer&) {
                                if (!alive.expired()) fn();
                            });
}

bool KVParlavoxAppDelegate::didFinishLaunchingWithOptions(UIApplication& application, const Value&) {
    // The main interface file's window.
    window_ = makeView<UIWindow>(UIScreen::mainScreen().bounds());

    // Made before initAppUI, which may call connectChtsvr through it. Its reconnect action is that
    // same login, and a bound-accounts message starts the community account check.
    chat_ = std::make_unique<ChatConnection>(
        chtcltConfiguration(),
        ChatConnection::Actions{[this] { connectChtsvr(); }, [this] { checkBoundAccountsChange(); }});
    chat_->observeConnectFailures();
    application.registerForRemoteNotificationTypes(UIRemoteNotificationTypeBadge | UIRemoteNotificationTypeSound |
                                                   UIRemoteNotificationTypeAlert);
    // Opened before initAppUI, which clears account data in it; communityAccount_ holds a
    // reference to appDb_, so it sees this connection.
    initDB();
    allPhoneNumberAndAbId_.clear();
    // Read before initAppUI, so the first chat login already knows whether friend presence is
    // pushed.
    chat_->setPushFriendPresence(UserDefaults::standard().boolForKey("isPushFriendPresence"));
    initAppUI();
    installCallCenterHandler();
    const Value version = NSBundle::mainBundle().objectForInfoDictionaryKey("CFBundleVersion");
    // appVersion_ stays empty when the bundle key is missing or is not a string.
    if (version.isString()) appVersion_ = version.string();
    softphoneVersion_ = kSoftphoneVersion;
    return true;
}

void KVParlavoxAppDelegate::initDB() { appDb_ = InitDatabase::openApplicationDatabase(); }

bool KVParlavoxAppDelegate::hasWholeAccount() { return ParlavoxApi::missingAccountKeys().empty(); }

void KVParlavoxAppDelegate::initAppUI() {
    // An account lacking a key would be refused at every start, unexplained.
    const ParlavoxApi::StoredAccount stored = ParlavoxApi::checkStoredAccount();
    // Only a whole account gets the tab bar, the softphone registration and the chat login; an
    // incomplete account and no account both take the sign-up path.
    if (stored == ParlavoxApi::StoredAccount::Whole) {
        window_->setRootViewController(getMainFrameViewController());
        registerSoftphone();
        connectChtsvr();
    } else {
        // What an earlier account left (keys, friends, calls) must not pass to the next one.
        removeAccountData(appDb_, AccountKind::SignedIn);
        window_->setRootViewController(getRequestCodeViewController());
    }
    window_->makeKeyAndVisible();
    // The notice comes after makeKeyAndVisible, so it appears over the sign-up screens already on
    // show.
    if (stored == ParlavoxApi::StoredAccount::Incomplete) showNotice(kIncompleteAccount);
}

std::shared_ptr<UITabBarController> KVParlavoxAppDelegate::getMainFrameViewController() {
    auto callLog = std::make_shared<CallLogViewController>();
    auto phone = std::make_shared<PhoneViewController>();
    auto contacts = std::make_shared<ContactListViewController>();
    auto buddies = std::make_shared<BuddyListViewController>();
    auto settings = std::make_shared<SettingViewController>();

    tabBarController_ = std::make_shared<UITabBarController>();
    // missedCallTab_ holds a reference to the tabBarController_ field, so it sees this new
    // controller; it also acts as the tab bar's delegate.
    tabBarController_->setDelegate(&missedCallTab_);
    tabBarController_->setViewControllers({inNavigation(callLog), phone, inNavigation(contacts), inNavigation(buddies),
                                           inNavigation(settings)});
    // Index 2 is the contacts tab, counting the call log as 0 and the phone as 1.
    tabBarController_->setSelectedIndex(2);
    return tabBarController_;
}

UIViewControllerPtr KVParlavoxAppDelegate::getRequestCodeViewController() {
    // The sign-up screens replace the tab bar: the screens of the account
    // signed out go with it, and the next sign-up builds them anew.
    tabBarController_.reset();
    auto navigation = std::make_shared<UINavigationController>();
    navigation->pushViewController(std::make_shared<RequestCodeViewController>(), true);
    return navigation;
}

void KVParlavoxAppDelegate::applicationDidEnterBackground(UIApplication& application) {
    log::info("applicationDidEnterBackground...........");
    // A talking call keeps chat, softphone and the call screen alive in the background; otherwise
    // everything is torn down as at termination.
    if (!callViewController_ || !callViewController_->isCallTalking()) applicationWillTerminate(application);
}

void KVParlavoxAppDelegate::applicationWillTerminate(UIApplication&) {
    // Observation stops before disconnecting, so nothing is retried 30 s later until
    // connectSignedInAccount observes again.
    if (chat_) chat_->stopObservingConnectFailures();
    disConnectChtsvr();
    if (callViewController_) {
        // A busy call is hung up before the in-call screen is released.
        if (callViewController_->isCallBusy()) callViewController_->endCallUpInside(nullptr);
        callViewController_.reset();
    }
    if (hostReach_) hostReach_->stopNotifier();
    reachabilityObserver_.reset();
    sipCleanup();
}

void KVParlavoxAppDelegate::applicationWillEnterForeground(UIApplication&) {
    log::info("applicationWillEnterForeground...........");
    connectSignedInAccount();
}

void KVParlavoxAppDelegate::connectSignedInAccount() {
    if (UIApplication::sharedApplication().applicationState() == UIApplicationState::Background) return;
    if (hasWholeAccount() && chat_ && !chat_->client()->isOpen()) {
        // Exactly one observation stands afterwards.
        chat_->observeConnectFailures();
        connectChtsvr();
    }
    // The softphone is registered whenever the line is not connected, whatever the account check
    // above found.
    if (!isConnected_) registerSoftphone();
}

void KVParlavoxAppDelegate::logoutKVApp() {
    applicationWillTerminate(UIApplication::sharedApplication());
    exitApplication();
}

void KVParlavoxAppDelegate::exitApplication() {
    // The exit animation flips the window and shrinks it over 0.5 s. Only its did-stop callback
    // ends the process, and only if the delegate is still alive and the ID matches.
    const LifetimeGuard::Watch alive = lifeGuard_.watch();
    UIViewAnimation::beginAnimations("exitApplication");
    UIViewAnimation::setAnimationDuration(0.5);
    UIViewAnimation::setAnimationTransition(UIViewAnimationTransition::FlipFromRight, window_.get(), true);
    UIViewAnimation::setAnimationDidStop([this, alive](const std::string& animationID, bool) {
        if (alive.expired() || animationID != "exitApplication") return;
        if (exitHandler_)
            exitHandler_(0);
        else
            RunLoop::main().stop();  // main returns 0 and the process ends
    });
    // The origin is kept and only the size goes to zero; the change falls inside the animation
    // block, so it is animated.
    CGRect bounds = window_->bounds();
    bounds.size = {0, 0};
    window_->setBounds(bounds);
    UIViewAnimation::commitAnimations();
}

}  // namespace pv
