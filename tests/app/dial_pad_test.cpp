// The dial-pad tab: typing on the keypad, naming the number, calling,
// redial, delete repeat, the cellular button and the registration line.
#include <optional>

#include "addressbook/ab_contact.h"
#include "addressbook/ab_contacts_helper.h"
#include "app/phone_pad.h"
#include "app/phone_view_controller.h"
#include "app/support/app_fixture.h"
#include "support/ui/address_book_driver.h"
#include "screens/support/dial_recorder.h"
#include "db/weibo_buddy_mgr.h"
#include "foundation/extensions/string_additions.h"
#include "platform/addressbook/multi_value.h"
#include "ui/addressbook/localized_label.h"
#include "platform/audio/system_sound.h"
#include "platform/services/user_defaults.h"
#include "support/window/qt_app.h"
#include "support/window/qt_input.h"
#include "ui/window/phone_window.h"
#include "voip/sip_notifications.h"
#include "support/window/drawn_text.h"

namespace pv::test {
namespace {

// Where each key of the dial pad's keypad is, in the keypad's coordinates.
CGPoint keyPoint(char key) {
    static const std::string keys = "123456789*0#";
    const auto i = static_cast<int>(keys.find(key));
    return {50.0 + 107 * (i % 3), 30.0 + 68 * (i / 3)};
}

class DialPadTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        signInOutOfReach();
        launch();
        EXPECT_TRUE(selectTab(window(), "拨号盘"));
        pad().setPhoneCallDelegate(&recorder_);
    }
    void TearDown() override {
        pad().setPhoneCallDelegate(&app());
        AppFixture::TearDown();
    }
    PhoneViewController& pad() { return *dynamic_cast<PhoneViewController*>(tabBar()->viewControllers()[1].get()); }
    void type(const std::string& keys) {
        for (char k : keys) tapAt(*pad().pad(), keyPoint(k));
    }
    std::string typed() { return pad().phoneLabel()->text(); }
    std::string name() { return pad().lcd()->middleLabel().text(); }

    DialRecorder recorder_;
};

TEST_F(DialPadTest, TypingEnablesTheCallButtonsAndHeldKeysReplaceThemselves) {
    EXPECT_FALSE(pad().callButton()->isEnabled());
    EXPECT_FALSE(pad().gsmCallButton()->isEnabled());
    EXPECT_EQ(pad().lcd()->rightLabel().text(), "服务不可用");
    type("12");
    EXPECT_EQ(typed(), "12");
    EXPECT_TRUE(pad().callButton()->isEnabled());
    EXPECT_EQ(pad().lcdBackground(), "lcd_top_simple.png");
    hold(*ui_, *pad().pad(), keyPoint('0'), 0.5);
    EXPECT_EQ(typed(), "12+");
    hold(*ui_, *pad().pad(), keyPoint('*'), 0.5);
    EXPECT_EQ(typed(), "12+,");
    // The field never opens the system keyboard.
    tap(*pad().phoneLabel());
    EXPECT_FALSE(pad().phoneLabel()->isEditing());
}

TEST_F(DialPadTest, TheKeyboardPressesTheKeysDeletesAndCalls) {
    // A typed key clicks and names the number as a tap on the keypad does.
    clearPlayedSystemSounds();
    EXPECT_TRUE(typeKeys("139*#"));
    EXPECT_EQ(typed(), "139*#");
    EXPECT_EQ(playedSystemSounds().size(), 5u);
    ASSERT_FALSE(playedSystemSounds().empty());
    EXPECT_NE(playedSystemSounds().back().find("dtmf-#"), std::string::npos);
    EXPECT_TRUE(pad().callButton()->isEnabled());
    EXPECT_EQ(pad().lcdBackground(), "lcd_top_simple.png");
    EXPECT_FALSE(typeKeys("a+"));  // not keys of the keypad
    EXPECT_EQ(typed(), "139*#");
    EXPECT_EQ(pad().pad()->downKey(), PhonePad::kNoKey);  // pressed and released

    EXPECT_TRUE(pressBackspace());
    EXPECT_TRUE(pressBackspace());
    EXPECT_EQ(typed(), "139");
    advance(1.2);  // a key press is no held button: nothing more goes
    EXPECT_EQ(typed(), "139");

    EXPECT_TRUE(pressReturn());
    ASSERT_EQ(recorder_.calls.size(), 1u);
    EXPECT_EQ(recorder_.calls[0].number, "139");
    EXPECT_EQ(typed(), "");
    // Return on the empty field brings the number back, as the call button does.
    EXPECT_TRUE(pressReturn());
    EXPECT_EQ(typed(), "139");
    EXPECT_EQ(recorder_.calls.size(), 1u);

    // Deleting down to nothing disables the call buttons.
    for (int i = 0; i < 3; ++i) pressBackspace();
    EXPECT_EQ(typed(), "");
    EXPECT_FALSE(pad().callButton()->isEnabled());

    // Keys reach the dial pad only while it is the screen in front.
    EXPECT_TRUE(selectTab(window(), "通讯录"));
    EXPECT_FALSE(typeKeys("5"));
    EXPECT_TRUE(selectTab(window(), "拨号盘"));
    auto alert = std::make_shared<UIAlertView>("提示", "", nullptr, "确认");
    alert->show();
    EXPECT_FALSE(typeKeys("5"));
    ASSERT_TRUE(answerPanel("确认"));
    EXPECT_TRUE(typeKeys("5"));
    EXPECT_EQ(typed(), "5");
}

TEST_F(DialPadTest, KeysTypedInTheDesktopWindowReachTheDialPad) {
    ensureQtApplication();
    PhoneWindow phone{PhoneWindow::Actions{}};
    qtType(phone, "138*#");
    EXPECT_EQ(typed(), "138*#");
    qtKey(phone, Qt::Key_Backspace);
    EXPECT_EQ(typed(), "138*");
    qtKey(phone, Qt::Key_Return);
    ASSERT_EQ(recorder_.calls.size(), 1u);
    EXPECT_EQ(recorder_.calls[0].number, "138*");
}

TEST_F(DialPadTest, ALongNumberShrinksToFitTheDisplayInsteadOfBeingCut) {
    const std::string number = "1380013800013800138000123";
    type(number);
    settle();
    std::optional<DrawnText> shown;
    for (const DrawnText& run : drawnTexts())
        if (run.text.toStdString() == number) shown = run;
    ASSERT_TRUE(shown) << "the whole number is drawn";
    EXPECT_LT(shown->font.pixelSize(), 35);
    EXPECT_GE(shown->font.pixelSize(), 15);
    EXPECT_LE(shown->width(), pad().phoneLabel()->bounds().width() + 0.5);
}

TEST_F(DialPadTest, AFriendsNumberIsNamedAndDialledOnItsLine) {
    CommunityBuddy buddy;
    buddy.wType = "addr";
    buddy.wUid = md5HexDigestBase64("13912345678");
    buddy.screenName = "王五";
    buddy.linenumber = "8001009";
    ASSERT_TRUE(WeiboBuddyMgr(app().appDb()).insertWeiboBuddy(buddy));

    type("13");
    EXPECT_EQ(name(), "");
    type("912345678");
    EXPECT_EQ(name(), "王五 Parlavox");
    EXPECT_EQ(pad().sipNumber(), "8001009");
    tap(*pad().callButton());
    ASSERT_EQ(recorder_.calls.size(), 1u);
    EXPECT_EQ(recorder_.calls[0].number, "8001009");
    EXPECT_FALSE(recorder_.calls[0].normalize);
    EXPECT_EQ(recorder_.calls[0].meta, std::optional<std::string>("addr:13800138000"));
    EXPECT_EQ(typed(), "");
    EXPECT_EQ(name(), "");
    EXPECT_EQ(pad().lcdBackground(), "lcd_top.png");

    // Redial: the first press brings the number back, the second calls it.
    tap(*pad().callButton());
    EXPECT_EQ(recorder_.calls.size(), 1u);
    EXPECT_EQ(typed(), "13912345678");
    tap(*pad().callButton());
    EXPECT_EQ(recorder_.calls.size(), 2u);
}

TEST_F(DialPadTest, AContactsNumberIsNamedWithItsLabel) {
    auto contact = ABContact::contact();
    contact->setLastname("赵");
    contact->setFirstname("六");
    contact->setPhoneDictionaries(Array{Value(Dictionary{{"value", "139-1234-5679"}, {"label", kABPersonPhoneMobileLabel}})});
    ASSERT_TRUE(ABContactsHelper::addContact(contact, nullptr));
    app().allPhoneNumberAndAbId().set("13912345679", static_cast<int>(contact->recordID()));

    type("13912345679");
    EXPECT_EQ(name(), ABRecordCopyCompositeName(contact->record()) + " " +
                          ABAddressBookCopyLocalizedLabel(kABPersonPhoneMobileLabel));
    tap(*pad().callButton());
    EXPECT_EQ(recorder_.calls.back().number, "13912345679");
}

TEST_F(DialPadTest, HoldingDeleteRemovesOneDigitAtOnceOneEveryFifthOfASecondAndAllAtTheSixthStep) {
    type("12345678");
    touchDown(*pad().deleteButton(), {10, 10});
    EXPECT_EQ(typed(), "1234567");
    advance(0.2);
    advance(0.2);
    advance(0.2);
    EXPECT_EQ(typed(), "1234");
    advance(0.2);
    EXPECT_EQ(typed(), "123");
    advance(0.2);  // 1.0 s after the press: the sixth step
    EXPECT_EQ(typed(), "");
    touchUp(*pad().deleteButton(), {10, 10});
    EXPECT_FALSE(pad().callButton()->isEnabled());
    EXPECT_FALSE(pad().gsmCallButton()->isEnabled());
    EXPECT_EQ(pad().lcdBackground(), "lcd_top.png");

    // A short press removes one digit.
    type("98");
    tap(*pad().deleteButton());
    EXPECT_EQ(typed(), "9");
}

TEST_F(DialPadTest, TheCellularButtonHandsTheNumberToThePhonesDialer) {
    application().setURLHandler([](const std::string&) { return true; });
    type("10086");
    tap(*pad().gsmCallButton());
    EXPECT_EQ(application().openedURLs(), std::vector<std::string>{"tel://10086"});
    EXPECT_EQ(typed(), "10086");

    // No handler for tel: on this desktop: the user is told.
    application().setURLHandler([](const std::string&) { return false; });
    tap(*pad().gsmCallButton());
    EXPECT_TRUE(logged("tel://"));
    ASSERT_NE(topAlert(), nullptr);
    EXPECT_EQ(topAlert()->message(), "这台电脑无法拨打手机电话");
    EXPECT_TRUE(answerPanel("确认"));
}

TEST_F(DialPadTest, WithoutTheCellularButtonTheLeftSlotAddsToTheContacts) {
    EXPECT_EQ(pad().gsmCallButton()->superview() != nullptr, true);
    setSetting("cellularButton", false);
    auto other = std::make_shared<PhoneViewController>();
    other->view();
    EXPECT_NE(other->addContactButton()->superview(), nullptr);
    EXPECT_EQ(other->gsmCallButton()->superview(), nullptr);

    // With an empty address book the new-person screen comes at once, with the number.
    window().setRootViewController(other);
    tap(*other->addContactButton());
    EXPECT_EQ(window().rootViewController()->modalViewController(), nullptr) << "nothing for an empty field";
    for (char k : std::string("555")) tapAt(*other->pad(), keyPoint(k));
    tap(*other->addContactButton());
    ASSERT_NE(window().rootViewController()->modalViewController(), nullptr);
    EXPECT_NE(findByText(*window().rootViewController()->modalViewController()->view(), "555"), nullptr);
}

// The dial pad whose left button adds the typed number to the contacts.
class DialPadAddingTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        signInOutOfReach();
        setSetting("cellularButton", false);
        launch();
        EXPECT_TRUE(selectTab(window(), "拨号盘"));
    }
    PhoneViewController& pad() { return *dynamic_cast<PhoneViewController*>(tabBar()->viewControllers()[1].get()); }
};

// The typed number added to a contact picked from the list is saved; when
// the book cannot take it (another program holds it) the user is told, and
// the number stays on the pad for another try.
TEST_F(DialPadAddingTest, ANumberAddedToAContactIsSavedOrTheFailureIsSaid) {
    const ABRecordID wang = addPerson({"五", "王", "", "", {{"13900139001", std::string(kABPersonPhoneMobileLabel)}}, {}, {}});
    for (const bool held : {true, false}) {
        SCOPED_TRACE(held);
        for (char k : std::string("555")) tapAt(*pad().pad(), keyPoint(k));
        std::optional<AddressBookHeldElsewhere> holder;
        if (held) holder.emplace();
        tap(*pad().addContactButton());
        ASSERT_TRUE(answerPanel("添加到现有联系人"));
        ASSERT_TRUE(pickPerson(window(), "王五"));
        EXPECT_EQ(tabBar()->modalViewController(), nullptr);
        if (held) {
            // Held past the few seconds the save waits for its turn.
            advance(ABPendingSave::kWait.count() + 1);
            holder.reset();
            EXPECT_EQ(topAlertTitle(), "无法存储联系人");
            EXPECT_TRUE(answerPanel("好"));
            EXPECT_EQ(pad().phoneLabel()->text(), "555");
            EXPECT_EQ(savedPhones(wang), std::vector<std::string>{"13900139001"});
        } else {
            EXPECT_EQ(savedPhones(wang), (std::vector<std::string>{"13900139001", "555"}));
        }
        while (!pad().phoneLabel()->text().empty()) ASSERT_TRUE(pressBackspace());
    }
}

TEST_F(DialPadTest, TheRegistrationLineFollowsTheLine) {
    NotificationCenter::defaultCenter().post(kSIPRegState, nullptr, Value(Dictionary{{"Status", 200}, {"StatusText", "OK"}}));
    EXPECT_EQ(pad().lcd()->rightLabel().text(), "已连接");
    NotificationCenter::defaultCenter().post(kSIPRegState, nullptr,
                                             Value(Dictionary{{"Status", 408}, {"StatusText", "Request Timeout"}}));
    EXPECT_EQ(pad().lcd()->rightLabel().text(), "Request Timeout");
}

}  // namespace
}  // namespace pv::test
