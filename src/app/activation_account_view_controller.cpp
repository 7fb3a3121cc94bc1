/*
 * loadView builds the code form and wires Finish to commitCode. commitCode checks the code
 * locally, shows the overlay and sends verifyAndBind. On success commitCodeDidReceive chains
 * notificationSetting while the overlay stays up, and notificationSettingReceive stores the push
 * flag and calls enterApplication. Each request is given a weak pointer to the controller along
 * with its callback.
 */
#include "app/activation_account_view_controller.h"

#include <algorithm>

#include "account/account_keys.h"
#include "account/parlavox_api.h"
#include "app/kv_parlavox_app_delegate.h"
#include "app/notice.h"
#include "app/sign_up_form.h"
#include "foundation/extensions/dictionary_additions.h"
#include "core/log.h"
#include "platform/services/user_defaults.h"

namespace pv {

namespace {
constexpr const char* kInvalidActivation = "激活失效或无法激活，请重新申请注册.";
constexpr const char* kAccountNotSaved = "无法保存账号信息，请检查存储空间后重新注册.";
}

// Compares bytes, so "0123" passes, while "12a4" and any full-width digits fail, since a
// full-width digit takes more than one byte and the size is no longer 4.
bool isActivationCode(const std::string& text) {
    return text.size() == 4 &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
}

ActivationAccoutViewController::ActivationAccoutViewController() : UIViewController("ActivationAccoutViewController") {
    setTitle("完成注册");
}

void ActivationAccoutViewController::loadView() {
    const SignUpForm form = buildSignUpForm(*this, "请输入短信中的激活码", "激活码", UIKeyboardType::NumberPad, "完成");
    txtCode_ = form.field;
    btnFinish_ = form.button;
    btnFinish_->addTarget(UIControlEventTouchUpInside, [this](UIControl&, UIEvent*) { commitCode(); });
    setOutlet("txtCode", txtCode_);
    setOutlet("btnFinish", btnFinish_);
}

void ActivationAccoutViewController::viewDidLoad() { styleSignUpButton(*btnFinish_); }

void ActivationAccoutViewController::commitCode() {
    view();
    txtCode_->resignFirstResponder();
    const std::string code = txtCode_->text();
    if (!isActivationCode(code)) {
        showNotice("激活码格式不正确，请再次输入.");
        return;
    }
    showProgressHUDWithLabel("处理中，请稍候...", true);
    std::weak_ptr<UIViewController> self = weak_from_this();
    ParlavoxApi::create(account::kAddrAccount, self,
                        [this](ParlavoxApi& request, const Value& obj) { commitCodeDidReceive(request, obj); })
        ->verifyAndBind(phoneNumber_, code, false);
}

void ActivationAccoutViewController::commitCodeDidReceive(ParlavoxApi& request, const Value& obj) {
    if (request.hasError()) {
        log::writef(log::Level::Error, "commitCodeDidReceive error!!!, errorCode:%d, errorMessage:%s",
                    request.errorCode(), request.errorMessage().value_or("(null)").c_str());
        hiddenProgressHUD(true);
        showNotice("请求超时，请重新尝试.");
        return;
    }
    if (!obj.isDictionary()) {
        log::writef(log::Level::Error, "commitCodeDidReceive data format error.%s", obj.debugDescription().c_str());
        hiddenProgressHUD(true);
        return;
    }
    const auto info = ParlavoxApi::parseVerifyAndBindDidReceive(obj);
    // Success means the parsed reply exists and its kvId is not 0.
    if (info && info->kvId != 0) {
        notificationSetting();  // the overlay stays up
        return;
    }
    hiddenProgressHUD(true);
    // The server gave an account this phone could not store: the code was
    // right, the disk was not.
    const bool unsaved = ParlavoxUserInfo::userInfoWithJsonDictionary(obj.dictionary()).kvId != 0;
    showNotice(unsaved ? kAccountNotSaved : kInvalidActivation);
}

void ActivationAccoutViewController::notificationSetting() {
    std::weak_ptr<UIViewController> self = weak_from_this();
    ParlavoxApi::create(account::kAddrAccount, self,
                        [this](ParlavoxApi& request, const Value& obj) { notificationSettingReceive(request, obj); })
        ->notificationSetting(true);
}

void ActivationAccoutViewController::notificationSettingReceive(ParlavoxApi& request, const Value& obj) {
    if (request.hasError() || !obj.isDictionary()) {
        if (request.hasError())
            log::writef(log::Level::Error, "notificationSettingReceive error!!!, errorCode:%d, errorMessage:%s",
                        request.errorCode(), request.errorMessage().value_or("(null)").c_str());
        else
            log::writef(log::Level::Error, "notificationSettingReceive data format error.%s",
                        obj.debugDescription().c_str());
        // The account is stored already: the user goes on into the
        // application rather than waiting under the overlay.
        hiddenProgressHUD(true);
        enterApplication();
        return;
    }
    hiddenProgressHUD(true);
    const Dictionary& reply = obj.dictionary();
    // A missing or unreadable flag is stored as false, and it is written before the check below,
    // so even a reply that leads to the invalid-activation notice records push as off.
    UserDefaults::standard().setObject("setting_enable_push_notification",
                                       getBoolValueForKey(reply, "notification_flag", false));
    UserDefaults::standard().synchronize();
    // Whether the key is present decides the outcome, not its value, so "notification_flag": false
    // still enters the application.
    if (reply.contains("notification_flag"))
        enterApplication();
    else
        showNotice(kInvalidActivation);
}

// Uses the view's window, or the delegate's window when the view has none, and does nothing if
// either the delegate or a window is missing. The root is replaced before the softphone is
// registered and the chat is connected.
void ActivationAccoutViewController::enterApplication() {
    KVParlavoxAppDelegate* delegate = KVParlavoxAppDelegate::shared();
    UIWindow* window = view()->window();
    if (!window && delegate) window = delegate->window();
    if (!delegate || !window) return;
    window->setRootViewController(delegate->getMainFrameViewController());
    window->makeKeyAndVisible();
    delegate->registerSoftphone();
    delegate->connectChtsvr();
}

void ActivationAccoutViewController::showProgressHUDWithLabel(const std::string& label, bool animated) {
    // The overlay is placed over signUpOverlayHost(*this), not over this controller's own view.
    progressHUD_.showOver(signUpOverlayHost(*this), label, animated);
}

void ActivationAccoutViewController::hiddenProgressHUD(bool animated) { progressHUD_.hide(animated); }

}  // namespace pv
