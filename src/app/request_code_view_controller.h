// The first sign-up screen: the mobile number, for which the account server
// sends an SMS code.
#pragma once

#include <memory>

#include "ui/extensions/root_view_overlay.h"
#include "ui/controllers/view_controller.h"
#include "ui/views/button.h"
#include "ui/views/text_field.h"

namespace pv {

class ParlavoxApi;

// "1" followed by exactly ten digits.
bool isMobileNumber(const std::string& text);

class RequestCodeViewController : public UIViewController {
public:
    // The interface file "RequestCodeViewController"; title "请求激活码".
    RequestCodeViewController();
    std::string className() const override { return "RequestCodeViewController"; }

    void loadView() override;
    void viewDidLoad() override;

    void reqCode();
    void getCodeDidReceive(ParlavoxApi& request, const Value& obj);
    void showProgressHUDWithLabel(const std::string& label, bool animated);
    void hiddenProgressHUD(bool animated);

    const std::shared_ptr<UITextField>& txtEnterPhoneNumber() const { return txtEnterPhoneNumber_; }
    const std::shared_ptr<UIButton>& btnNext() const { return btnNext_; }

private:
    std::shared_ptr<UITextField> txtEnterPhoneNumber_;
    std::shared_ptr<UIButton> btnNext_;
    RootViewOverlay progressHUD_;
};

}  // namespace pv
