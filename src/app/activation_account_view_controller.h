// The second sign-up screen: the four-digit SMS code, which binds the number
// to a new account; then the account's push notifications are switched on
// and the application's tab bar replaces the sign-up screens.
#pragma once

#include <memory>
#include <optional>

#include "ui/extensions/root_view_overlay.h"
#include "ui/controllers/view_controller.h"
#include "ui/views/button.h"
#include "ui/views/text_field.h"

namespace pv {

class ParlavoxApi;

// Exactly four digits.
bool isActivationCode(const std::string& text);

class ActivationAccoutViewController : public UIViewController {
public:
    // The interface file "ActivationAccoutViewController"; title "完成注册".
    ActivationAccoutViewController();
    std::string className() const override { return "ActivationAccoutViewController"; }

    void loadView() override;
    void viewDidLoad() override;

    void commitCode();
    void commitCodeDidReceive(ParlavoxApi& request, const Value& obj);
    void notificationSetting();
    void notificationSettingReceive(ParlavoxApi& request, const Value& obj);
    void showProgressHUDWithLabel(const std::string& label, bool animated);
    void hiddenProgressHUD(bool animated);

    const std::optional<std::string>& phoneNumber() const { return phoneNumber_; }
    void setPhoneNumber(std::optional<std::string> number) { phoneNumber_ = std::move(number); }
    const std::shared_ptr<UITextField>& txtCode() const { return txtCode_; }
    const std::shared_ptr<UIButton>& btnFinish() const { return btnFinish_; }

private:
    // The tab bar replaces the sign-up screens; the softphone and the chat start.
    void enterApplication();

    std::shared_ptr<UITextField> txtCode_;
    std::shared_ptr<UIButton> btnFinish_;
    std::optional<std::string> phoneNumber_;
    RootViewOverlay progressHUD_;
};

}  // namespace pv
