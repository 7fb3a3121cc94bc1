/*
 * Handles the first sign-up screen. It builds a form with a number-pad field and a Next button,
 * checks the typed number, stores it in user defaults and asks the account server for an
 * activation code. The server's reply comes back in getCodeDidReceive. That method hides the
 * progress overlay on every path, shows a notice when the server reports an error or the reply
 * fails to parse, and otherwise pushes the activation screen with the same number.
 */
#include "app/request_code_view_controller.h"

#include <algorithm>
#include <cctype>

#include "account/account_keys.h"
#include "account/parlavox_api.h"
#include "app/activation_account_view_controller.h"
#include "app/notice.h"
#include "app/sign_up_form.h"
#include "core/log.h"
#include "platform/services/user_defaults.h"
#include "ui/controllers/navigation_controller.h"

namespace pv {

namespace {
// Server error code for which the notice reports a pending beta application instead of asking for
// a retry.
constexpr int kBetaApplicationPending = 40105;
}

// The size check runs first, so an empty string never reaches text[0]. For example, "13800000000"
// passes, while "+8613800000000" fails on both its length and its '+'. The unsigned char parameter
// keeps bytes above 127 from becoming negative values.
bool isMobileNumber(const std::string& text) {
    return text.size() == 11 && text[0] == '1' &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
}

RequestCodeViewController::RequestCodeViewController() : UIViewController("RequestCodeViewController") {
    setTitle("请求激活码");
}

void RequestCodeViewController::loadView() {
    const SignUpForm form =
        buildSignUpForm(*this, "请输入您的手机号码", "手机号码", UIKeyboardType::NumberPad, "下一步");
    txtEnterPhoneNumber_ = form.field;
    btnNext_ = form.button;
    // A tap on Next calls reqCode.
    btnNext_->addTarget(UIControlEventTouchUpInside, [this](UIControl&, UIEvent*) { reqCode(); });
    setOutlet("txtEnterPhoneNumber", txtEnterPhoneNumber_);
    setOutlet("btnNext", btnNext_);
}

void RequestCodeViewController::viewDidLoad() { styleSignUpButton(*btnNext_); }

void RequestCodeViewController::reqCode() {
    // Calls view() first so the view, and with it the field that loadView creates, exists before
    // the field is read.
    view();
    txtEnterPhoneNumber_->resignFirstResponder();
    const std::string number = txtEnterPhoneNumber_->text();
    if (!isMobileNumber(number)) {
        log::info("输入号码不正确");
        showNotice("输入号码不正确，请检查.");
        return;
    }
    showProgressHUDWithLabel("处理中，请稍候...", true);
    // The number is saved and flushed before the request goes out, so it stays stored even if no
    // reply ever arrives.
    UserDefaults::standard().setObject(account::kRegMobileNumber, number);
    UserDefaults::standard().synchronize();
    std::weak_ptr<UIViewController> self = weak_from_this();
    ParlavoxApi::create(account::kAddrAccount, self,
                        [this](ParlavoxApi& request, const Value& obj) { getCodeDidReceive(request, obj); })
        ->getCode(number);
}

void RequestCodeViewController::getCodeDidReceive(ParlavoxApi& request, const Value& obj) {
    if (request.hasError()) {
        log::writef(log::Level::Error, "getCodeDidReceive error!!!, errorCode:%d, errorMessage:%s", request.errorCode(),
                    request.errorMessage().value_or("(null)").c_str());
        hiddenProgressHUD(true);
        // Code 40105 gets the beta-review text; every other error code gets the retry text.
        showNotice("提示.", request.errorCode() == kBetaApplicationPending
                               ? "你的内测申请已提交，内测资格审核中，感谢您的支持！"
                               : "请求超时，请再次尝试！");
        return;
    }
    // A reply that is not a string only hides the overlay, and the user sees no notice.
    if (!obj.isString()) {
        log::writef(log::Level::Error, "getCodeDidReceive data format error.%s", obj.debugDescription().c_str());
        hiddenProgressHUD(true);
        return;
    }
    log::info("注册响应 = " + obj.string());
    hiddenProgressHUD(true);
    if (!ParlavoxApi::parseGetCodeDidReceive(obj)) {
        log::info("请求激活失败");
        showNotice("请求激活失败.");
        return;
    }
    auto next = std::make_shared<ActivationAccoutViewController>();
    next->setPhoneNumber(txtEnterPhoneNumber_->text());
    // The activation screen is pushed only inside a navigation controller; without one, the screen
    // stays where it is.
    if (UINavigationController* navigation = navigationController()) navigation->pushViewController(next, true);
}

void RequestCodeViewController::showProgressHUDWithLabel(const std::string& label, bool animated) {
    progressHUD_.showOver(signUpOverlayHost(*this), label, animated);
}

void RequestCodeViewController::hiddenProgressHUD(bool animated) { progressHUD_.hide(animated); }

}  // namespace pv
