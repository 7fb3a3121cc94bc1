/*
 * Lets the user edit the remark name of one buddy and send it to the account server. The screen is
 * built in code, and viewDidLoad fills the field from the friend given through setWbFriend. It
 * also wires the confirm button to doSaveRemark and subscribes to the unbind notification.
 * doSaveRemark cleans and checks the name, then saveRemarkName sends an account request; its
 * handler logs the returned friend version and pops the navigation stack to its root. A failed or
 * malformed reply is only logged and leaves the screen open. setWbFriend must come before the view
 * loads for the field to be filled, and before confirming for anything to be sent.
 */
#include "screens/buddy_modify_remark_view_controller.h"

#include <algorithm>

#include "account/account_keys.h"
#include "account/parlavox_api.h"
#include "core/log.h"
#include "foundation/extensions/string_additions.h"
#include "screens/app_shell.h"
#include "screens/screen_reply.h"
#include "ui/controllers/bar_items.h"
#include "ui/controllers/navigation_controller.h"
#include "ui/views/alert_view.h"
#include "ui/views/label.h"

namespace pv {

namespace {

// Compared with countNSStringLength of the cleaned name; the alert and the placeholder describe
// the limit as 10 Chinese or 20 Latin characters.
constexpr std::size_t kMaxRemarkLength = 20;

// A missing or non-string field reads as empty, so the field and the request never see a
// non-string value.
std::string textOf(const Value& v) { return v.isString() ? v.string() : std::string(); }

}  // namespace

BuddyModifyRemarkViewController::BuddyModifyRemarkViewController() : UIViewController("BuddyModifyRemarkViewController") {
    setTitle("修改备注");
}

void BuddyModifyRemarkViewController::loadView() {
    auto root = std::make_shared<UIView>(CGRect{0, 0, 320, 367});
    root->setBackgroundColor(UIColor::groupTableViewBackgroundColor());
    auto label = std::make_shared<UILabel>(CGRect{20, 20, 280, 24});
    label->setText("备注名称");
    label->setBackgroundColor(UIColor::clearColor());
    root->addSubview(label);
    remarkTextField_ = std::make_shared<UITextField>(CGRect{20, 50, 280, 31});
    remarkTextField_->setBorderStyle(UITextBorderStyle::RoundedRect);
    remarkTextField_->setPlaceholder("10个汉字或20个英文字符以内");
    remarkTextField_->setAccessibilityLabel("备注名称");
    root->addSubview(remarkTextField_);
    setView(root);
}

void BuddyModifyRemarkViewController::viewDidLoad() {
    if (wbFriend_ && wbFriend_->personInfo) remarkTextField_->setText(textOf(wbFriend_->personInfo->remarkName));
    navigationItem().setRightBarButtonItem(
        UIBarButtonItem::withTitle("确认", UIBarButtonItemStyle::Plain, [this](UIBarButtonItem&) { doSaveRemark(); }));
    unbound_ = NotificationCenter::defaultCenter().addObserver(
        PN_UNBOUND_BUDDY_LIST_POPTOROOT, nullptr, [this](const Notification& n) { processEventUnbound(n); });
}

void BuddyModifyRemarkViewController::doSaveRemark() {
    // Only ASCII spaces are removed, anywhere in the name; other whitespace stays. A name that is
    // empty after this passes the check and is sent.
    std::string name = remarkTextField_ ? remarkTextField_->text() : std::string();
    name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
    if (countNSStringLength(name) > kMaxRemarkLength) {
        auto alert = std::make_shared<UIAlertView>(
            "提示", "新的备注名称长度超过限定（10个汉字/20个英文字符/10个全角字符）", nullptr, "确认");
        alert->show();
        return;
    }
    // Without a friend nothing is sent and no alert is shown.
    if (!wbFriend_) return;
    saveRemarkName(textOf(wbFriend_->weiboType), textOf(wbFriend_->weiboUid), name);
}

void BuddyModifyRemarkViewController::saveRemarkName(const std::string& weiboType, const std::string& friendWeiboUid,
                                                     const std::string& remarkName) {
    // Held for the handler: it pops the screen.
    screenRequest(account::kCommunityAccount,
                  std::static_pointer_cast<BuddyModifyRemarkViewController>(shared_from_this()),
                  &BuddyModifyRemarkViewController::saveRemarkNameDidReceive)
        ->updateRemark(weiboType, friendWeiboUid, remarkName);
}

void BuddyModifyRemarkViewController::saveRemarkNameDidReceive(ParlavoxApi& request, const Value& obj) {
    // On an error the screen stays open, so the user can confirm again.
    if (request.hasError()) {
        log::writef(log::Level::Error, "saveRemarkNameDidReceive error!!!, errorCode:%d, errorMessage:%s",
                    request.errorCode(), request.errorMessage().value_or("").c_str());
        return;
    }
    if (!obj.isDictionary()) {
        log::writef(log::Level::Error, "saveRemarkNameDidReceive data format error.%s", obj.debugDescription().c_str());
        return;
    }
    const Value& version = obj["friend_version"];
    // A reply without friend_version logs -1.
    log::writef(log::Level::Info, "备注修改ok，社区新版本号：%d", version.isNull() ? -1 : static_cast<int>(version.toInt64()));
    if (UINavigationController* nav = navigationController()) nav->popToRootViewControllerAnimated(true);
}

void BuddyModifyRemarkViewController::processEventUnbound(const Notification&) {
    log::info("BuddyModifyRemarkViewController processEventUnbound.");
    // Returning to the root when the account is unbound keeps this screen from outliving the buddy
    // it edits.
    if (UINavigationController* nav = navigationController()) nav->popToRootViewControllerAnimated(true);
}

}  // namespace pv
