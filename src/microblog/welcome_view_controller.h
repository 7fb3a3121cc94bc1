// A start screen with a button that signs the user in to the microblog
// service and, once signed in, hands the window to the application's tab
// bar. Nothing in the application shows it.
#pragma once

#include <memory>

#include "microblog/microblog_app_delegate.h"
#include "microblog/oauth_controller.h"
#include "ui/views/button.h"
#include "ui/views/label.h"

namespace pv {

class WelcomeViewController : public UIViewController, public OAuthControllerDelegate {
public:
    static constexpr const char* kWeiboTypeKey = "Weibo_Type";

    WelcomeViewController();
    std::string className() const override { return "WelcomeViewController"; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation o) override {
        return o == UIInterfaceOrientationPortrait;
    }

    // The button: its microblog type is remembered and the sign-in screen shown.
    void loginBySina(UIButton& button);

    void OAuthControllerAuthenticatedWithUsername(OAuthController&, const std::optional<std::string>&) override;
    void OAuthControllerFailed(OAuthController&) override;
    void OAuthControllerCanceled(OAuthController&) override;

    const std::shared_ptr<UIButton>& btnSina() const { return btnSina_; }

private:
    std::shared_ptr<OAuthEngine> engine() const;

    std::shared_ptr<UIButton> btnSina_;
    std::shared_ptr<UILabel> copyrightText_;
    MicroblogAppDelegate* appDelegate_;
};

}  // namespace pv
