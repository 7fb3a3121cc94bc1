#include <gtest/gtest.h>

#include "ui/addressbook/localized_label.h"
#include "ui/addressbook/new_person_view_controller.h"
#include "ui/addressbook/people_picker_navigation_controller.h"
#include "ui/services/application.h"
#include "platform/services/bundle.h"
#include "support/ui/address_book_driver.h"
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

TEST_F(PersonScreens, NewPersonWithTheTypedNumberIsSavedOnDone) {
    auto adding = std::make_shared<AddingScreen>();
    auto nav = std::make_shared<UINavigationController>(adding);
    ui.show(nav);
    auto person = ABPersonCreate();
    auto phones = ABMultiValueCreateMutable(kABMultiStringPropertyType);
    ABMultiValueAddValueAndLabel(phones, "13800138000", kABPersonPhoneMobileLabel, nullptr);
    ASSERT_TRUE(ABRecordSetMultiValue(person, kABPersonPhoneProperty, phones, nullptr));
    auto screen = adding->open(person);
    ui.settle();

    // The screen edits from the start and shows the number it was given.
    EXPECT_TRUE(screen->isEditing());
    EXPECT_TRUE(test::findByText(ui.window(), "13800138000"));
    EXPECT_TRUE(test::findByText(ui.window(), "mobile"));
    ASSERT_TRUE(screen->editValue(kABPersonLastNameProperty, "张"));
    ASSERT_TRUE(screen->editValue(kABPersonFirstNameProperty, "三"));
    EXPECT_FALSE(screen->editValue(kABPersonPhoneProperty, "1"));  // a list, not a single value
    ASSERT_TRUE(test::finishNewPerson(ui.window(), true));

    ASSERT_EQ(adding->completed.size(), 1u);
    const ABRecordRef saved = adding->completed[0];
    ASSERT_TRUE(saved);
    EXPECT_NE(ABRecordGetRecordID(saved), kABRecordInvalidID);
    EXPECT_EQ(nav->topViewController(), adding.get());
    auto fresh = ABAddressBookGetPersonWithRecordID(ABAddressBookCreate(nullptr), ABRecordGetRecordID(saved));
    ASSERT_TRUE(fresh);
    EXPECT_EQ(ABRecordCopyCompositeName(fresh), "张三");
    EXPECT_EQ(test::savedPhones(ABRecordGetRecordID(saved)), std::vector<std::string>{"13800138000"});
    EXPECT_EQ(ABMultiValueCopyLabelAtIndex(listOf(fresh, kABPersonPhoneProperty), 0),
              std::optional<std::string>(kABPersonPhoneMobileLabel));
}

TEST_F(PersonScreens, BlankNewPersonCannotBeDoneAndCancelSavesNothing) {
    auto adding = std::make_shared<AddingScreen>();
    auto nav = std::make_shared<UINavigationController>(adding);
    ui.show(nav);
    auto screen = adding->open(nullptr);
    ui.settle();
    EXPECT_FALSE(test::finishNewPerson(ui.window(), true));
    ASSERT_TRUE(screen->editValue(kABPersonFirstNameProperty, "x"));
    EXPECT_TRUE(screen->navigationItem().rightBarButtonItem()->isEnabled());
    ASSERT_TRUE(screen->editValue(kABPersonFirstNameProperty, ""));
    EXPECT_FALSE(screen->navigationItem().rightBarButtonItem()->isEnabled());

    ASSERT_TRUE(screen->addValue(kABPersonPhoneProperty, "10086", kABPersonPhoneMainLabel));
    ASSERT_TRUE(test::finishNewPerson(ui.window(), false));
    EXPECT_EQ(adding->completed, std::vector<ABRecordRef>{nullptr});
    EXPECT_EQ(ABAddressBookGetPersonCount(ABAddressBookCreate(nullptr)), 0);
    // The screen reports once: a late Done does nothing.
    screen->done();
    EXPECT_EQ(adding->completed.size(), 1u);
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
    EXPECT_EQ(test::rowTexts(*person->tableView()), (std::vector<std::string>{"mobile", "main"}));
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
        EXPECT_EQ(editor->navigationItem().rightBarButtonItem()->displayTitle(), "Done");
        ASSERT_TRUE(editor->editValue(kABPersonLastNameProperty, "章"));
        ASSERT_TRUE(editor->addValue(kABPersonPhoneProperty, "010-1234", std::nullopt));
        ASSERT_TRUE(editor->removeValue(kABPersonEmailProperty, 0));
        EXPECT_FALSE(editor->removeValue(kABPersonEmailProperty, 0));
        // The record itself is untouched while the user edits.
        EXPECT_EQ(ABRecordCopyCompositeName(person), "张三");
        const auto& item = done ? editor->navigationItem().rightBarButtonItem() : editor->navigationItem().leftBarButtonItem();
        ASSERT_TRUE(test::tapBarItem(ui.window(), *item));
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
    EXPECT_EQ(test::rowTexts(table), (std::vector<std::string>{"移动电话", "报警", "home page", "home", "Notes"}));
    EXPECT_EQ(test::cellAt(table, 2, 0)->detailTextLabel()->text(), "1 Road\n北京 100000\n中国");
    EXPECT_FALSE(screen->editValue(kABPersonNoteProperty, "x"));

    test::tapRow(table, 0, 0);
    test::tapRow(table, 1, 0);
    test::tapRow(table, 3, 0);  // a note has nothing to open
    EXPECT_EQ(UIApplication::sharedApplication().openedURLs(),
              (std::vector<std::string>{"tel:01012345678", "http://example.com/"}));
}

TEST(LocalizedLabel, PlatformLabelsByNameOthersAsTheyAre) {
    EXPECT_EQ(ABAddressBookCopyLocalizedLabel(kABPersonPhoneMainLabel), "main");
    EXPECT_EQ(ABAddressBookCopyLocalizedLabel(kABPersonPhoneIPhoneLabel), "iPhone");
    EXPECT_EQ(ABAddressBookCopyLocalizedLabel("_$!<Custom>!$_"), "_$!<Custom>!$_");
    EXPECT_EQ(ABAddressBookCopyLocalizedLabel("办公室"), "办公室");
}

}  // namespace
}  // namespace pv
