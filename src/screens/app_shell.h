// What the tab screens and the microblog screens ask of the application
// delegate, which every screen reaches through the shared application
// object. The application shell implements it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "microblog/microblog_app_delegate.h"
#include "ui/controllers/tab_bar_controller.h"
#include "ui/services/application.h"
#include "ui/views/window.h"
#include "screens/phone_call_delegate.h"

namespace pv {

class OAuthEngine;
class PVDatabase;

inline constexpr const char* PN_UNBOUND_BUDDY_LIST_REFRESH = "PN_UNBOUND_BUDDY_LIST_REFRESH";
inline constexpr const char* PN_UNBOUND_BUDDY_REFRESH_SETTING = "PN_UNBOUND_BUDDY_REFRESH_SETTING";
inline constexpr const char* PN_UNBOUND_BUDDY_LIST_POPTOROOT = "PN_UNBOUND_BUDDY_LIST_POPTOROOT";
inline constexpr const char* PN_EVENT_TYPE = "PN_EVENT_TYPE";

// The microblog screens see it as their MicroblogAppDelegate (engine and tab bar).
class AppShell : public UIApplicationDelegate, public PhoneCallDelegate, public MicroblogAppDelegate {
public:
    virtual UIWindow* window() const = 0;
    virtual const std::shared_ptr<UITabBarController>& tabBarController() const = 0;
    // The tab bar, built anew and kept.
    std::shared_ptr<UITabBarController> getMainFrameViewController() override = 0;
    // A new sign-up root: the first sign-up screen inside a navigation
    // controller. The tab bar it replaces is no longer kept.
    virtual UIViewControllerPtr getRequestCodeViewController() = 0;
    virtual const std::shared_ptr<PVDatabase>& appDb() const = 0;

    // A new microblog engine, kept in place of the one before.
    virtual std::shared_ptr<OAuthEngine> initOAuthEngine() = 0;
    const std::shared_ptr<OAuthEngine>& oAuthEngine() const override = 0;
    // The line registered and the chat connected again for the account
    // signed in, as on the way back to the foreground; nothing while in the
    // background, whose end brings them.
    virtual void connectSignedInAccount() = 0;
    virtual void unboundCommAccount() = 0;
    virtual void removeCommunityLocalData() = 0;

    // Whether a friend shows as online.
    virtual bool getOnlineStatus(int serviceId, bool isSupportPush) = 0;
    virtual void goOnline(bool push) = 0;
    // Normalised phone number -> address-book record id; the contacts tab fills it.
    virtual Dictionary& allPhoneNumberAndAbId() = 0;
    virtual std::string normalizePhoneNumber(const std::string& number) const = 0;
};

// The application's delegate as the shell; nullptr before launch.
inline AppShell* appShell() { return dynamic_cast<AppShell*>(UIApplication::sharedApplication().delegate()); }

// A screen that starts calls: its phone-call delegate is the shell, looked
// up when a call starts, unless another was set (a test's recorder).
class PhoneCallDelegateHolder {
public:
    PhoneCallDelegate* phoneCallDelegate() const { return phoneCallDelegate_ ? phoneCallDelegate_ : appShell(); }
    // nullptr: the shell again.
    void setPhoneCallDelegate(PhoneCallDelegate* d) { phoneCallDelegate_ = d; }

private:
    PhoneCallDelegate* phoneCallDelegate_ = nullptr;
};

}  // namespace pv
