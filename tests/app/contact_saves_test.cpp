// What the user changes in the address book while another program holds it.
// Every place a screen writes the book (a new contact, the contact editor, a
// number added to a contact from the dial pad, a contact's removal) waits its
// turn without holding up the window, keeps what was typed until the book
// answers, and, when the other program keeps the book past the wait, says so
// in the one alert of a change the book did not take.
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/phone_view_controller.h"
#include "app/support/app_fixture.h"
#include "core/run_loop.h"
#include "platform/addressbook/address_book_pending_save.h"
#include "screens/ss_edit_person_view_controller.h"
#include "screens/ss_person_view_controller.h"
#include "support/ui/address_book_driver.h"
#include "support/write_block.h"
#include "ui/addressbook/new_person_view_controller.h"
#include "ui/controllers/navigation_controller.h"
#include "ui/controllers/tab_bar_controller.h"

namespace pv::test {
namespace {

class ContactSaves;

// One place a screen writes the book.
struct Change {
    const char* where;
    // Through the window: goes to the screen and types the change.
    void (ContactSaves::*type)();
    // Taps what saves it.
    void (ContactSaves::*save)();
    // What was typed is still there for another try.
    bool (ContactSaves::*kept)();
    // The change is in the book.
    bool (ContactSaves::*stored)();
    const char* failureTitle;
};

void PrintTo(const Change& change, std::ostream* os) { *os << change.where; }

class ContactSaves : public AppFixture, public ::testing::WithParamInterface<Change> {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        signInOutOfReach();
        setSetting("cellularButton", false);
        wang_ = addPerson({"五", "王", "", "", {{"13900139001", std::string(kABPersonPhoneMobileLabel)}}, {}, {}});
        launch();
    }

    UINavigationController& contactsNavigation() {
        return *dynamic_cast<UINavigationController*>(tabBar()->viewControllers()[2].get());
    }
    PhoneViewController& pad() { return *dynamic_cast<PhoneViewController*>(tabBar()->viewControllers()[1].get()); }
    ABRecordRef wangAsStored() { return ABAddressBookGetPersonWithRecordID(ABAddressBookCreate(nullptr), wang_); }
    SSPersonViewController* contactScreen() {
        return dynamic_cast<SSPersonViewController*>(contactsNavigation().topViewController());
    }
    SSEditPersonViewController* editor() {
        auto navigation = presented<UINavigationController>(window());
        return navigation ? dynamic_cast<SSEditPersonViewController*>(navigation->topViewController()) : nullptr;
    }
    void openWang() {
        ASSERT_TRUE(selectTab(window(), "通讯录"));
        ASSERT_TRUE(tapText(*contactsNavigation().view(), "王五"));
        ASSERT_NE(contactScreen(), nullptr);
    }

public:
    // A new contact from the contacts tab's +.
    void typeNewContact() {
        ASSERT_TRUE(selectTab(window(), "通讯录"));
        ASSERT_TRUE(tapBarItem(window(), *contactsNavigation().topViewController()->navigationItem().rightBarButtonItem()));
        settle();
        auto* screen = screenOnWindow<ABNewPersonViewController>(window());
        ASSERT_NE(screen, nullptr);
        auto* first = dynamic_cast<UITextField*>(findByText(*screen->view(), "名字"));
        ASSERT_NE(first, nullptr);
        typeText(*first, "六");
    }
    void saveNewContact() { ASSERT_TRUE(finishNewPerson(window(), true)); }
    bool newContactKept() {
        auto* screen = screenOnWindow<ABNewPersonViewController>(window());
        return screen && contactsNavigation().topViewController() == screen && findByText(*screen->view(), "六");
    }
    bool newContactStored() {
        for (const auto& person : ABAddressBookCopyArrayOfAllPeople(ABAddressBookCreate(nullptr)))
            if (ABRecordCopyValue(person, kABPersonFirstNameProperty) == Value("六")) return true;
        return false;
    }

    // The contact's first name changed in the editor of its screen.
    void typeEdit() {
        openWang();
        ASSERT_FALSE(HasFatalFailure());
        editOpenContact();
    }
    void editOpenContact() {
        ASSERT_TRUE(tapBarItem(window(), *contactScreen()->navigationItem().rightBarButtonItem()));
        settle();
        ASSERT_NE(editor(), nullptr);
        auto* first = dynamic_cast<UITextField*>(findByText(*editor()->view(), "五"));
        ASSERT_NE(first, nullptr);
        retypeText(*first, "久");
    }
    void saveEdit() {
        ASSERT_NE(editor(), nullptr);
        ASSERT_TRUE(tapBarItem(window(), *editor()->navigationItem().rightBarButtonItem()));
    }
    // In its field, or, while the save waits, in the name the editor shows.
    bool editKept() {
        return editor() && !findAll(*editor()->view(), [](UIView& v) {
                               return visibleText(v).find("久") != std::string::npos;
                           }).empty();
    }
    bool editStored() {
        const auto wang = wangAsStored();
        return wang && ABRecordCopyValue(wang, kABPersonFirstNameProperty) == Value("久");
    }

    // A number typed on the dial pad added to the contact.
    void typeNumber() {
        ASSERT_TRUE(selectTab(window(), "拨号盘"));
        ASSERT_TRUE(typeKeys("555"));
    }
    void addNumber() {
        tap(*pad().addContactButton());
        ASSERT_TRUE(answerPanel("添加到现有联系人"));
        ASSERT_TRUE(pickPerson(window(), "王五"));
    }
    bool numberKept() { return pad().phoneLabel()->text() == "555"; }
    bool numberStored() { return savedPhones(wang_) == std::vector<std::string>{"13900139001", "555"}; }

    // The contact removed from its screen. The screen's removal sheet has
    // no control of its own on this phone; the sheet is answered as a
    // person does.
    void openContact() { openWang(); }
    void removeContact() {
        ASSERT_NE(contactScreen(), nullptr);
        contactScreen()->deletePerson();
        ASSERT_TRUE(answerPanel("Delete Contact"));
    }
    bool contactKept() { return contactScreen() && wangAsStored(); }
    bool removalStored() { return !wangAsStored(); }

    // The contact's removal asked for while another program holds the book,
    // and, while it waits, the contact's first name changed in its editor.
    void editWhileRemovalWaits(std::optional<AddressBookHeldElsewhere>& held) {
        openWang();
        ASSERT_FALSE(HasFatalFailure());
        held.emplace();
        removeContact();
        ASSERT_FALSE(HasFatalFailure());
        advance(1);
        EXPECT_EQ(topAlert(), nullptr);
        editOpenContact();
    }

protected:
    ABRecordID wang_ = kABRecordInvalidID;
};

TEST_P(ContactSaves, WaitWithoutHoldingUpTheWindowAndSayWhatIsInTheWay) {
    const Change& change = GetParam();
    (this->*change.type)();
    ASSERT_FALSE(HasFatalFailure());
    {
        // Held past the wait: the user is told, and what was typed stays.
        AddressBookHeldElsewhere held;
        (this->*change.save)();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(topAlert(), nullptr) << "the save waits its turn";
        advance(ABPendingSave::kWait.count() + 1);
        ASSERT_NE(topAlert(), nullptr);
        EXPECT_EQ(topAlert()->title(), change.failureTitle);
        EXPECT_EQ(topAlert()->message(), "另一个程序正在使用通讯录，请等它用完后再试。");
        EXPECT_TRUE(answerPanel("好"));
        EXPECT_TRUE((this->*change.kept)());
        EXPECT_FALSE((this->*change.stored)());
    }
    {
        // Tried again, and let go while the save waits: the window goes on
        // meanwhile (a timer of the main loop runs), and the change is saved.
        std::optional<AddressBookHeldElsewhere> held;
        held.emplace();
        (this->*change.save)();
        ASSERT_FALSE(HasFatalFailure());
        bool ticked = false;
        const auto tick = Timer::scheduled(RunLoop::main(), std::chrono::milliseconds(500), false,
                                           [&](Timer&) { ticked = true; });
        advance(1);
        EXPECT_TRUE(ticked);
        EXPECT_EQ(topAlert(), nullptr);
        EXPECT_TRUE((this->*change.kept)());
        EXPECT_FALSE((this->*change.stored)());
        held.reset();
        advance(1);
    }
    EXPECT_EQ(topAlert(), nullptr);
    EXPECT_TRUE((this->*change.stored)());
}

// A book its files kept from being written when the screen opened it (its
// handle then reads only) takes the change tried again once they can be
// written: the screen does not keep saying the book cannot be written.
TEST_P(ContactSaves, ABookThatCouldNotBeWrittenTakesTheChangeOnceItCan) {
    const Change& change = GetParam();
    const auto file = ABAddressBookFilePath();
    std::optional<WriteBlock> book(std::in_place, file), journal(std::in_place, file.string() + "-wal");
    if (!book->holds() || !journal->holds())
        GTEST_SKIP() << "this user can neither hold a file immutable nor be kept out by permissions";
    (this->*change.type)();
    ASSERT_FALSE(HasFatalFailure());
    (this->*change.save)();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(topAlert(), nullptr);
    EXPECT_EQ(topAlert()->title(), change.failureTitle);
    EXPECT_EQ(topAlert()->message(), "通讯录的文件或文件夹无法写入。");
    EXPECT_TRUE(answerPanel("好"));
    EXPECT_TRUE((this->*change.kept)());
    EXPECT_FALSE((this->*change.stored)());

    book.reset();
    journal.reset();
    (this->*change.save)();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(topAlert(), nullptr);
    EXPECT_TRUE((this->*change.stored)());
}

// Nothing to wait for when the book's files cannot be written: the alert
// comes at once and says so. The phone has them open already, so they are
// held immutable, which refuses writes through open descriptors too.
TEST_F(ContactSaves, ANewContactTheFileCannotTakeIsSaidAtOnce) {
    typeNewContact();
    ASSERT_FALSE(HasFatalFailure());
    const auto file = ABAddressBookFilePath();
    WriteBlock book(file), journal(file.string() + "-wal");
    if (!book.immutable() || !journal.immutable()) GTEST_SKIP() << "this user cannot hold a file immutable";
    saveNewContact();
    ASSERT_NE(topAlert(), nullptr);
    EXPECT_EQ(topAlert()->title(), "无法存储联系人");
    EXPECT_EQ(topAlert()->message(), "通讯录的文件或文件夹无法写入。");
    EXPECT_TRUE(answerPanel("好"));
    EXPECT_TRUE(newContactKept());
    EXPECT_FALSE(newContactStored());
}

// Two numbers added to the contact from the dial pad while another program
// holds the book: the first one the book does not take is said, and does
// not take the second, still waiting its turn, with it; the second is
// saved once the book is let go, and only then said to be.
TEST_F(ContactSaves, ANumberTheBookDidNotTakeLeavesTheNextOneToBeSaved) {
    typeNumber();
    ASSERT_FALSE(HasFatalFailure());
    std::optional<AddressBookHeldElsewhere> held(std::in_place);
    addNumber();
    ASSERT_FALSE(HasFatalFailure());
    advance(2);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(pressBackspace());
    ASSERT_TRUE(typeKeys("777"));
    addNumber();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(topAlert(), nullptr);

    advance(ABPendingSave::kWait.count() - 1);
    ASSERT_NE(topAlert(), nullptr) << "the first number waited its five seconds";
    EXPECT_EQ(topAlert()->title(), "无法存储联系人");
    EXPECT_TRUE(answerPanel("好"));
    held.reset();
    advance(1);
    EXPECT_EQ(topAlert(), nullptr);
    EXPECT_EQ(savedPhones(wang_), (std::vector<std::string>{"13900139001", "777"}));
}

// A contact's removal and an edit of it from its screen, waiting for the
// book together, each get their own answer: the removal the book does not
// take leaves the edit to be saved, and an edit cancelled leaves the
// removal to be made.
TEST_F(ContactSaves, ARemovalTheBookDidNotTakeLeavesTheContactsEditToBeSaved) {
    std::optional<AddressBookHeldElsewhere> held;
    editWhileRemovalWaits(held);
    ASSERT_FALSE(HasFatalFailure());
    saveEdit();
    advance(ABPendingSave::kWait.count() - 0.5);
    ASSERT_NE(topAlert(), nullptr) << "the removal waited its five seconds";
    EXPECT_EQ(topAlert()->title(), "无法删除联系人");
    EXPECT_TRUE(answerPanel("好"));
    held.reset();
    advance(1);
    EXPECT_EQ(topAlert(), nullptr);
    EXPECT_TRUE(editStored());
}

TEST_F(ContactSaves, AnEditCancelledLeavesTheContactsRemovalToBeMade) {
    std::optional<AddressBookHeldElsewhere> held;
    editWhileRemovalWaits(held);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(tapBarItem(window(), *editor()->navigationItem().leftBarButtonItem()));
    held.reset();
    advance(1);
    EXPECT_EQ(topAlert(), nullptr);
    EXPECT_TRUE(removalStored());
}

// Another program deletes the contact while it is being edited: the edit
// has no contact left to go into, and the user is told so, not shown a save.
TEST_F(ContactSaves, AnEditOfAContactDeletedElsewhereIsNotReportedSaved) {
    typeEdit();
    ASSERT_FALSE(HasFatalFailure());
    {
        const auto elsewhere = ABAddressBookCreate(nullptr);
        ASSERT_TRUE(ABAddressBookRemoveRecord(elsewhere, ABAddressBookGetPersonWithRecordID(elsewhere, wang_), nullptr));
        ASSERT_TRUE(ABAddressBookSave(elsewhere, nullptr));
    }
    saveEdit();
    advance(1);
    ASSERT_NE(topAlert(), nullptr);
    EXPECT_EQ(topAlert()->title(), "无法存储联系人");
    EXPECT_EQ(topAlert()->message(), "该联系人已被删除，修改未能存储。");
    EXPECT_TRUE(answerPanel("好"));
    EXPECT_TRUE(editKept());
    EXPECT_EQ(wangAsStored(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    EveryScreenThatWritesTheBook, ContactSaves,
    ::testing::Values(
        Change{"NewContact", &ContactSaves::typeNewContact, &ContactSaves::saveNewContact,
               &ContactSaves::newContactKept, &ContactSaves::newContactStored, "无法存储联系人"},
        Change{"Editor", &ContactSaves::typeEdit, &ContactSaves::saveEdit, &ContactSaves::editKept,
               &ContactSaves::editStored, "无法存储联系人"},
        Change{"DialPadNumber", &ContactSaves::typeNumber, &ContactSaves::addNumber, &ContactSaves::numberKept,
               &ContactSaves::numberStored, "无法存储联系人"},
        Change{"Removal", &ContactSaves::openContact, &ContactSaves::removeContact, &ContactSaves::contactKept,
               &ContactSaves::removalStored, "无法删除联系人"}),
    [](const ::testing::TestParamInfo<Change>& info) { return std::string(info.param.where); });

}  // namespace
}  // namespace pv::test
