/*
 * Composes a text message on a screen of its own: a navigation controller holding one page with a
 * To field, a rule and a body view, with Cancel on the left and Send on the right. Sending goes
 * through one process-wide sender function, installed with setMessageSender and read under a
 * mutex, so every composer shares it. The recipients exist only as the field's text and are split
 * into a list whenever they are asked for. Send or Cancel ends in finishWithResult, which tells
 * the delegate once.
 */
#include "ui/controllers/message_compose_view_controller.h"

#include <mutex>

#include "core/log.h"
#include "platform/services/system_strings.h"
#include "ui/views/alert_view.h"
#include "ui/views/label.h"
#include "ui/views/text_field.h"
#include "ui/views/text_view.h"

namespace pv {

namespace {

std::mutex senderMutex;
// Allocated once and never destroyed, so the sender and its check stay usable even while static
// objects are being torn down.
MFMessageComposeViewController::MessageSender& sender() {
    static auto* s = new MFMessageComposeViewController::MessageSender;
    return *s;
}
std::function<bool()>& senderAvailable() {
    static auto* a = new std::function<bool()>;
    return *a;
}

// Joins a list for the field with ", ": {'555', '777'} becomes '555, 777', which splitRecipients
// reads back as the same two entries.
std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) out += (out.empty() ? "" : ", ") + item;
    return out;
}

// Recipients typed apart by commas or semicolons (ASCII or full-width).
std::vector<std::string> splitRecipients(const std::string& text) {
    std::vector<std::string> out;
    std::string current;
    // Trims spaces and tabs from both ends of the piece gathered so far and keeps it only if
    // something is left, so the blank pieces from ',,' or from a trailing separator are dropped.
    const auto flush = [&] {
        const auto first = current.find_first_not_of(" \t");
        if (first != std::string::npos) out.push_back(current.substr(first, current.find_last_not_of(" \t") - first + 1));
        current.clear();
    };
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == ',' || text[i] == ';') {
            flush();
            ++i;
        } else if (text.compare(i, 3, "，") == 0 || text.compare(i, 3, "；") == 0) {
            flush();
            i += 3;
        } else {
            current.push_back(text[i++]);
        }
    }
    // The last piece has no separator after it, so it is flushed here.
    flush();
    return out;
}


}  // namespace

void MFMessageComposeViewController::setMessageSender(MessageSender s, std::function<bool()> available) {
    std::lock_guard lock(senderMutex);
    sender() = std::move(s);
    senderAvailable() = std::move(available);
}

// Copies the availability check under the lock and calls it outside, so a check that is slow or
// takes the lock itself does not block other callers. With no sender there is no texting, whatever
// the check would say; with no check, the sender alone decides.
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
    // The platform's own screen: it speaks the platform's language.
    page.setTitle(localizedSystemString("New Message"));
    page.navigationItem().setLeftBarButtonItem(
        UIBarButtonItem::withSystemItem(UIBarButtonSystemItem::Cancel, [this](UIBarButtonItem&) { cancel(); }));
    page.navigationItem().setRightBarButtonItem(
        UIBarButtonItem::withTitle(localizedSystemString("Send"), UIBarButtonItemStyle::Done, [this](UIBarButtonItem&) { send(); }));

    UIViewPtr content = page.view();
    // A full screen of its own: nothing of the screen beneath shows through.
    content->setBackgroundColor(UIColor::whiteColor());
    const double width = content->bounds().width();
    // The recipients' line, ruled off from the body.
    auto to = std::make_shared<UILabel>(CGRect(8, 0, 56, 44));
    to->setText(localizedSystemString("To:"));
    to->setFont(UIFont::systemFontOfSize(15));
    to->setTextColor(UIColor::grayColor());
    // Spans from just right of the To label to 8 points short of the right edge, measured from the
    // page width at construction.
    recipientsField_ = std::make_shared<UITextField>(CGRect(64, 7, width - 72, 30));
    recipientsField_->setStringTag("recipients");
    recipientsField_->setFont(UIFont::systemFontOfSize(15));
    recipientsField_->setKeyboardType(UIKeyboardType::PhonePad);
    recipientsField_->addTarget(UIControlEventEditingChanged, [this](UIControl&, UIEvent*) { recipientsChanged(); });
    auto rule = std::make_shared<UIView>(CGRect(0, 44, width, 1));
    rule->setBackgroundColor(UIColor::lightGrayColor());
    rule->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    bodyView_ = std::make_shared<UITextView>(CGRect(0, 45, width, content->bounds().height() - 45));
    bodyView_->setStringTag("body");
    bodyView_->setFont(UIFont::systemFontOfSize(15));
    bodyView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    content->addSubview(to);
    content->addSubview(recipientsField_);
    content->addSubview(rule);
    content->addSubview(bodyView_);
    // Sets the starting state of Send: the field starts empty, so Send starts disabled.
    recipientsChanged();
}

std::vector<std::string> MFMessageComposeViewController::recipients() const {
    return splitRecipients(recipientsField_->text());
}

void MFMessageComposeViewController::setRecipients(std::vector<std::string> recipients) {
    recipientsField_->setText(joined(recipients));
    // Called here as well as on typing, so Send follows text that is set from code.
    recipientsChanged();
}

std::string MFMessageComposeViewController::body() const { return bodyView_->text(); }

void MFMessageComposeViewController::setBody(std::string body) { bodyView_->setText(std::move(body)); }

void MFMessageComposeViewController::recipientsChanged() {
    // Reaches Send through the page's right bar item and enables it exactly when at least one
    // recipient can be read from the field.
    if (auto& send = topViewController()->navigationItem().rightBarButtonItem()) send->setEnabled(!recipients().empty());
}

void MFMessageComposeViewController::send() {
    // A finished composer ignores any further taps on Send.
    if (finished_) return;
    MessageSender s;
    {
        std::lock_guard lock(senderMutex);
        // Copied under the lock and called outside it, so a slow send does not hold the mutex and
        // setMessageSender can run in the meantime.
        s = sender();
    }
    const std::vector<std::string> to = recipients();
    if (to.empty()) return;  // Send stands disabled: nobody to send to
    // A missing sender and a sender that returns false are treated alike: the message stays and
    // the user is told.
    if (s && s(to, body())) {
        finishWithResult(MessageComposeResultSent);
        return;
    }
    // Nothing took the message: the composer stays with it, and says so, so
    // that the user may change it and send again, or cancel.
    log::warning("text message not sent: the composer keeps it");
    auto alert = std::make_shared<UIAlertView>(
        localizedSystemString("Message Not Sent"),
        localizedSystemString("The program that sends text messages on this computer did not take the message. "
                              "It is still here, to be changed and sent again."),
        nullptr, localizedSystemString("OK"), std::vector<std::string>{});
    alert->show();
}

void MFMessageComposeViewController::cancel() { finishWithResult(MessageComposeResultCancelled); }

void MFMessageComposeViewController::finishWithResult(MessageComposeResult result) {
    if (finished_) return;
    // Set before the delegate runs, so a Send or Cancel that arrives during or after the callback
    // does not report a second time.
    finished_ = true;
    // The delegate usually dismisses, which may drop the last owner.
    auto keep = weak_from_this().lock();
    if (delegate_) delegate_->messageComposeViewControllerDidFinishWithResult(*this, result);
}

Value MFMessageComposeViewController::dump() {
    Value base = UINavigationController::dump();
    // Extends the navigation controller's dump; if that dump is not a dictionary, the extra keys
    // start from an empty one and the base output is dropped.
    Dictionary d = base.isDictionary() ? base.dictionary() : Dictionary{};
    Array to;
    // The recipients are written as the parsed list, not as the field's raw text.
    for (const auto& r : recipients()) to.push_back(r);
    d.set("recipients", to);
    d.set("body", body());
    return d;
}

}  // namespace pv
