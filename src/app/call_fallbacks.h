// What the phone offers when a call cannot go over the line: the cellular
// dialer when the network test fails, and an SMS invitation when the callee
// has no line (reported to the account server once sent).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/lifetime_guard.h"
#include "core/value.h"
#include "ui/controllers/message_compose_view_controller.h"
#include "ui/views/alert_view.h"
#include "ui/views/window.h"

namespace pv {

class ParlavoxApi;

class CallFallbacks : public UIActionSheetDelegate,
                      public UIAlertViewDelegate,
                      public MFMessageComposeViewControllerDelegate {
public:
    // The shell's window, which it keeps; what takes an ended call's screen away.
    CallFallbacks(const std::shared_ptr<UIWindow>& window, std::function<void()> dismissCallScreen)
        : window_(window), dismissCallScreen_(std::move(dismissCallScreen)) {}

    // The number is held for the dialer; an iPod touch gets a notice instead of the offer.
    void offerCellularDialer(const std::string& number, bool isIpod);
    // The callee named in the refusal's contact ("<sip:NUMBER@...") is held
    // for the invitation.
    void offerInvitation(const std::string& remoteContact);
    // Reports sent invitations (a JSON list) to the account server.
    void batchSendInvitation(const std::string& friendsData);
    // The number waiting for the dialer or the invitation.
    const std::optional<std::string>& heldPhoneNumber() const { return phoneNumber_; }
    // The SMS invitation text.
    static std::string invitationText();

    void actionSheetClickedButtonAtIndex(UIActionSheet& sheet, int index) override;
    void alertViewDidDismissWithButtonIndex(UIAlertView& alert, int index) override;
    void messageComposeViewControllerDidFinishWithResult(MFMessageComposeViewController& composer,
                                                         MessageComposeResult result) override;

private:
    void batchSendInvitationDidReceive(ParlavoxApi& request, const Value& obj);
    UIViewController* root() const { return window_ ? window_->rootViewController().get() : nullptr; }

    const std::shared_ptr<UIWindow>& window_;
    std::function<void()> dismissCallScreen_;
    std::optional<std::string> phoneNumber_;
    std::shared_ptr<UIActionSheet> cellularSheet_;
    std::shared_ptr<UIAlertView> inviteAlert_;
    // Replies to a gone object are dropped.
    LifetimeGuard lifeGuard_;
};

}  // namespace pv
