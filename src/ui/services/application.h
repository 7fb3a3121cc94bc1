// The shared application object: its delegate and windows, the status bar,
// the icon badge, the idle timer, URL opening, remote-notification
// registration and the lifecycle events that the platform (here: the front
// end, or a test) delivers to the delegate.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/memory_warning.h"
#include "core/value.h"
#include "ui/services/screen.h"

namespace pv {

class UIApplication;
class UIWindow;
namespace push {
class RemoteNotificationService;
}

inline constexpr const char* UIApplicationDidFinishLaunchingNotification = "UIApplicationDidFinishLaunchingNotification";
inline constexpr const char* UIApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* UIApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
inline constexpr const char* UIApplicationDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* UIApplicationWillEnterForegroundNotification = "UIApplicationWillEnterForegroundNotification";
inline constexpr const char* UIApplicationWillTerminateNotification = "UIApplicationWillTerminateNotification";
// The platform core posts it with every memory warning.
inline constexpr const char* UIApplicationDidReceiveMemoryWarningNotification = kDidReceiveMemoryWarningNotification;

enum UIRemoteNotificationType : unsigned {
    UIRemoteNotificationTypeNone = 0,
    UIRemoteNotificationTypeBadge = 1,
    UIRemoteNotificationTypeSound = 2,
    UIRemoteNotificationTypeAlert = 4,
};

enum class UIStatusBarStyle { Default = 0, BlackTranslucent = 1, BlackOpaque = 2 };
enum class UIApplicationState { Active = 0, Inactive, Background };

// Interface orientations (the platform's values).
enum UIInterfaceOrientation : int {
    UIInterfaceOrientationPortrait = 1,
    UIInterfaceOrientationPortraitUpsideDown = 2,
    UIInterfaceOrientationLandscapeRight = 3,
    UIInterfaceOrientationLandscapeLeft = 4,
};

class UIApplicationDelegate {
public:
    virtual ~UIApplicationDelegate() = default;
    virtual bool didFinishLaunchingWithOptions(UIApplication&, const Value& /*options*/) { return true; }
    virtual void applicationDidBecomeActive(UIApplication&) {}
    virtual void applicationWillResignActive(UIApplication&) {}
    virtual void applicationDidEnterBackground(UIApplication&) {}
    virtual void applicationWillEnterForeground(UIApplication&) {}
    virtual void applicationWillTerminate(UIApplication&) {}
    virtual void applicationDidReceiveMemoryWarning(UIApplication&) {}
    virtual void didRegisterForRemoteNotificationsWithDeviceToken(UIApplication&, const Data& /*token*/) {}
    virtual void didFailToRegisterForRemoteNotificationsWithError(UIApplication&, const Error&) {}
    virtual void didReceiveRemoteNotification(UIApplication&, const Value& /*userInfo*/) {}
};

class UIApplication {
public:
    static UIApplication& sharedApplication();

    UIApplicationDelegate* delegate() const { return delegate_; }
    void setDelegate(UIApplicationDelegate* d) { delegate_ = d; }

    // Windows, in creation order; the key window receives input.
    const std::vector<UIWindow*>& windows() const { return windows_; }
    UIWindow* keyWindow() const { return keyWindow_; }

    int applicationIconBadgeNumber() const { return badge_; }
    void setApplicationIconBadgeNumber(int n) { badge_ = n; }
    bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
    void setIdleTimerDisabled(bool d) { idleTimerDisabled_ = d; }
    bool isNetworkActivityIndicatorVisible() const { return networkActivity_; }
    void setNetworkActivityIndicatorVisible(bool v);
    UIStatusBarStyle statusBarStyle() const { return statusBarStyle_; }
    void setStatusBarStyle(UIStatusBarStyle s, bool animated = false);
    bool isStatusBarHidden() const { return statusBarHidden_; }
    void setStatusBarHidden(bool h);
    UIInterfaceOrientation statusBarOrientation() const { return statusBarOrientation_; }
    void setStatusBarOrientation(UIInterfaceOrientation o) { statusBarOrientation_ = o; }
    UIApplicationState applicationState() const { return state_; }

    // URL opening (tel:, mailto:, sms:, http(s):, maps). Opened URLs are kept
    // in order; a handler installed by the front end performs them.
    bool canOpenURL(const std::string& url) const;
    bool openURL(const std::string& url);
    const std::vector<std::string>& openedURLs() const { return openedURLs_; }
    void setURLHandler(std::function<bool(const std::string&)> handler) { urlHandler_ = std::move(handler); }

    // Remote notifications: the registration is recorded and, when the
    // platform has a notification service, made there; the answer arrives
    // later through didRegister / didFail below, and payloads through
    // didReceiveRemoteNotification, all on the main loop.
    void registerForRemoteNotificationTypes(unsigned types);
    void setRemoteNotificationService(std::shared_ptr<push::RemoteNotificationService> service);
    unsigned enabledRemoteNotificationTypes() const { return remoteTypes_; }
    bool hasRegisteredForRemoteNotifications() const { return remoteRegistered_; }

    // The platform's side: lifecycle and remote-notification events, each
    // delivered to the delegate on the main thread and announced by its
    // notification.
    bool launch(const Value& options = {});
    void becomeActive();
    void resignActive();
    void enterBackground();
    void enterForeground();
    void terminate();
    // Delegate first, then the process-wide warning (its handlers, then its
    // notification, which the screens observe).
    void receiveMemoryWarning();
    void deliverDeviceToken(const Data& token);
    void failRemoteNotificationRegistration(const Error& error);
    void deliverRemoteNotification(const Value& userInfo);

    // The user's touches and keys, counted as the window's input takes them:
    // what the program asks of the user once they have done something more
    // is told apart from what it asked before. Never goes back.
    void noteUserInput() { ++userInputs_; }
    std::uint64_t userInputCount() const { return userInputs_; }

    // Window bookkeeping (windows call these).
    void addWindow(UIWindow* w);
    void removeWindow(UIWindow* w);
    void setKeyWindow(UIWindow* w);

    // Back to the state of a fresh process (tests).
    void reset();

private:
    UIApplication() = default;
    void onMain(std::function<void()> fn);

    UIApplicationDelegate* delegate_ = nullptr;
    std::vector<UIWindow*> windows_;
    UIWindow* keyWindow_ = nullptr;
    int badge_ = 0;
    bool idleTimerDisabled_ = false;
    bool networkActivity_ = false;
    UIStatusBarStyle statusBarStyle_ = UIStatusBarStyle::Default;
    bool statusBarHidden_ = false;
    UIInterfaceOrientation statusBarOrientation_ = UIInterfaceOrientationPortrait;
    UIApplicationState state_ = UIApplicationState::Inactive;
    std::vector<std::string> openedURLs_;
    std::function<bool(const std::string&)> urlHandler_;
    unsigned remoteTypes_ = 0;
    bool remoteRegistered_ = false;
    std::shared_ptr<push::RemoteNotificationService> remoteNotifications_;
    std::uint64_t userInputs_ = 0;
};

// Runs the application: sets the delegate, launches, and runs the main
// loop until it is stopped. Returns the process's exit status.
int UIApplicationMain(int argc, char** argv, UIApplicationDelegate* delegate);

// The platform's description of bytes: "<0a1b2c3d 4e5f...>", groups of four.
std::string dataDescription(const Data& bytes);

}  // namespace pv
