// The text-message composer: a navigation screen with the recipients, the
// body and Cancel and Send, in the interface's language. The user may change
// the recipients (numbers apart by commas) and the body before sending; Send
// is enabled while at least one recipient stands. The platform sends through the message sender
// the front end installs; without one, or while the sender says it has no
// way to send, the device cannot send text. A message nothing takes stays
// in the composer, which says it was not sent. The composer reports once to
// its delegate, which dismisses it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/controllers/navigation_controller.h"

namespace pv {

class MFMessageComposeViewController;
class UITextField;
class UITextView;

enum MessageComposeResult : int {
    MessageComposeResultCancelled = 0,
    MessageComposeResultSent = 1,
    MessageComposeResultFailed = 2,
};

class MFMessageComposeViewControllerDelegate {
public:
    virtual ~MFMessageComposeViewControllerDelegate() = default;
    virtual void messageComposeViewControllerDidFinishWithResult(MFMessageComposeViewController&,
                                                                 MessageComposeResult) = 0;
};

class MFMessageComposeViewController : public UINavigationController {
public:
    // Hands a message to whatever sends text on this device; true when it
    // was accepted.
    using MessageSender = std::function<bool(const std::vector<std::string>& recipients, const std::string& body)>;

    // The front end's (or a test's) way of sending text; none by default.
    // available, when given, tells at each ask whether it can send now.
    static void setMessageSender(MessageSender sender, std::function<bool()> available = nullptr);
    static bool canSendText();

    MFMessageComposeViewController();
    std::string className() const override { return "MFMessageComposeViewController"; }

    // As they stand now, the user's changes included.
    std::vector<std::string> recipients() const;
    void setRecipients(std::vector<std::string> recipients);
    std::string body() const;
    void setBody(std::string body);
    MFMessageComposeViewControllerDelegate* messageComposeDelegate() const { return delegate_; }
    void setMessageComposeDelegate(MFMessageComposeViewControllerDelegate* d) { delegate_ = d; }

    // The bar buttons: Send hands the message to the sender; when there is
    // none or it refuses, the composer stays open with the message and an
    // alert says it was not sent. Cancel gives up.
    void send();
    void cancel();
    // The platform's side: the exchange is over with this result. Only the
    // first report reaches the delegate.
    void finishWithResult(MessageComposeResult result);
    bool isFinished() const { return finished_; }

    Value dump() override;

private:
    void recipientsChanged();

    MFMessageComposeViewControllerDelegate* delegate_ = nullptr;
    bool finished_ = false;
    std::shared_ptr<UITextField> recipientsField_;
    std::shared_ptr<UITextView> bodyView_;
};

}  // namespace pv
