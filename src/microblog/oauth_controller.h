// The modal screen on which the user signs in to the microblog service: the
// service's authorize page in a web view under a bar with Cancel, a waiting
// panel over page loads, a refusal recognised from the page's form, and the
// six-digit PIN found in the page text or on the pasteboard, which the
// engine exchanges for the access token before the delegate is told and the
// screen closes. A sign-in that cannot go on (no page, a page that would go
// in clear or that failed to load) tells the user why and closes as a
// refusal does.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "http_ui/web_view.h"
#include "microblog/oauth_engine.h"
#include "core/notification_center.h"
#include "ui/controllers/navigation_bar.h"
#include "ui/controllers/toolbar.h"
#include "ui/controllers/view_controller.h"
#include "ui/views/label.h"

namespace pv {

class OAuthController;

class OAuthControllerDelegate {
public:
    virtual ~OAuthControllerDelegate() = default;
    // The PIN was found and the access-token exchange has run (whatever its outcome).
    virtual void OAuthControllerAuthenticatedWithUsername(OAuthController&, const std::optional<std::string>&) {}
    // The user refused access on the service's page.
    virtual void OAuthControllerFailed(OAuthController&) {}
    virtual void OAuthControllerCanceled(OAuthController&) {}
};

// True when every byte is an ASCII digit (the empty text too).
bool oauth_isNumeric(std::string_view text);

class OAuthController : public UIViewController, public UIWebViewDelegate {
public:
    // None when the engine is signed in already (which may read the kept sign-in).
    static std::shared_ptr<OAuthController> controllerToEnterCredentialsWithEngine(
        std::shared_ptr<OAuthEngine> engine, OAuthControllerDelegate* delegate,
        UIInterfaceOrientation orientation = UIInterfaceOrientationPortrait);
    static bool credentialEntryRequiredWithEngine(OAuthEngine& engine) { return !engine.isAuthorized(); }

    // Fetches the request token first when the engine has no consumer yet.
    OAuthController(std::shared_ptr<OAuthEngine> engine, UIInterfaceOrientation orientation);
    ~OAuthController() override;
    std::string className() const override { return "OAuthController"; }

    const std::shared_ptr<OAuthEngine>& engine() const { return engine_; }
    OAuthControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(OAuthControllerDelegate* d) { delegate_ = d; }
    UIInterfaceOrientation orientation() const { return orientation_; }
    void setOrientation(UIInterfaceOrientation o) { orientation_ = o; }
    const std::shared_ptr<UINavigationBar>& navigationBar() const { return navBar_; }
    const std::shared_ptr<UIWebView>& webView() const { return webView_; }
    const std::shared_ptr<UIView>& blockerView() const { return blockerView_; }

    void loadView() override;
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation) override { return true; }
    void didRotateFromInterfaceOrientation(UIInterfaceOrientation from) override;

    bool webViewShouldStartLoadWithRequest(UIWebView&, const NSURLRequest&, UIWebViewNavigationType) override;
    void webViewDidStartLoad(UIWebView&) override;
    void webViewDidFinishLoad(UIWebView&) override;
    void webViewDidFailLoadWithError(UIWebView&, const Error& error) override;

    // The first run of exactly six digits followed by something else.
    static std::optional<std::string> locateAuthPinInWebView(const UIWebView& webView);
    static std::optional<std::string> locateAuthPinInText(std::string_view text);
    void pasteboardChanged(const Notification& notification);
    void gotPin(const std::string& pin);
    void denied();
    void cancel();
    // No page to sign in on, one that would go in clear, or one that failed.
    void signInFailed(const std::string& why, const std::string& userMessage);

    const std::shared_ptr<UIToolbar>& pinCopyPromptBar();
    void showPinCopyPrompt();

private:
    void dismissAfter(double seconds);
    void layoutForOrientation();

    std::shared_ptr<OAuthEngine> engine_;
    std::shared_ptr<UIWebView> webView_;
    std::shared_ptr<UINavigationBar> navBar_;
    OAuthControllerDelegate* delegate_ = nullptr;
    std::shared_ptr<UIView> blockerView_;
    UIInterfaceOrientation orientation_;
    bool loading_ = false;
    bool firstLoad_ = true;
    std::shared_ptr<UIToolbar> pinCopyPromptBar_;
    NotificationCenter::Token pasteboardObserver_;
    std::vector<std::shared_ptr<Timer>> pendingDismissals_;
};

}  // namespace pv
