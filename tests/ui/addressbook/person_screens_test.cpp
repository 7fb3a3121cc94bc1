#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "ui/addressbook/label_picker_view_controller.h"
#include "ui/addressbook/localized_label.h"
#include "ui/addressbook/new_person_view_controller.h"
#include "ui/addressbook/people_picker_navigation_controller.h"
#include "ui/services/application.h"
#include "platform/services/bundle.h"
#include "support/ui/address_book_driver.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace pv {
namespace {

class PersonScreens : public ::testing::Test {
protected:
    test::TempHome home;
    test::UIHarness ui;
    void TearDown() override { NSBundle::mainBundle().reset(); }
};

test::PersonFields named(std::string last, std::string first) {
    test::PersonFields f;
    f.last = std::move(last);
    f.first = std::move(first);
    return f;
}

ABMultiValueRef listOf(const ABRecordRef& person, ABPropertyID property) { return ABRecordCopyMultiValue(person, property); }

// The view in the table showing the text (a field: its text, else its
// placeholder), its row scrolled into sight as a person scrolls to it.
UIView* shown(UITableView& table, const std::string& text) {
    for (int s = 0; s < table.numberOfSections(); ++s)
        for (int r = 0; r < table.numberOfRowsInSection(s); ++r)
            if (auto cell = test::cellAt(table, s, r))
                if (UIView* v = test::findByText(*cell, text)) return v;
    return nullptr;
}

// Taps the field showing the text and types.
void typeInto(UITableView& table, const std::string& field, const std::string& text) {
    auto* f = dynamic_cast<UITextField*>(shown(table, field));
    ASSERT_NE(f, nullptr) << "no field shows " << field;
    test::typeText(*f, text);
}

// Taps the view showing the text (a row's title, a label button).
void tapShown(UITableView& table, const std::string& text) {
    UIView* v = shown(table, text);
    ASSERT_NE(v, nullptr) << "nothing shows " << text;
    test::tap(*v);
}

// Taps the remove button of the entry whose field shows the text.
void removeShown(UITableView& table, const std::string& text) {
    UIView* v = shown(table, text);
    ASSERT_NE(v, nullptr) << "nothing shows " << text;
    UIView* cell = v;
    while (cell && !dynamic_cast<UITableViewCell*>(cell)) cell = cell->superview();
    ASSERT_NE(cell, nullptr);
    auto remove = test::findAll(*cell, [](UIView& b) { return b.accessibilityLabel().rfind("删除", 0) == 0; });
    ASSERT_EQ(remove.size(), 1u);
    test::tap(*remove[0]);
}

// The table of the screen on top of the navigation controller.
UITableView& topTable(UINavigationController& nav) {
    return *dynamic_cast<UITableViewController&>(*nav.topViewController()).tableView();
}

// A screen that adds contacts the way the contact list and the call log do:
// pushes the new-person screen and pops it when it completes.
struct AddingScreen : UIViewController, ABNewPersonViewControllerDelegate {
    std::vector<ABRecordRef> completed;
    std::shared_ptr<ABNewPersonViewController> open(ABRecordRef person) {
        auto screen = std::make_shared<ABNewPersonViewController>();
        if (person) screen->setDisplayedPerson(person);
        screen->setNewPersonViewDelegate(this);
        navigationController()->pushViewController(screen, true);
        return screen;
    }
    void newPersonViewControllerDidCompleteWithNewPerson(ABNewPersonViewController&, const ABRecordRef& p) override {
        completed.push_back(p);
        navigationController()->popViewControllerAnimated(true);
    }
};

// The dial pad's way: a new person holding the typed number. A person types
// the name, adds a number and changes its label, adds one and removes it
// again, and a mail address and a note; Done saves it all.
TEST_F(PersonScreens, ANewPersonIsTypedFieldByFieldAndSavedOnDone) {
    auto adding = std::make_shared<AddingScreen>();
    auto nav = std::make_shared<UINavigationController>(adding);
    ui.show(nav);
    auto person = ABPersonCreate();
    auto phones = ABMultiValueCreateMutable(kABMultiStringPropertyType);
    ABMultiValueAddValueAndLabel(phones, "13800138000", kABPersonPhoneMobileLabel, nullptr);
    ASSERT_TRUE(ABRecordSetMultiValue(person, kABPersonPhoneProperty, phones, nullptr));
    adding->open(person);
    ui.settle();
    UITableView& table = topTable(*nav);

    // The screen edits from the start and shows the number it was given.
    EXPECT_TRUE(shown(table, "13800138000"));
    EXPECT_TRUE(shown(table, "手机"));
    typeInto(table, "姓氏", "张");
    typeInto(table, "名字", "三");
    tapShown(table, "添加电话");
    // The new number takes the keys at once, under the next free label.
    ASSERT_TRUE(test::typeKeys("010-1234"));
    EXPECT_TRUE(shown(table, "010-1234"));
    tapShown(table, "iPhone");
    ASSERT_TRUE(dynamic_cast<ABLabelPickerViewController*>(nav->topViewController()));
    tapShown(topTable(*nav), "工作");
    ui.settle();
    EXPECT_TRUE(shown(table, "工作"));
    tapShown(table, "添加电话");
    typeInto(table, "电话", "10086");
    removeShown(table, "10086");
    EXPECT_FALSE(shown(table, "10086"));
    tapShown(table, "添加电子邮件");
    typeInto(table, "电子邮件", "zs@example.com");
    typeInto(table, "备忘录", "同学");
    ASSERT_TRUE(test::finishNewPerson(ui.window(), true));

    ASSERT_EQ(adding->completed.size(), 1u);
    const ABRecordRef saved = adding->completed[0];
    ASSERT_TRUE(saved);
    EXPECT_EQ(nav->topViewController(), adding.get());
    auto fresh = ABAddressBookGetPersonWithRecordID(ABAddressBookCreate(nullptr), ABRecordGetRecordID(saved));
    ASSERT_TRUE(fresh);
    EXPECT_EQ(ABRecordCopyCompositeName(fresh), "张三");
    EXPECT_EQ(test::savedPhones(ABRecordGetRecordID(saved)), (std::vector<std::string>{"13800138000", "010-1234"}));
    EXPECT_EQ(ABMultiValueCopyLabelAtIndex(listOf(fresh, kABPersonPhoneProperty), 0),
              std::optional<std::string>(kABPersonPhoneMobileLabel));
    EXPECT_EQ(ABMultiValueCopyLabelAtIndex(listOf(fresh, kABPersonPhoneProperty), 1),
              std::optional<std::string>(kABWorkLabel));
    EXPECT_EQ(ABMultiValueCopyValueAtIndex(listOf(fresh, kABPersonEmailProperty), 0), Value("zs@example.com"));
    EXPECT_EQ(ABRecordCopyValue(fresh, kABPersonNoteProperty), Value("同学"));
}

// Done waits until the person holds something (a blank number is nothing);
// Cancel, or the back key (Escape), saves nothing, and the screen reports
// once.
TEST_F(PersonScreens, DoneWaitsForAValueAndCancelOrBackLeaveNothing) {
    for (const bool byKey : {false, true}) {
        SCOPED_TRACE(byKey);
        auto adding = std::make_shared<AddingScreen>();
        auto nav = std::make_shared<UINavigationController>(adding);
        ui.show(nav);
        auto screen = adding->open(nullptr);
        ui.settle();
        UITableView& table = topTable(*nav);
        const auto& done = *screen->navigationItem().rightBarButtonItem();
        EXPECT_FALSE(done.isEnabled());
        EXPECT_FALSE(test::finishNewPerson(ui.window(), true));
        typeInto(table, "名字", "x");
        EXPECT_TRUE(done.isEnabled());
        ASSERT_TRUE(test::pressBackspace());
        EXPECT_FALSE(done.isEnabled());
        tapShown(table, "添加电话");
        EXPECT_FALSE(done.isEnabled());
        typeInto(table, "电话", "10086");
        EXPECT_TRUE(done.isEnabled());

        if (byKey) {
            EXPECT_TRUE(test::pressBack());  // ends the typing
            EXPECT_TRUE(test::pressBack());  // leaves the screen
        } else {
            ASSERT_TRUE(test::finishNewPerson(ui.window(), false));
        }
        EXPECT_EQ(adding->completed, std::vector<ABRecordRef>{nullptr});
        EXPECT_EQ(nav->topViewController(), adding.get());
        EXPECT_EQ(ABAddressBookGetPersonCount(ABAddressBookCreate(nullptr)), 0);
        // Done left with the screen: nothing can report a second time.
        EXPECT_FALSE(test::tapBarItem(ui.window(), done));
        EXPECT_EQ(adding->completed.size(), 1u);
    }
}

// A save that fails (the book held by another program) is said, and what
// was typed stays on screen for another Done, or for Cancel.
TEST_F(PersonScreens, ANewPersonThatCannotBeSavedStaysOnScreenAndTheUserIsTold) {
    auto adding = std::make_shared<AddingScreen>();
    auto nav = std::make_shared<UINavigationController>(adding);
    ui.show(nav);
    adding->open(nullptr);
    ui.settle();
    UITableView& table = topTable(*nav);
    typeInto(table, "名字", "三");
    {
        // Another program keeps the book past the few seconds the save
        // waits for it: the user is told what is in the way.
        test::AddressBookHeldElsewhere held;
        ASSERT_TRUE(test::finishNewPerson(ui.window(), true));
        ui.advance(ABPendingSave::kWait.count() + 1);
        ASSERT_NE(test::topAlert(), nullptr);
        EXPECT_EQ(test::topAlert()->title(), "无法存储联系人");
        EXPECT_EQ(test::topAlert()->message(), "另一个程序正在使用通讯录，请等它用完后再试。");
        EXPECT_TRUE(test::answerPanel("好"));
        EXPECT_TRUE(adding->completed.empty());
        EXPECT_TRUE(shown(table, "三"));
    }
    ASSERT_TRUE(test::finishNewPerson(ui.window(), true));
    ASSERT_EQ(adding->completed.size(), 1u);
    ASSERT_TRUE(adding->completed[0]);
    auto fresh = ABAddressBookGetPersonWithRecordID(ABAddressBookCreate(nullptr), ABRecordGetRecordID(adding->completed[0]));
    ASSERT_TRUE(fresh);
    EXPECT_EQ(ABRecordCopyCompositeName(fresh), "三");
}

// A book that could not be opened is said with what kept it from opening,
// as that open found it, not by opening it again: another program holding a
// new book past the wait of the first open is said as such, though it lets
// go right after, and the window waits for one open only.
TEST_F(PersonScreens, ABookThatCouldNotBeOpenedIsSaidWithWhatKeptItFromOpening) {
    const auto file = ABAddressBookFilePath();
    ASSERT_TRUE(std::filesystem::create_directories(file.parent_path()));
    std::ofstream{file};
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    auto adding = std::make_shared<AddingScreen>();
    auto nav = std::make_shared<UINavigationController>(adding);
    ui.show(nav);
    adding->open(nullptr);
    ui.settle();
    typeInto(topTable(*nav), "名字", "三");
    test::LogCapture log;
    std::atomic<bool> done{false};
    std::thread holder([&] {
        while (!done && !log.contains("Database busy"))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    });
    ASSERT_TRUE(test::finishNewPerson(ui.window(), true));
    done = true;
    holder.join();
    sqlite3_close(other);

    ASSERT_NE(test::topAlert(), nullptr);
    EXPECT_EQ(test::topAlert()->title(), "无法存储联系人");
    EXPECT_EQ(test::topAlert()->message(), "另一个程序正在使用通讯录，请等它用完后再试。");
    const auto lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("is busy; waiting") != std::string::npos; }),
              1);
    EXPECT_TRUE(test::answerPanel("好"));
    EXPECT_TRUE(adding->completed.empty());
    ASSERT_TRUE(test::finishNewPerson(ui.window(), true));
    EXPECT_EQ(adding->completed.size(), 1u);
}

// Every kind of value the person holds can be entered: postal addresses
// and messaging accounts part by part, related names under the platform's
// labels or one of the user's own, dates as year-month-day.
TEST_F(PersonScreens, EveryKindOfValueCanBeEnteredWithItsLabel) {
    auto adding = std::make_shared<AddingScreen>();
    auto nav = std::make_shared<UINavigationController>(adding);
    ui.show(nav);
    adding->open(nullptr);
    ui.settle();
    UITableView& table = topTable(*nav);

    tapShown(table, "添加新地址");
    typeInto(table, "街道", "1 Road");
    typeInto(table, "城市", "北京");
    tapShown(table, "添加即时信息");
    typeInto(table, "服务", "QQ");
    typeInto(table, "用户名", "10001");
    tapShown(table, "添加关联人");
    typeInto(table, "关联人", "王芳");
    tapShown(table, "母亲");
    tapShown(topTable(*nav), "姐妹");
    ui.settle();
    tapShown(table, "添加关联人");
    typeInto(table, "关联人", "老李");
    tapShown(table, "母亲");
    typeInto(topTable(*nav), "自定标签", "邻居");
    ASSERT_TRUE(test::pressReturn());
    ui.settle();
    typeInto(table, "生日", "1990-05-01");
    ASSERT_TRUE(test::finishNewPerson(ui.window(), true));

    ASSERT_EQ(adding->completed.size(), 1u);
    auto fresh = ABAddressBookGetPersonWithRecordID(ABAddressBookCreate(nullptr),
                                                    ABRecordGetRecordID(adding->completed[0]));
    ASSERT_TRUE(fresh);
    EXPECT_EQ(ABMultiValueCopyValueAtIndex(listOf(fresh, kABPersonAddressProperty), 0),
              Value(Dictionary{{kABPersonAddressStreetKey, "1 Road"}, {kABPersonAddressCityKey, "北京"}}));
    EXPECT_EQ(ABMultiValueCopyLabelAtIndex(listOf(fresh, kABPersonAddressProperty), 0),
              std::optional<std::string>(kABHomeLabel));
    EXPECT_EQ(ABMultiValueCopyValueAtIndex(listOf(fresh, kABPersonInstantMessageProperty), 0),
              Value(Dictionary{{kABPersonInstantMessageServiceKey, "QQ"}, {kABPersonInstantMessageUsernameKey, "10001"}}));
    const auto related = listOf(fresh, kABPersonRelatedNamesProperty);
    ASSERT_EQ(ABMultiValueGetCount(related), 2);
    EXPECT_EQ(ABMultiValueCopyLabelAtIndex(related, 0), std::optional<std::string>(kABPersonSisterLabel));
    EXPECT_EQ(ABMultiValueCopyLabelAtIndex(related, 1), std::optional<std::string>("邻居"));
    EXPECT_EQ(ABRecordCopyValue(fresh, kABPersonBirthdayProperty), Value(Date{641563200}));  // 1990-05-01 12:00 UTC
}

// The dial pad's way: pick an existing person and add the typed number to
// it without going on; or let the picker go on to the person's numbers.
struct Dialpad : UIViewController, ABPeoplePickerNavigationControllerDelegate {
    std::shared_ptr<ABPeoplePickerNavigationController> picker;
    bool goOn = false;
    std::vector<std::string> events;

    void viewDidLoad() override {
        auto add = std::make_shared<UIButton>(CGRect(20, 100, 280, 44), UIButtonType::RoundedRect);
        add->setTitle("添加到现有联系人", UIControlStateNormal);
        add->addTarget(UIControlEventTouchUpInside, [this](UIControl&, UIEvent*) { openPicker(); });
        view()->addSubview(add);
    }
    void openPicker() {
        picker = std::make_shared<ABPeoplePickerNavigationController>();
        picker->navigationBar().setBarStyle(UIBarStyle::Black);
        picker->setPeoplePickerDelegate(this);
        presentModalViewController(picker, true);
    }
    bool peoplePickerNavigationControllerShouldContinueAfterSelectingPerson(ABPeoplePickerNavigationController& p,
                                                                           const ABRecordRef& person) override {
        events.push_back("person " + ABRecordCopyCompositeName(person));
        if (goOn) return true;
        auto phones = ABMultiValueCreateMutableCopy(ABRecordCopyMultiValue(person, kABPersonPhoneProperty));
        if (!phones) phones = ABMultiValueCreateMutable(kABMultiStringPropertyType);
        ABMultiValueAddValueAndLabel(phones, "01088886666", kABPersonPhoneMainLabel, nullptr);
        EXPECT_TRUE(ABRecordSetMultiValue(person, kABPersonPhoneProperty, phones, nullptr));
        EXPECT_TRUE(ABAddressBookSave(p.addressBook(), nullptr));
        dismissModalViewControllerAnimated(true);
        return false;
    }
    bool peoplePickerNavigationControllerShouldContinueAfterSelectingPerson(ABPeoplePickerNavigationController&,
                                                                           const ABRecordRef&, ABPropertyID property,
                                                                           ABMultiValueIdentifier) override {
        events.push_back("property " + std::to_string(property));
        return goOn;
    }
    void peoplePickerNavigationControllerDidCancel(ABPeoplePickerNavigationController&) override {
        events.push_back("cancel");
        dismissModalViewControllerAnimated(true);
    }
};

TEST_F(PersonScreens, PeoplePickerListsByNameAndLetsTheDelegateDecide) {
    auto zhangFields = named("张", "三");
    zhangFields.phones = {{"13800138000", kABPersonPhoneMobileLabel}};
    const ABRecordID zhang = test::addPerson(zhangFields);
    test::addPerson(named("Able", "Bob"));
    test::addPerson(named("Zed", "Alice"));
    auto pad = std::make_shared<Dialpad>();
    ui.show(pad);

    ASSERT_TRUE(test::tapText(ui.window(), "添加到现有联系人"));
    ui.settle();
    auto list = std::dynamic_pointer_cast<UITableViewController>(pad->picker->viewControllers().front());
    ASSERT_TRUE(list);
    const auto names = test::rowTexts(*list->tableView());
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(std::count(names.begin(), names.end(), "张三"), 1);
    ASSERT_TRUE(test::pickPerson(ui.window(), "张三"));
    EXPECT_EQ(pad->events, std::vector<std::string>{"person 张三"});
    EXPECT_FALSE(pad->modalViewController());
    EXPECT_EQ(test::savedPhones(zhang), (std::vector<std::string>{"13800138000", "01088886666"}));

    // Going on shows the person; a picked number is asked for, then dialled.
    pad->goOn = true;
    pad->events.clear();
    ASSERT_TRUE(test::tapText(ui.window(), "添加到现有联系人"));
    ui.settle();
    EXPECT_FALSE(test::pickPerson(ui.window(), "nobody"));
    ASSERT_TRUE(test::pickPerson(ui.window(), "张三"));
    auto* person = dynamic_cast<ABPersonViewController*>(pad->picker->topViewController());
    ASSERT_TRUE(person);
    ui.settle();
    EXPECT_EQ(test::rowTexts(*person->tableView()), (std::vector<std::string>{"手机", "主要"}));
    test::tapRow(*person->tableView(), 0, 1);
    EXPECT_EQ(pad->events.back(), "property " + std::to_string(kABPersonPhoneProperty));
    EXPECT_EQ(UIApplication::sharedApplication().openedURLs(), std::vector<std::string>{"tel:01088886666"});

    ASSERT_TRUE(test::cancelPeoplePicker(ui.window()));
    EXPECT_EQ(pad->events.back(), "cancel");
    EXPECT_FALSE(pad->modalViewController());
}

// The contact detail's editor: edits on, Cancel leaves, Done saves and leaves.
struct EditScreen : ABPersonViewController {
    void viewDidLoad() override {
        ABPersonViewController::viewDidLoad();
        setTitle("编辑联系人");
        setAllowsEditing(true);
        setEditing(true, false);
        navigationItem().setLeftBarButtonItem(UIBarButtonItem::withSystemItem(
            UIBarButtonSystemItem::Cancel, [this](UIBarButtonItem&) { dismissModalViewControllerAnimated(true); }));
    }
    void setEditing(bool editing, bool animated) override {
        ABPersonViewController::setEditing(editing, animated);
        if (editing) return;
        EXPECT_TRUE(ABAddressBookSave(addressBook(), nullptr));
        dismissModalViewControllerAnimated(true);
    }
};

TEST_F(PersonScreens, EditorChangesReachTheFileOnlyThroughDone) {
    auto fields = named("张", "三");
    fields.phones = {{"13800138000", kABPersonPhoneMobileLabel}};
    fields.emails = {{"zs@example.com", kABWorkLabel}};
    const ABRecordID id = test::addPerson(fields);
    auto book = ABAddressBookCreate(nullptr);
    auto person = ABAddressBookGetPersonWithRecordID(book, id);
    auto detail = std::make_shared<UIViewController>();
    ui.show(detail);

    for (bool done : {false, true}) {
        SCOPED_TRACE(done);
        auto editor = std::make_shared<EditScreen>();
        editor->setDisplayedPerson(person);
        detail->presentModalViewController(std::make_shared<UINavigationController>(editor), false);
        ui.settle();
        EXPECT_TRUE(editor->isEditing());
        EXPECT_EQ(editor->navigationItem().rightBarButtonItem()->displayTitle(), "完成");
        UITableView& table = *editor->tableView();
        auto* last = dynamic_cast<UITextField*>(shown(table, "张"));
        ASSERT_NE(last, nullptr);
        test::tap(*last);
        ASSERT_TRUE(test::pressBackspace());
        ASSERT_TRUE(test::typeKeys("章"));
        removeShown(table, "zs@example.com");
        tapShown(table, "添加电话");
        ASSERT_TRUE(test::typeKeys("010-1234"));
        // The record itself is untouched while the user edits.
        EXPECT_EQ(ABRecordCopyCompositeName(person), "张三");
        if (done) {
            ASSERT_TRUE(test::tapBarItem(ui.window(), *editor->navigationItem().rightBarButtonItem()));
        } else {
            EXPECT_TRUE(test::pressBack());  // ends the typing
            EXPECT_TRUE(test::pressBack());  // Cancel
        }
        EXPECT_FALSE(detail->modalViewController());

        auto fresh = ABAddressBookGetPersonWithRecordID(ABAddressBookCreate(nullptr), id);
        EXPECT_EQ(ABRecordCopyCompositeName(fresh), done ? "章三" : "张三");
        const std::vector<std::string> phones =
            done ? std::vector<std::string>{"13800138000", "010-1234"} : std::vector<std::string>{"13800138000"};
        EXPECT_EQ(test::savedPhones(id), phones);
        EXPECT_EQ(static_cast<bool>(listOf(fresh, kABPersonEmailProperty)), !done);
    }
}

TEST_F(PersonScreens, PersonScreenShowsLabelledValuesAndOpensThem) {
    // The application's own table has no say in the platform's labels.
    NSBundle::mainBundle().setLocalizedString("mobile", "移动电话");
    auto fields = named("张", "三");
    fields.note = "备注";
    fields.phones = {{"(010) 1234-5678", kABPersonPhoneMobileLabel}, {"110", "报警"}};
    fields.urls = {{"http://example.com/", kABPersonHomePageLabel}};
    const ABRecordID id = test::addPerson(fields);
    ABRecordRef elsewhere;  // kept until the save
    test::editAddressBookElsewhere([&](const ABAddressBookRef& book) {
        elsewhere = ABAddressBookGetPersonWithRecordID(book, id);
        auto& person = elsewhere;
        auto addresses = ABMultiValueCreateMutable(kABMultiDictionaryPropertyType);
        ABMultiValueAddValueAndLabel(addresses,
                                     Dictionary{{kABPersonAddressStreetKey, "1 Road"}, {kABPersonAddressCityKey, "北京"},
                                                {kABPersonAddressZIPKey, "100000"}, {kABPersonAddressCountryKey, "中国"}},
                                     kABHomeLabel, nullptr);
        EXPECT_TRUE(ABRecordSetMultiValue(person, kABPersonAddressProperty, addresses, nullptr));
    });
    auto screen = std::make_shared<ABPersonViewController>();
    screen->setDisplayedPerson(ABAddressBookGetPersonWithRecordID(ABAddressBookCreate(nullptr), id));
    ui.show(std::make_shared<UINavigationController>(screen));

    EXPECT_TRUE(test::findByText(ui.window(), "张三"));
    EXPECT_FALSE(screen->navigationItem().rightBarButtonItem());  // editing not allowed
    auto& table = *screen->tableView();
    EXPECT_EQ(test::rowTexts(table), (std::vector<std::string>{"手机", "报警", "主页", "住宅", "备忘录"}));
    EXPECT_EQ(test::cellAt(table, 2, 0)->detailTextLabel()->text(), "1 Road\n北京 100000\n中国");

    test::tapRow(table, 0, 0);
    test::tapRow(table, 1, 0);
    test::tapRow(table, 3, 0);  // a note has nothing to open
    EXPECT_EQ(UIApplication::sharedApplication().openedURLs(),
              (std::vector<std::string>{"tel:01012345678", "http://example.com/"}));
}

TEST(LocalizedLabel, PlatformLabelsInItsLanguageOthersAsTheyAre) {
    EXPECT_EQ(ABAddressBookCopyLocalizedLabel(kABPersonPhoneMainLabel), "主要");
    EXPECT_EQ(ABAddressBookCopyLocalizedLabel(kABPersonPhoneMobileLabel), "手机");
    EXPECT_EQ(ABAddressBookCopyLocalizedLabel(kABHomeLabel), "住宅");
    EXPECT_EQ(ABAddressBookCopyLocalizedLabel(kABPersonPhoneIPhoneLabel), "iPhone");
    EXPECT_EQ(ABAddressBookCopyLocalizedLabel("_$!<Custom>!$_"), "_$!<Custom>!$_");
    EXPECT_EQ(ABAddressBookCopyLocalizedLabel("办公室"), "办公室");
}

}  // namespace
}  // namespace pv
