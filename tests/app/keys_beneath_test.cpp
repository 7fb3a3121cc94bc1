// Keys go where touches go, in the whole application: whatever comes over
// what was taking keys (an alert, an action sheet, the in-call screen of a
// call coming in) leaves it typing, Backspace and Return. A field of the
// contact editor or of the new contact, the text message's body, the
// contacts' search and the dial pad's number all stay as they were, and so
// they do for an input method's text and a paste.
#include <optional>
#include <ostream>
#include <string>
#include <tuple>

#include "app/call_view_controller.h"
#include "app/phone_view_controller.h"
#include "app/support/app_fixture.h"
#include "platform/addressbook/address_book_pending_save.h"
#include "platform/addressbook/address_book_types.h"
#include "screens/contact_list_view_controller.h"
#include "screens/ss_edit_person_view_controller.h"
#include "screens/ss_person_footer_view.h"
#include "screens/ss_person_view_controller.h"
#include "support/ui/address_book_driver.h"
#include "ui/controllers/front_screen.h"
#include "ui/controllers/navigation_controller.h"
#include "ui/views/text_view.h"
#include "voip/sip_notifications.h"

namespace pv::test {
namespace {

// The contact that SetUp adds to the book; openContact finds it in the contacts tab by this text.
constexpr const char* kContactName = "王五";

// Declared ahead because Beneath holds pointers to members of this fixture, which is defined below
// it.
class KeysBeneathTest;

// What was taking keys, and how it shows what keys could change.
struct Beneath {
    const char* name;
    // Opens its screen and starts it taking keys, by tap and keys.
    void (KeysBeneathTest::*startTaking)();
    // Renders what the taker shows, including whether it is still editing, so that a lost focus
    // counts as a change just as changed text does.
    std::string (KeysBeneathTest::*shows)();
    // The alert the screen itself shows when it fails; null where the test shows one.
    void (KeysBeneathTest::*ownAlert)();
};

// Lets gtest print a failing case by its name rather than by the struct's bytes.
void PrintTo(const Beneath& beneath, std::ostream* out) { *out << beneath.name; }

enum class Top { Alert, ActionSheet, InCallScreen };

const char* nameOf(Top top) {
    switch (top) {
        case Top::Alert: return "Alert";
        case Top::ActionSheet: return "ActionSheet";
        case Top::InCallScreen: return "InCallScreen";
    }
    // Reached only for a value outside the three enumerators.
    return "";
}

void PrintTo(Top top, std::ostream* out) { *out << nameOf(top); }

// Each case pairs one taker of keys with one thing laid over it.
class KeysBeneathTest : public AppFixture, public ::testing::WithParamInterface<std::tuple<Beneath, Top>> {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        allowTextMessages();
        addPerson({"五", "王", "", "", {{"13900139001", std::string(kABPersonPhoneMobileLabel)}}, {}, {}});
        // The line is registered before any case starts, so a caller's INVITE can reach the phone
        // for the in-call screen cases.
        auto registrar = launchRegistered("register.xml", 1);
        expectPassed(*registrar);
    }

    // The cast is not checked; index 2 is the contacts tab, which openContact and contacts() reach
    // after selecting 通讯录.
    UINavigationController& tabNavigation(int index) {
        return *dynamic_cast<UINavigationController*>(tabBar()->viewControllers()[index].get());
    }
    ContactListViewController& contacts() {
        return *dynamic_cast<ContactListViewController*>(tabNavigation(2).viewControllers().front().get());
    }
    // The dial pad sits directly in the tab bar at index 1, not inside a navigation controller.
    PhoneViewController& pad() { return *dynamic_cast<PhoneViewController*>(tabBar()->viewControllers()[1].get()); }
    CallViewController& callScreen() { return *app().callViewController(); }
    bool callScreenOnTop() { return frontLayerController(window()) == app().callViewController().get(); }

    // The text field on screen showing the text (its own, else its placeholder).
    std::shared_ptr<UITextField> fieldShowing(const std::string& text) {
        // Matches on visibleText, so an empty field is found by its placeholder, and only fields
        // visible in the tree count. The shared pointer keeps the field reachable after the screen
        // above it changes.
        for (auto* field : findAllOfClass<UITextField>(window()))
            if (visibleText(*field) == text && field->isVisibleInTree())
                return std::static_pointer_cast<UITextField>(field->sharedPtr());
        // The failure is non-fatal and yields nullptr, so each caller asserts on the result
        // itself.
        ADD_FAILURE() << "no field shows " << text;
        return nullptr;
    }
    void openContact() {
        ASSERT_TRUE(selectTab(window(), "通讯录"));
        ASSERT_TRUE(tapText(*tabNavigation(2).view(), kContactName));
        ASSERT_NE(dynamic_cast<SSPersonViewController*>(tabNavigation(2).topViewController()), nullptr);
    }
    static std::string editing(bool is) { return is ? " (editing)" : ""; }

public:
    // ---- what takes keys ----

    void editAContactsName() {
        // openContact's assertions return only from openContact, so this stops the setup as well.
        ASSERT_NO_FATAL_FAILURE(openContact());
        ASSERT_TRUE(tapBarItem(window(), *tabNavigation(2).topViewController()->navigationItem().rightBarButtonItem()));
        settle();
        ASSERT_NE(presented<UINavigationController>(window()), nullptr);
        // The editor's field holds the contact's 五; typing 六 appends to it, which shows the field
        // really takes keys.
        field_ = fieldShowing("五");
        ASSERT_TRUE(field_);
        typeText(*field_, "六");
        ASSERT_EQ(field_->text(), "五六");
    }
    void nameANewContact() {
        ASSERT_TRUE(selectTab(window(), "通讯录"));
        UIView* add = findByAccessibilityLabel(window(), "Add");
        ASSERT_NE(add, nullptr);
        tap(*add);
        settle();
        ASSERT_NE(screenOnWindow<ABNewPersonViewController>(window()), nullptr);
        // The empty field of a new contact is found by its placeholder.
        field_ = fieldShowing("名字");
        ASSERT_TRUE(field_);
        typeText(*field_, "三");
        ASSERT_EQ(field_->text(), "三");
    }
    void writeATextMessage() {
        ASSERT_NO_FATAL_FAILURE(openContact());
        auto* person = dynamic_cast<SSPersonViewController*>(tabNavigation(2).topViewController());
        tap(*person->footerView()->sendSMSButton());
        settle();
        auto* body = dynamic_cast<UITextView*>(findById(window(), "body"));
        ASSERT_NE(body, nullptr) << "no message composer";
        body_ = std::static_pointer_cast<UITextView>(body->sharedPtr());
        tap(*body_);
        // After the tap the body is first responder, so keys typed at the window go to it.
        ASSERT_TRUE(typeKeys("你好"));
        ASSERT_EQ(body_->text(), "你好");
    }
    void searchTheContacts() {
        ASSERT_TRUE(selectTab(window(), "通讯录"));
        search(*contacts().searchBar(), "w");
        ASSERT_EQ(contacts().searchBar()->text(), "w");
    }
    void typeANumber() {
        ASSERT_TRUE(selectTab(window(), "拨号盘"));
        ASSERT_TRUE(typeKeys("138"));
        ASSERT_EQ(pad().phoneLabel()->text(), "138");
    }

    std::string fieldShows() { return "\"" + field_->text() + "\"" + editing(field_->isEditing()); }
    std::string bodyShows() { return "\"" + body_->text() + "\"" + editing(body_->isFirstResponder()); }
    std::string searchShows() {
        UISearchBar& bar = *contacts().searchBar();
        return "\"" + bar.text() + "\"" + editing(bar.textField().isEditing()) +
               (contacts().searchDisplayController()->isActive() ? " searching" : "");
    }
    std::string padShows() {
        // The INVITE count catches a Return that places a call even when the label reads the same.
        return "\"" + pad().phoneLabel()->text() + "\", " + std::to_string(phoneMessages("INVITE ").size()) + " calls";
    }

    // ---- the screens' own alerts: a save while another program holds the book ----

    void saveTheContactsEdit() {
        // The address book stays held for the whole function, so the save cannot finish.
        AddressBookHeldElsewhere held;
        auto* editor = screenOnWindow<SSEditPersonViewController>(window());
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(tapBarItem(window(), *editor->navigationItem().rightBarButtonItem()));
        // Held past the wait the save gives the other program.
        advance(ABPendingSave::kWait.count() + 1);
        ASSERT_NE(topAlert(), nullptr);
    }
    void saveTheNewContact() {
        AddressBookHeldElsewhere held;
        ASSERT_TRUE(finishNewPerson(window(), true));
        advance(ABPendingSave::kWait.count() + 1);
        ASSERT_NE(topAlert(), nullptr);
    }

protected:
    void bringUp(const Beneath& beneath, Top top) {
        switch (top) {
            case Top::Alert:
                // Takers whose screens raise their own failure alert use that alert; the others
                // get a plain alert with one button.
                if (beneath.ownAlert) {
                    (this->*beneath.ownAlert)();
                } else {
                    std::make_shared<UIAlertView>("提示", "", nullptr, std::string("好"))->show();
                }
                break;
            case Top::ActionSheet:
                // The sheet is shown in whatever controller is frontmost, so it covers the taker's
                // screen.
                std::make_shared<UIActionSheet>("", nullptr, std::string("取消"), std::nullopt,
                                                std::vector<std::string>{"新建联系人"})
                    ->showInView(frontLayerController(window())->view().get());
                break;
            case Top::InCallScreen:
                // The script places an incoming call. The wait lasts until the call screen is in
                // front and its two-button bar is attached, the bar that takeAway taps to decline.
                caller_ = startCaller("incoming_declined.xml");
                ASSERT_TRUE(waitFor([&] { return callScreenOnTop() && callScreen().dualBottomBar()->superview(); }))
                    << caller_->diagnostics();
                break;
        }
        // Lets presentation finish before the test snapshots the screen beneath.
        settle();
    }
    void takeAway(Top top) {
        if (top != Top::InCallScreen) {
            // Closes the panel with its cancel button, checking for an alert first and otherwise
            // using the action sheet.
            ASSERT_TRUE(answerPanel(topAlert() ? topAlert()->cancelButtonIndex() : topActionSheet()->cancelButtonIndex()));
            return;
        }
        // Counts the disconnect reports already seen, so that the wait below needs a new one.
        const std::size_t ended = callStateReports(PJSIP_INV_STATE_DISCONNECTED);
        tap(*callScreen().dualBottomBar()->button());  // declines
        expectPassed(*caller_);
        ASSERT_TRUE(waitFor([&] { return callStateReports(PJSIP_INV_STATE_DISCONNECTED) > ended; }));
        // Gives the ended call's screen time to leave the front. The journey test finds it gone
        // after a one-second advance.
        advance(1.5);
    }

    std::shared_ptr<UITextField> field_;
    std::shared_ptr<UITextView> body_;
    std::unique_ptr<Sipp> caller_;
};

TEST_P(KeysBeneathTest, KeysChangeNothingBeneath) {
    const auto& [beneath, top] = GetParam();
    ASSERT_NO_FATAL_FAILURE((this->*beneath.startTaking)());
    ASSERT_NO_FATAL_FAILURE(bringUp(beneath, top));
    // The snapshot is taken after the top is up, so only the keys below are judged and not
    // whatever bringing up the cover changed.
    const std::string covered = (this->*beneath.shows)();

    // These cover each way text arrives: plain keys, an input method's committed text, a paste
    // ending in a line break, then Backspace and Return.
    typeKeys("7x");
    commitComposedText("字");
    pasteText("粘贴\n");
    pressBackspace();
    pressReturn();
    settle();
    EXPECT_EQ((this->*beneath.shows)(), covered) << beneath.name << " under the " << nameOf(top);

    // Runs after the expectation, so the cover is removed even when the comparison fails.
    ASSERT_NO_FATAL_FAILURE(takeAway(top));
}

// Combining 5 takers with 3 tops gives 15 cases.
INSTANTIATE_TEST_SUITE_P(
    EveryTopOverEveryTaker, KeysBeneathTest,
    ::testing::Combine(
        ::testing::Values(Beneath{"ContactEditorField", &KeysBeneathTest::editAContactsName, &KeysBeneathTest::fieldShows,
                                  &KeysBeneathTest::saveTheContactsEdit},
                          Beneath{"NewContactField", &KeysBeneathTest::nameANewContact, &KeysBeneathTest::fieldShows,
                                  &KeysBeneathTest::saveTheNewContact},
                          Beneath{"TextMessageBody", &KeysBeneathTest::writeATextMessage, &KeysBeneathTest::bodyShows,
                                  nullptr},
                          Beneath{"ContactsSearch", &KeysBeneathTest::searchTheContacts, &KeysBeneathTest::searchShows,
                                  nullptr},
                          Beneath{"DialPadNumber", &KeysBeneathTest::typeANumber, &KeysBeneathTest::padShows, nullptr}),
        ::testing::Values(Top::Alert, Top::ActionSheet, Top::InCallScreen)),
    [](const ::testing::TestParamInfo<std::tuple<Beneath, Top>>& info) {
        // Builds the case names, for example DialPadNumberUnderInCallScreen, from the taker's name
        // and the top's name.
        return std::string(std::get<0>(info.param).name) + "Under" + nameOf(std::get<1>(info.param));
    });

}  // namespace
}  // namespace pv::test
