#include "ui/controllers/message_compose_view_controller.h"

#include <mutex>

#include "core/log.h"
#include "platform/services/bundle.h"
#include "ui/views/label.h"
#include "ui/views/text_view.h"

namespace pv {

namespace {

std::mutex senderMutex;
MFMessageComposeViewController::MessageSender& sender() {
    static auto* s = new MFMessageComposeViewController::MessageSender;
    return *s;
}
std::function<bool()>& senderAvailable() {
    static auto* a = new std::function<bool()>;
    return *a;
}

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) out += (out.empty() ? "" : ", ") + item;
    return out;
}

std::string localized(const char* key) { return NSBundle::mainBundle().localizedStringForKey(key); }

}  // namespace

void MFMessageComposeViewController::setMessageSender(MessageSender s, std::function<bool()> available) {
    std::lock_guard lock(senderMutex);
    sender() = std::move(s);
    senderAvailable() = std::move(available);
}

bool MFMessageComposeViewController::canSendText() {
    std::function<bool()> available;
    {
        std::lock_guard lock(senderMutex);
        if (!sender()) return false;
        available = senderAvailable();
    }
    return !available || available();
}

MFMessageComposeViewController::MFMessageComposeViewController()
    : UINavigationController(std::make_shared<UIViewController>()) {
    UIViewController& page = *topViewController();
    page.setTitle(localized("New Message"));
    page.navigationItem().setLeftBarButtonItem(
        UIBarButtonItem::withSystemItem(UIBarButtonSystemItem::Cancel, [this](UIBarButtonItem&) { cancel(); }));
    page.navigationItem().setRightBarButtonItem(
        UIBarButtonItem::withTitle(localized("Send"), UIBarButtonItemStyle::Done, [this](UIBarButtonItem&) { send(); }));

    UIViewPtr content = page.view();
    // A full screen of its own: nothing of the screen beneath shows through.
    content->setBackgroundColor(UIColor::whiteColor());
    const double width = content->bounds().width();
    auto to = std::make_shared<UILabel>(CGRect(0, 0, 40, 44));
    to->setText(localized("To:"));
    recipientsLabel_ = std::make_shared<UILabel>(CGRect(40, 0, width - 40, 44));
    recipientsLabel_->setStringTag("recipients");
    bodyView_ = std::make_shared<UITextView>(CGRect(0, 44, width, content->bounds().height() - 44));
    bodyView_->setStringTag("body");
    bodyView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    content->addSubview(to);
    content->addSubview(recipientsLabel_);
    content->addSubview(bodyView_);
}

void MFMessageComposeViewController::setRecipients(std::vector<std::string> recipients) {
    recipients_ = std::move(recipients);
    refresh();
}

void MFMessageComposeViewController::setBody(std::string body) {
    body_ = std::move(body);
    refresh();
}

void MFMessageComposeViewController::refresh() {
    recipientsLabel_->setText(joined(recipients_));
    bodyView_->setText(body_);
}

void MFMessageComposeViewController::send() {
    if (finished_) return;
    MessageSender s;
    {
        std::lock_guard lock(senderMutex);
        s = sender();
    }
    const bool sent = s && s(recipients_, body_);
    if (!sent) log::warning("text message not sent");
    finishWithResult(sent ? MessageComposeResultSent : MessageComposeResultFailed);
}

void MFMessageComposeViewController::cancel() { finishWithResult(MessageComposeResultCancelled); }

void MFMessageComposeViewController::finishWithResult(MessageComposeResult result) {
    if (finished_) return;
    finished_ = true;
    // The delegate usually dismisses, which may drop the last owner.
    auto keep = weak_from_this().lock();
    if (delegate_) delegate_->messageComposeViewControllerDidFinishWithResult(*this, result);
}

Value MFMessageComposeViewController::dump() {
    Value base = UINavigationController::dump();
    Dictionary d = base.isDictionary() ? base.dictionary() : Dictionary{};
    Array to;
    for (const auto& r : recipients_) to.push_back(r);
    d.set("recipients", to);
    d.set("body", body_);
    return d;
}

}  // namespace pv
