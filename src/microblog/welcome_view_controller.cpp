/*
 * Builds the welcome screen in code and sends the user from its one button to the sign-in screen.
 * Once the engine from the app delegate reports itself authorized, it gives the window to the main
 * frame controller. loadView creates the button and viewDidLoad tags it. loginBySina reads that
 * tag, stores it under kWeiboTypeKey in user defaults, then presents the sign-in controller with
 * this object as its delegate. On success the engine that signed in becomes the current one;
 * failure and cancel only log.
 */
#include "microblog/welcome_view_controller.h"

#include <stdexcept>

#include "core/log.h"
#include "platform/services/user_defaults.h"
#include "ui/views/window.h"

namespace pv {

// appDelegate_ may be null, so engine() and viewDidAppear check it before use.
WelcomeViewController::WelcomeViewController() : appDelegate_(microblogAppDelegate()) {}

std::shared_ptr<OAuthEngine> WelcomeViewController::engine() const {
    return appDelegate_ ? appDelegate_->oAuthEngine() : nullptr;
}

void WelcomeViewController::loadView() {
    auto root = std::make_shared<UIView>(CGRect{0, 0, 320, 460});
    root->setBackgroundColor(UIColor::whiteColor());
    btnSina_ = UIButton::buttonWithType(UIButtonType::RoundedRect);
    btnSina_->setFrame(CGRect{60, 300, 200, 44});
    btnSina_->setTitle("新浪微博帐号登录", UIControlStateNormal);
    btnSina_->addTarget(UIControlEventTouchUpInside,
                        [this](UIControl& sender, UIEvent*) { loginBySina(static_cast<UIButton&>(sender)); });
    copyrightText_ = std::make_shared<UILabel>(CGRect{0, 420, 320, 20});
    copyrightText_->setText("Parlavox");
    copyrightText_->setTextAlignment(UITextAlignment::Center);
    root->addSubview(btnSina_);
    root->addSubview(copyrightText_);
    setView(root);
}

// loginBySina reads this tag; a button left without it makes loginBySina throw.
void WelcomeViewController::viewDidLoad() { btnSina_->setStringTag("sina"); }

void WelcomeViewController::viewWillAppear(bool) {
    auto e = engine();
    // An authorized user gets a hidden view, so the welcome screen is not drawn before
    // viewDidAppear hands the window over.
    if (e && e->isAuthorized()) view()->setHidden(true);
}

void WelcomeViewController::viewDidAppear(bool) {
    auto e = engine();
    // Any missing piece leaves the welcome screen in place.
    if (!e || !e->isAuthorized() || !appDelegate_) return;
    UIWindow* window = view()->window();
    if (!window) return;
    // The window's root becomes the main frame controller, so this controller is no longer on
    // screen.
    window->setRootViewController(appDelegate_->getMainFrameViewController());
    window->makeKeyAndVisible();
}

void WelcomeViewController::loginBySina(UIButton& button) {
    const std::string type = button.stringTag();
    // An empty tag is a programming error, not a user error, so it throws instead of returning.
    if (type.empty()) throw std::logic_error("登录按钮tag不能为空，必须set如：sina、renren等微博类型");
    UserDefaults::standard().setObject(kWeiboTypeKey, type);
    log::info("login weibo type  ===  " + type);
    // The chosen type is written out before the sign-in screen comes up.
    UserDefaults::standard().synchronize();
    // When no controller comes back, nothing is presented and the button simply does nothing.
    if (auto controller = OAuthController::controllerToEnterCredentialsWithEngine(engine(), this))
        presentModalViewController(controller, false);
}

void WelcomeViewController::OAuthControllerAuthenticatedWithUsername(OAuthController& controller,
                                                                     const std::optional<std::string>& username) {
    log::info("Authenicated for " + username.value_or(""));
    const auto& token = controller.engine()->accessToken();
    // The token's secret stays out of the log.
    log::info("Authenicated for oAuthEngine \n username = " + controller.engine()->username().value_or("") +
              "  \n accessToken.key = " + (token ? token->key().value_or("") : std::string()) + " \n");
    // Makes the engine that signed in the process-wide current one through OAuthEngine's static
    // setter.
    OAuthEngine::setCurrentOAuthEngine(controller.engine());
}

// The sign-in screen closes itself; the welcome screen stays for another try.
void WelcomeViewController::OAuthControllerFailed(OAuthController&) { log::info("Authentication Failed!"); }

void WelcomeViewController::OAuthControllerCanceled(OAuthController&) { log::info("Authentication Canceled."); }

}  // namespace pv
