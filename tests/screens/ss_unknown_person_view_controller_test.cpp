// The unknown-number screen: its three rows, the call through the gateway
// for a named peer, the SMS, and a new contact that returns to the
// contacts tab.
#include "addressbook/ab_contacts_helper.h"
#include "screens/ss_unknown_person_view_controller.h"
#include "screens/support/screen_fixture.h"
#include "ui/controllers/tab_bar_controller.h"

namespace pv::test {
namespace {

// Every call to open replaces screen_, so the helpers and checks always act on the screen opened
// last.
class UnknownPersonScreenTest : public ScreenFixture {
protected:
    // The lines are passed to the screen's constructor unchanged and default to none.
    std::shared_ptr<SSUnknownPersonViewController> open(const std::string& name, const std::string& number,
                                                        std::vector<std::string> lines = {}) {
        // The name and number are set before the screen is shown, so its view loads with them.
        screen_ = std::make_shared<SSUnknownPersonViewController>(UITableViewStyle::Grouped, lines);
        screen_->setPersonName(name);
        screen_->setLineNumber(number);
        return screen_;
    }
    std::shared_ptr<SSUnknownPersonViewController> screen_;
};

TEST_F(UnknownPersonScreenTest, TheCallRowDialsTheNumberOrTheGatewayForANamedPeer) {
    struct Case {
        std::string name, number, dialled;
    };
    // Each case is name, number, then what is dialled. A name equal to the number dials the number
    // unchanged. "王五" with 13912345678 dials 1081 in front, giving 108113912345678. An empty name
    // is treated the same way and keeps the hyphen: 1081010-1234. A number that already starts
    // with 1081 gets no second prefix.
    for (const Case& c : std::vector<Case>{{"13912345678", "13912345678", "13912345678"},
                                           {"王五", "13912345678", "108113912345678"},
                                           {"", "010-1234", "1081010-1234"},
                                           // A gateway number is dialled as it is, as the call log dials it.
                                           {"赵六", "108113912345679", "108113912345679"}}) {
        // The recorder is cleared for each case, so the size check of 1 counts only this case's
        // tap.
        shell_->dials.calls.clear();
        showInNavigation(open(c.name, c.number));
        // The same three rows appear whether the name is empty, a number or a real name.
        EXPECT_EQ(rowTexts(*screen_->tableView()), (std::vector<std::string>{"呼叫", "短信", "创建新联系人"}));
        EXPECT_EQ(screen_->headerView()->personName(), c.name);
        tapRow(*screen_->tableView(), 0, 0);
        ASSERT_EQ(shell_->dials.calls.size(), 1u);
        EXPECT_EQ(shell_->dials.calls[0].number, c.dialled);
        // Every dial carries the fixture's own address-book account as its meta.
        EXPECT_EQ(shell_->dials.calls[0].meta, std::optional<std::string>(kOwnAddrAccount));
    }
}

// The message goes to the number, also when the call log knew a name for it.
TEST_F(UnknownPersonScreenTest, TheSmsRowWritesToTheNumberWhenTheDeviceCanSendText) {
    // One name equals the number and one is a name from the call log; both must send the message
    // to the number.
    for (const std::string name : {"13912345678", "王五"}) {
        SCOPED_TRACE(name);
        showInNavigation(open(name, "13912345678"));
        // With text messages forbidden, tapping the row presents no composer; once they are
        // allowed, the same tap presents one.
        forbidTextMessages();
        tapRow(*screen_->tableView(), 0, 1);
        EXPECT_EQ(presented<MFMessageComposeViewController>(ui_->window()), nullptr);
        allowTextMessages();
        tapRow(*screen_->tableView(), 0, 1);
        auto composer = presented<MFMessageComposeViewController>(ui_->window());
        ASSERT_NE(composer, nullptr);
        EXPECT_EQ(composer->recipients(), std::vector<std::string>{"13912345678"});
        ASSERT_TRUE(finishComposer(ui_->window(), MessageComposeResultSent));
        ui_->advance(1);
        EXPECT_EQ(presented<MFMessageComposeViewController>(ui_->window()), nullptr);
    }
    // An SMS to an unknown number reaches the account double as no invitation request.
    EXPECT_TRUE(requestsTo("/account/batch_send_invitation").empty());
}

// The new contact starts with the number (not the name the call log knew)
// as its mobile number; the user types the name. Cancelled, nothing is kept.
TEST_F(UnknownPersonScreenTest, ANewContactHoldsTheNumberAndReturnsToTheContactsTab) {
    // The call log is tab 0, in a navigation controller rooted at logRoot; the test expects tab 2
    // to be selected when the editor closes.
    auto tabs = std::make_shared<UITabBarController>();
    auto logRoot = std::make_shared<UIViewController>();
    auto logTab = std::make_shared<UINavigationController>(logRoot);
    std::vector<UIViewControllerPtr> screens{logTab, std::make_shared<UIViewController>(),
                                             std::make_shared<UIViewController>()};
    tabs->setViewControllers(screens);
    shell_->setTabBarController(tabs);
    ui_->show(tabs);
    // The first round cancels and the second saves; both rounds must end the same way on screen.
    for (const bool save : {false, true}) {
        tabs->setSelectedIndex(0);
        // The screen is pushed onto the call-log tab without animation, and settle lets the push
        // finish before the tap.
        logTab->pushViewController(open("王五", "13912345679", {"未接来电    2026-12-13", "10:00:00    00秒"}), false);
        ui_->settle();
        // With these two lines, the new-contact row sits at section 1, row 0.
        tapRow(*screen_->tableView(), 1, 0);
        ui_->advance(1);
        auto* editor = screenOnWindow<ABNewPersonViewController>(ui_->window());
        ASSERT_TRUE(editor);
        EXPECT_NE(findByText(*editor->view(), "13912345679"), nullptr);
        EXPECT_EQ(findByText(*editor->view(), "王五"), nullptr);
        for (const auto& [field, text] : {std::pair{"姓氏", "王"}, std::pair{"名字", "五"}}) {
            auto* f = dynamic_cast<UITextField*>(findByText(*editor->view(), field));
            ASSERT_NE(f, nullptr) << field;
            typeText(*f, text);
        }
        // Whether the editor is saved or cancelled, the call-log tab pops back to logRoot and tab
        // 2 becomes selected.
        ASSERT_TRUE(finishNewPerson(ui_->window(), save));
        ui_->advance(1);
        EXPECT_EQ(logTab->topViewController(), logRoot.get());
        EXPECT_EQ(tabs->selectedIndex(), 2u);
    }
    // Exactly one contact exists: the cancelled round kept nothing. The saved one holds the number
    // under the mobile label, plus the typed surname and given name.
    const auto people = ABContactsHelper::contacts();
    ASSERT_EQ(people.size(), 1u);
    EXPECT_EQ(people[0]->phoneArray().value_or(Array{}), (Array{Value("13912345679")}));
    EXPECT_EQ(people[0]->phoneLabels(), (Array{Value(kABPersonPhoneMobileLabel)}));
    EXPECT_EQ(people[0]->lastname(), std::optional<std::string>("王"));
    EXPECT_EQ(people[0]->firstname(), std::optional<std::string>("五"));
}

}  // namespace
}  // namespace pv::test
