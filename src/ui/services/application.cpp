/*
 * Keeps one process-wide application object. Setters for the status bar style and visibility, the
 * network indicator and the key window store the value and request a screen update, while the
 * lifecycle and remote-notification entry points run the delegate's callback and post the matching
 * notification inside onMain. URL opening checks the scheme against a fixed list before handing
 * the URL to the installed handler.
 */
#include "ui/services/application.h"

#include <algorithm>

#include "core/memory_warning.h"
#include "core/notification_center.h"
#include "core/run_loop.h"
#include "platform/services/network_activity_indicator.h"
#include "platform/services/push/remote_notification_service.h"
#include "ui/views/screen_updates.h"

namespace pv {

// Created on first use and never destroyed; the network activity display is hooked up only once,
// at creation.
UIApplication& UIApplication::sharedApplication() {
    static UIApplication* app = [] {
        auto* a = new UIApplication;
        // The status bar shows the network activity the HTTP client reports.
        NetworkActivityIndicator::setDisplay([a](bool visible) { a->setNetworkActivityIndicatorVisible(visible); });
        return a;
    }();
    return *app;
}

void UIApplication::setStatusBarStyle(UIStatusBarStyle s, bool) {
    statusBarStyle_ = s;
    screenNeedsUpdate();
}

void UIApplication::setStatusBarHidden(bool h) {
    statusBarHidden_ = h;
    screenNeedsUpdate();
}

void UIApplication::setNetworkActivityIndicatorVisible(bool v) {
    networkActivity_ = v;
    screenNeedsUpdate();
}

void UIApplication::setKeyWindow(UIWindow* w) {
    keyWindow_ = w;
    screenNeedsUpdate();
}

// The scheme is everything before the first colon, lowercased: "TEL:123" passes as tel, while ":x"
// and a string with no colon fail.
bool UIApplication::canOpenURL(const std::string& url) const {
    auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    std::string scheme = url.substr(0, colon);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), ::tolower);
    static const char* known[] = {"tel", "mailto", "sms", "http", "https", "maps", "facetime"};
    for (const char* k : known)
        if (scheme == k) return true;
    return false;
}

bool UIApplication::openURL(const std::string& url) {
    if (!canOpenURL(url)) return false;
    // The URL is recorded before the handler runs, so a failed open is still listed; with no
    // handler the open counts as done.
    openedURLs_.push_back(url);
    return urlHandler_ ? urlHandler_(url) : true;
}

void UIApplication::registerForRemoteNotificationTypes(unsigned types) {
    // The types and the registered flag are kept even when there is no service to register with.
    remoteTypes_ = types;
    remoteRegistered_ = true;
    if (!remoteNotifications_) return;
    remoteNotifications_->registerDevice({
        [this](const Data& token) { deliverDeviceToken(token); },
        [this](const Error& error) { failRemoteNotificationRegistration(error); },
        [this](const Value& payload) { deliverRemoteNotification(payload); },
    });
}

void UIApplication::setRemoteNotificationService(std::shared_ptr<push::RemoteNotificationService> service) {
    remoteNotifications_ = std::move(service);
}

void UIApplication::onMain(std::function<void()> fn) { performOnMainThread(std::move(fn), true); }

// Launch leaves the application Inactive through the delegate and notification, then becomes
// active; without a delegate the result stays true.
bool UIApplication::launch(const Value& options) {
    bool result = true;
    onMain([&] {
        state_ = UIApplicationState::Inactive;
        if (delegate_) result = delegate_->didFinishLaunchingWithOptions(*this, options);
        NotificationCenter::defaultCenter().post(UIApplicationDidFinishLaunchingNotification, this);
    });
    becomeActive();
    return result;
}

void UIApplication::becomeActive() {
    onMain([&] {
        state_ = UIApplicationState::Active;
        if (delegate_) delegate_->applicationDidBecomeActive(*this);
        NotificationCenter::defaultCenter().post(UIApplicationDidBecomeActiveNotification, this);
    });
}

void UIApplication::resignActive() {
    onMain([&] {
        state_ = UIApplicationState::Inactive;
        if (delegate_) delegate_->applicationWillResignActive(*this);
        NotificationCenter::defaultCenter().post(UIApplicationWillResignActiveNotification, this);
    });
}

void UIApplication::enterBackground() {
    // From Active it resigns first, so observers see resign before background; from Inactive it
    // goes straight to Background.
    if (state_ == UIApplicationState::Active) resignActive();
    onMain([&] {
        state_ = UIApplicationState::Background;
        if (delegate_) delegate_->applicationDidEnterBackground(*this);
        NotificationCenter::defaultCenter().post(UIApplicationDidEnterBackgroundNotification, this);
    });
}

void UIApplication::enterForeground() {
    onMain([&] {
        state_ = UIApplicationState::Inactive;
        if (delegate_) delegate_->applicationWillEnterForeground(*this);
        NotificationCenter::defaultCenter().post(UIApplicationWillEnterForegroundNotification, this);
    });
    becomeActive();
}

// Terminating leaves applicationState as it was.
void UIApplication::terminate() {
    onMain([&] {
        if (delegate_) delegate_->applicationWillTerminate(*this);
        NotificationCenter::defaultCenter().post(UIApplicationWillTerminateNotification, this);
    });
}

// The delegate hears first, then the process-wide warning runs inside the same block.
void UIApplication::receiveMemoryWarning() {
    onMain([&] {
        if (delegate_) delegate_->applicationDidReceiveMemoryWarning(*this);
        // The process-wide warning: caches let go, then the notification
        // reaches the screens.
        postMemoryWarning();
    });
}

void UIApplication::deliverDeviceToken(const Data& token) {
    onMain([&] {
        if (delegate_) delegate_->didRegisterForRemoteNotificationsWithDeviceToken(*this, token);
    });
}

void UIApplication::failRemoteNotificationRegistration(const Error& error) {
    onMain([&] {
        if (delegate_) delegate_->didFailToRegisterForRemoteNotificationsWithError(*this, error);
    });
}

void UIApplication::deliverRemoteNotification(const Value& userInfo) {
    onMain([&] {
        if (delegate_) delegate_->didReceiveRemoteNotification(*this, userInfo);
    });
}

void UIApplication::addWindow(UIWindow* w) { windows_.push_back(w); }

// Every entry equal to the pointer is removed, and the key window is cleared without a screen
// update.
void UIApplication::removeWindow(UIWindow* w) {
    windows_.erase(std::remove(windows_.begin(), windows_.end(), w), windows_.end());
    if (keyWindow_ == w) keyWindow_ = nullptr;
}

// The window list and the user-input count survive a reset, as does the network-activity display
// hookup.
void UIApplication::reset() {
    delegate_ = nullptr;
    keyWindow_ = nullptr;
    badge_ = 0;
    idleTimerDisabled_ = false;
    networkActivity_ = false;
    statusBarStyle_ = UIStatusBarStyle::Default;
    statusBarHidden_ = false;
    statusBarOrientation_ = UIInterfaceOrientationPortrait;
    state_ = UIApplicationState::Inactive;
    openedURLs_.clear();
    urlHandler_ = nullptr;
    remoteTypes_ = 0;
    remoteRegistered_ = false;
    remoteNotifications_.reset();
}

int UIApplicationMain(int, char**, UIApplicationDelegate* delegate) {
    UIApplication& app = UIApplication::sharedApplication();
    app.setDelegate(delegate);
    // Launch runs before the main loop, and the process status is 0 once the loop returns.
    app.launch();
    RunLoop::main().run();
    return 0;
}

// Two hex digits per byte, with a space before each group of four after the first: bytes 0a 1b 2c
// 3d 4e give "<0a1b2c3d 4e>", no bytes give "<>".
std::string dataDescription(const Data& bytes) {
    static const char* hex = "0123456789abcdef";
    std::string out = "<";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i && i % 4 == 0) out += ' ';
        out += hex[bytes[i] >> 4];
        out += hex[bytes[i] & 15];
    }
    return out + ">";
}

}  // namespace pv
