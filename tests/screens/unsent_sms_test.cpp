// Every way a detail screen writes a text message keeps the message when the
// device does not take it: the composer stays on screen with the text and
// says it was not sent, and nothing is reported as an invitation.
#include "addressbook/ab_contact.h"
#include "http/http_request.h"
#include "screens/ss_person_view_controller.h"
#include "screens/ss_unknown_person_view_controller.h"
#include "screens/support/screen_fixture.h"

namespace pv::test {
namespace {

// The fixture adds nothing: each test gets ScreenFixture's fresh home, database and account
// double.
class UnsentSmsTest : public ScreenFixture {};

TEST_F(UnsentSmsTest, AMessageTheDeviceDoesNotTakeStaysInTheComposer) {
    // One person with a mobile number is shared by both contact cases; the unknown-number case
    // writes to that same number.
    const ABRecordID id = addPerson({"五", "王", "", "", {{"13900139001", kABPersonPhoneMobileLabel}}, {}, {}});
    // Each case opens its own screen and composer when called, so the composer found after write
    // belongs to that case.
    const struct {
        const char* name;
        std::function<void()> write;  // opens the screen and its composer
    } cases[] = {
        {"a contact's SMS button",
         [&] {
             auto screen = std::make_shared<SSPersonViewController>(ABContact::contactWithRecordID(id)->record(),
                                                                    std::vector<CommunityBuddy>{}, std::vector<std::string>{});
             showInNavigation(screen);
             tap(*screen->footerView()->sendSMSButton());
         }},
        {"a contact's invitation",
         [&] {
             auto screen = std::make_shared<SSPersonViewController>(ABContact::contactWithRecordID(id)->record(),
                                                                    std::vector<CommunityBuddy>{}, std::vector<std::string>{});
             showInNavigation(screen);
             tap(*findByText(*cellAt(*screen->tableView(), 0, 0), "邀请开通Parlavox"));
         }},
        {"an unknown number's SMS row",
         [&] {
             auto screen = std::make_shared<SSUnknownPersonViewController>(UITableViewStyle::Grouped,
                                                                           std::vector<std::string>{});
             screen->setPersonName("13900139001");
             screen->setLineNumber("13900139001");
             showInNavigation(screen);
             tapRow(*screen->tableView(), 0, 1);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // In this state the composer still opens, but its send item leaves the composer up and
        // raises an alert.
        allowTextMessages(false);
        c.write();
        auto composer = presented<MFMessageComposeViewController>(ui_->window());
        ASSERT_NE(composer, nullptr);
        const std::string body = composer->body();
        // The right bar item of the composer's top controller acts as send.
        ASSERT_TRUE(tapBarItem(ui_->window(), *composer->topViewController()->navigationItem().rightBarButtonItem()));
        ui_->advance(1);
        // The same composer stays presented with the same body, so the text the user wrote is not
        // lost.
        EXPECT_EQ(presented<MFMessageComposeViewController>(ui_->window()), composer);
        EXPECT_EQ(composer->body(), body);
        ASSERT_NE(topAlert(), nullptr);
        EXPECT_EQ(topAlert()->title(), "信息未发送");
        // Answering the alert leaves the composer open; only finishing it as cancelled removes it.
        ASSERT_TRUE(answerPanel("好"));
        ASSERT_TRUE(finishComposer(ui_->window(), MessageComposeResultCancelled));
        ui_->advance(1);
        EXPECT_EQ(presented<MFMessageComposeViewController>(ui_->window()), nullptr);
    }
    // Waiting until the shared HTTP queue is empty means any late invitation request would already
    // be recorded before the check below.
    ASSERT_TRUE(waitFor([] { return PVHTTPRequest::sharedQueue().operationCount() == 0; }));
    EXPECT_TRUE(requestsTo("/account/batch_send_invitation").empty());
}

}  // namespace
}  // namespace pv::test
