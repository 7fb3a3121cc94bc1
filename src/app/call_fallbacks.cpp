/*
 * Offers fallbacks when a call cannot go through: an action sheet leading to the cellular dialer,
 * or an alert leading to an SMS invitation whose recipients are then reported to the account
 * server. The held phone number is the state shared between each offer and its delegate callback.
 * Each delegate method first checks that the sheet or alert is the one this object showed, then
 * clears it. A sent message is reported as JSON through the account API, and the reply is only
 * logged when it is wrong.
 */
#include "app/call_fallbacks.h"

#include "account/account_keys.h"
#include "account/parlavox_api.h"
#include "app/cellular_dialer.h"
#include "app/notice.h"
#include "account/reply_logging.h"
#include "core/log.h"
#include "foundation/extensions/string_additions.h"
#include "json/object_json_writing.h"

namespace pv {

namespace {
constexpr const char* kDownloadPage = "http://www.parlavox.com/download";
}  // namespace

std::string CallFallbacks::invitationText() {
    return std::string("我正在使用[Parlavox]，可以给通讯录联系人和微博好友打免费电话，推荐你也来使用。下载地址：") +
           kDownloadPage + "。";
}

// The number is stored even on the iPod path, where only a notice is shown and no sheet exists to
// use or clear it.
void CallFallbacks::offerCellularDialer(const std::string& number, bool isIpod) {
    phoneNumber_ = number;
    if (isIpod) {
        showNotice("", "如要打电话，您必须启用Wi-Fi和拥有一个有效的SIP帐户");
        return;
    }
    cellularSheet_ = std::make_shared<UIActionSheet>("无法连接SIP服务器", this, std::string("取消"), std::nullopt,
                                                     std::vector<std::string>{"GSM拨号"});
    cellularSheet_->setActionSheetStyle(UIActionSheetStyle::Default);
    cellularSheet_->showInView(window_.get());
}

void CallFallbacks::actionSheetClickedButtonAtIndex(UIActionSheet& sheet, int index) {
    if (&sheet != cellularSheet_.get()) return;
    // Only index 0 opens the dialer. Every index clears the number and the sheet, so a later offer
    // starts empty.
    if (index == 0 && phoneNumber_) openCellularDialer(*phoneNumber_);
    phoneNumber_.reset();
    cellularSheet_.reset();
}

void CallFallbacks::offerInvitation(const std::string& remote) {
    // For "<sip:12345@host>", at is 10 and substr(5, 5) gives "12345". A contact without the
    // prefix or without an '@' leaves any held number unchanged, and the alert is still shown.
    if (remote.rfind("<sip:", 0) == 0)
        if (const auto at = remote.find('@'); at != std::string::npos) phoneNumber_ = remote.substr(5, at - 5);
    inviteAlert_ = std::make_shared<UIAlertView>("提示.", "您所呼叫的用户未开通Parlavox,赶快发送短信邀请吧.", this,
                                                 std::string("取消"), std::vector<std::string>{"马上邀请"});
    inviteAlert_->show();
}

void CallFallbacks::alertViewDidDismissWithButtonIndex(UIAlertView& alert, int index) {
    if (&alert != inviteAlert_.get()) return;
    inviteAlert_.reset();
    // Cancelling, or having no number, returns before the reset below, so the held number is kept.
    if (index == alert.cancelButtonIndex() || !phoneNumber_) return;
    log::info("_phoneNumber === " + *phoneNumber_);
    // When the device cannot send texts, nothing is presented and the number is simply cleared.
    if (MFMessageComposeViewController::canSendText()) {
        auto composer = std::make_shared<MFMessageComposeViewController>();
        composer->setBody(invitationText());
        composer->setRecipients({*phoneNumber_});
        composer->setMessageComposeDelegate(this);
        // The ended call's screen may still be up for its last second.
        if (dismissCallScreen_) dismissCallScreen_();
        if (UIViewController* r = root()) r->presentModalViewController(composer, true);
    }
    phoneNumber_.reset();
}

void CallFallbacks::messageComposeViewControllerDidFinishWithResult(MFMessageComposeViewController& composer,
                                                                    MessageComposeResult result) {
    if (result == MessageComposeResultSent) {
        Array numbers;
        for (const auto& r : composer.recipients()) numbers.emplace_back(r);
        if (!numbers.empty()) {
            // The report is a one-element list, [{"weibo_type": "addr", "weibo_uids": [each
            // recipient]}], serialised to JSON text.
            const Value report(Array{Value(Dictionary{{"weibo_type", "addr"}, {"weibo_uids", Value(numbers)}})});
            if (const auto text = JSONRepresentation(report)) batchSendInvitation(*text);
        }
    } else if (result == MessageComposeResultCancelled) {
        log::info("Cancelled");
    }
    // The composer is dismissed for any result, including a failed send.
    if (UIViewController* r = root()) r->dismissModalViewControllerAnimated(true);
}

void CallFallbacks::batchSendInvitation(const std::string& friendsData) {
    // Empty or blank text sends no request.
    if (isEmptyOrWhitespace(friendsData)) return;
    ParlavoxApi::create(account::kAddrAccount, lifeGuard_.watch(),
                        [this](ParlavoxApi& r, const Value& obj) { batchSendInvitationDidReceive(r, obj); })
        ->batchSendInvitation(friendsData);
}

void CallFallbacks::batchSendInvitationDidReceive(ParlavoxApi& request, const Value& obj) {
    // The reply is expected to be a string. Errors and any other shape are only logged, and
    // nothing is retried.
    if (request.hasError())
        logReplyError("batchSendInvitationDidReceive", "errorMessage", request);
    else if (!obj.isString())
        logReplyFormatError("batchSendInvitationDidReceive", obj);
}

}  // namespace pv
