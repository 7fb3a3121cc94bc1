// The text-message composer: a navigation screen with the recipients, the
// body and Cancel and Send. The platform sends through the message sender
// the front end installs; without one, or while the sender says it has no
// way to send, the device cannot send text. The composer reports once to
// its delegate, which dismisses it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/controllers/navigation_controller.h"

namespace pv {

class MFMessageComposeViewController;
class UILabel;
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

    const std::vector<std::string>& recipients() const { return recipients_; }
    void setRecipients(std::vector<std::string> recipients);
    const std::string& body() const { return body_; }
    void setBody(std::string body);
    MFMessageComposeViewControllerDelegate* messageComposeDelegate() const { return delegate_; }
    void setMessageComposeDelegate(MFMessageComposeViewControllerDelegate* d) { delegate_ = d; }

    // The bar buttons: Send hands the message to the sender (failed when
    // there is none or it refuses); Cancel gives up.
    void send();
    void cancel();
    // The platform's side: the exchange is over with this result. Only the
    // first report reaches the delegate.
    void finishWithResult(MessageComposeResult result);
    bool isFinished() const { return finished_; }

    Value dump() override;

private:
    void refresh();

    std::vector<std::string> recipients_;
    std::string body_;
    MFMessageComposeViewControllerDelegate* delegate_ = nullptr;
    bool finished_ = false;
    std::shared_ptr<UILabel> recipientsLabel_;
    std::shared_ptr<UITextView> bodyView_;
};

}  // namespace pv
