/*
 * Drives a screen that opens a text-message composer, and checks what the composer shows, what
 * goes out and what its delegate hears. InviteScreen presents a composer only when
 * MFMessageComposeViewController::canSendText() is true. It records every result the composer
 * reports and dismisses the composer itself. Each test shows the screen in a harness window, finds
 * the presented composer there and acts on it through the harness. It then compares the recorded
 * results with the harness's log of sent messages. allowTextMessages decides whether the device
 * takes a message, while forbidTextMessages turns off canSendText, so invite stops before any
 * composer exists.
 */
#include "ui/controllers/message_compose_view_controller.h"

#include <gtest/gtest.h>

#include "ui/views/text_field.h"
#include "ui/views/text_view.h"
#include "support/ui/ui_driver.h"

namespace pv {
namespace {

// A screen that invites a number by text and dismisses the composer itself.
struct InviteScreen : UIViewController, MFMessageComposeViewControllerDelegate {
    // One entry per delegate callback, stored as int so tests can compare against plain integer
    // vectors.
    std::vector<int> results;
    bool invite(const std::string& number) {
        // Returning false here is how callers learn nothing was presented; the no-text-messaging
        // test relies on it.
        if (!MFMessageComposeViewController::canSendText()) return false;
        auto composer = std::make_shared<MFMessageComposeViewController>();
        composer->setBody("我正在使用Parlavox");
        composer->setRecipients({number});
        composer->setMessageComposeDelegate(this);
        presentModalViewController(composer, true);
        return true;
    }
    void messageComposeViewControllerDidFinishWithResult(MFMessageComposeViewController&,
                                                         MessageComposeResult result) override {
        results.push_back(result);
        // The composer does not take itself off screen, so the delegate dismisses it; the checks
        // that modalViewController() is empty after finishing depend on this call.
        dismissModalViewControllerAnimated(true);
    }
};

TEST(MessageCompose, ComposerShowsTheMessageAndReportsEachOutcomeOnce) {
    // One row per way the composer can finish, all run through the same invite-and-finish path.
    struct Case {
        MessageComposeResult finish;
        bool deviceAccepts;
        // The integer the delegate should record for finish, so it must equal that enum's value: 1
        // for Sent and 0 for Cancelled in these rows.
        int reported;
        // How many entries sentTextMessages() should hold after finishing: one for a send, none
        // for a cancel.
        std::size_t sent;
    } cases[] = {
        {MessageComposeResultSent, true, 1, 1},
        {MessageComposeResultCancelled, true, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.finish);
        // Each case builds its own harness and screen, and the per-case counts of sent messages
        // assume the log starts empty.
        test::UIHarness ui;
        test::allowTextMessages(c.deviceAccepts);
        auto screen = std::make_shared<InviteScreen>();
        ui.show(screen);
        ASSERT_TRUE(screen->invite("13800138000"));
        auto composer = test::presented<MFMessageComposeViewController>(ui.window());
        ASSERT_TRUE(composer);
        EXPECT_EQ(composer->view()->window(), &ui.window());
        auto* body = dynamic_cast<UITextView*>(test::findById(ui.window(), "body"));
        ASSERT_TRUE(body);
        EXPECT_EQ(body->text(), "我正在使用Parlavox");
        EXPECT_TRUE(test::findByText(ui.window(), "13800138000"));

        // Ends the composer the way a user would, with the case's result, which in turn calls the
        // delegate above.
        ASSERT_TRUE(test::finishComposer(ui.window(), c.finish));
        EXPECT_EQ(screen->results, std::vector<int>{c.reported});
        EXPECT_FALSE(screen->modalViewController());
        // After dismissal the composer's view has no window, which is what keeps it from being
        // tapped again.
        EXPECT_FALSE(composer->view()->window());
        ASSERT_EQ(test::sentTextMessages().size(), c.sent);
        // Recipients and body are only checked when something went out.
        if (c.sent) {
            EXPECT_EQ(test::sentTextMessages()[0].recipients, std::vector<std::string>{"13800138000"});
            EXPECT_EQ(test::sentTextMessages()[0].body, "我正在使用Parlavox");
        }
        // A late send or cancel from the gone composer (no longer on screen to
        // be tapped) reports nothing more.
        composer->send();
        // Both late calls must be ignored, so results still holds the single entry recorded by
        // finishComposer.
        composer->cancel();
        EXPECT_EQ(screen->results.size(), 1u);
    }
}

// A message the device does not take stays in the composer, which says it
// was not sent; once the device takes it, it goes out and is reported once.
TEST(MessageCompose, AMessageTheDeviceRefusesStaysInTheComposer) {
    test::UIHarness ui;
    test::allowTextMessages(false);
    auto screen = std::make_shared<InviteScreen>();
    ui.show(screen);
    ASSERT_TRUE(screen->invite("13800138000"));
    auto composer = test::presented<MFMessageComposeViewController>(ui.window());
    ASSERT_TRUE(composer);
    // Kept by reference so the same send button can be tapped again once the device accepts.
    auto& send = *composer->topViewController()->navigationItem().rightBarButtonItem();
    ASSERT_TRUE(test::tapBarItem(ui.window(), send));
    // Lets harness time pass before checking, so a result reported late would already show up.
    ui.advance(1);
    EXPECT_TRUE(screen->results.empty());
    // The refused message leaves the same composer presented, not a new one.
    EXPECT_EQ(test::presented<MFMessageComposeViewController>(ui.window()), composer);
    EXPECT_EQ(composer->body(), "我正在使用Parlavox");
    ASSERT_TRUE(test::topAlert());
    EXPECT_EQ(test::topAlert()->title(), "信息未发送");
    EXPECT_EQ(test::topAlert()->message(), "这台电脑上发送短信的程序没有接收这条信息。信息仍保留在这里，可以修改后再发送。");
    // The alert must be answered before the composer's send button is tapped again.
    ASSERT_TRUE(test::answerPanel("好"));

    // Same composer, now accepted: the second tap sends, and results gets exactly one Sent.
    test::allowTextMessages(true);
    ASSERT_TRUE(test::tapBarItem(ui.window(), send));
    EXPECT_EQ(screen->results, std::vector<int>{MessageComposeResultSent});
    ASSERT_EQ(test::sentTextMessages().size(), 1u);
    EXPECT_EQ(test::sentTextMessages()[0].body, "我正在使用Parlavox");
}

TEST(MessageCompose, DeviceWithoutTextMessagingGetsNoComposerAndSendsNothing) {
    test::UIHarness ui;
    // Unlike allowTextMessages(false), this makes canSendText() false, so invite returns before
    // making a composer.
    test::forbidTextMessages();
    auto screen = std::make_shared<InviteScreen>();
    ui.show(screen);
    EXPECT_FALSE(MFMessageComposeViewController::canSendText());
    EXPECT_FALSE(screen->invite("10086"));
    EXPECT_FALSE(test::presented<MFMessageComposeViewController>(ui.window()));

    // Made anyway, the composer cannot claim a message went out: it keeps it.
    auto composer = std::make_shared<MFMessageComposeViewController>();
    composer->setRecipients({"10086"});
    composer->setMessageComposeDelegate(screen.get());
    // Presented by hand without the capability check; only recipients are set and the body is left
    // unset.
    screen->presentModalViewController(composer, false);
    ASSERT_TRUE(test::tapBarItem(ui.window(), *composer->topViewController()->navigationItem().rightBarButtonItem()));
    EXPECT_TRUE(screen->results.empty());
    // The composer stays presented because nothing was reported to dismiss it.
    EXPECT_EQ(screen->modalViewController(), composer);
    ASSERT_TRUE(test::topAlert());
    EXPECT_EQ(test::topAlert()->title(), "信息未发送");
}

TEST(MessageCompose, TheUserChangesTheRecipientsAndTheBodyBeforeSending) {
    test::UIHarness ui;
    test::allowTextMessages();
    auto screen = std::make_shared<InviteScreen>();
    ui.show(screen);
    ASSERT_TRUE(screen->invite("13800138000"));
    auto composer = test::presented<MFMessageComposeViewController>(ui.window());
    ASSERT_TRUE(composer);
    // The interface's language.
    for (const char* text : {"新信息", "取消", "发送", "收件人:"}) EXPECT_TRUE(test::findByText(ui.window(), text)) << text;
    auto& send = *composer->topViewController()->navigationItem().rightBarButtonItem();

    auto* to = dynamic_cast<UITextField*>(test::findById(ui.window(), "recipients"));
    ASSERT_TRUE(to);
    // An empty recipients field must disable send.
    test::retypeText(*to, "");
    EXPECT_FALSE(send.isEnabled()) << "nobody to send to";
    // The full-width comma acts as a separator: the sent message has two recipients.
    test::typeKeys("13900000001，13900000002");
    EXPECT_TRUE(send.isEnabled());

    auto* body = dynamic_cast<UITextView*>(test::findById(ui.window(), "body"));
    ASSERT_TRUE(body);
    test::tap(*body);
    // Seven backspaces take the body's last seven characters, leaving the body ending in "P", and
    // typing the next two characters gives "我正在使用P好友".
    for (int i = 0; i < 7; ++i) test::pressBackspace();  // "Parlavox"'s "arlavox"
    test::typeKeys("好友");
    ASSERT_TRUE(test::tapBarItem(ui.window(), send));
    EXPECT_EQ(screen->results, std::vector<int>{MessageComposeResultSent});
    ASSERT_EQ(test::sentTextMessages().size(), 1u);
    EXPECT_EQ(test::sentTextMessages()[0].recipients, (std::vector<std::string>{"13900000001", "13900000002"}));
    EXPECT_EQ(test::sentTextMessages()[0].body, "我正在使用P好友");
}

}  // namespace
}  // namespace pv
