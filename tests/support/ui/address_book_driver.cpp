/*
 * Writes people into the address book through handles of their own and holds the book's SQLite
 * write lock from outside. It also drives the new-person and people-picker screens by tapping
 * their bar items and rows. Each write opens a fresh handle and saves it, so the screens under
 * test learn of the change as they would from another program. The screen helpers find their
 * controller with screenOnWindow and answer false, without failing the test, when it is not there.
 */
#include "support/ui/address_book_driver.h"

#include <gtest/gtest.h>

namespace pv::test {

namespace {

void setList(const ABRecordRef& person, ABPropertyID property, const LabelledValues& values) {
    // An empty list sets nothing, so the property stays absent rather than becoming an empty
    // multi-value.
    if (values.empty()) return;
    auto list = ABMultiValueCreateMutable(kABMultiStringPropertyType);
    for (const auto& [value, label] : values) EXPECT_TRUE(ABMultiValueAddValueAndLabel(list, value, label, nullptr));
    EXPECT_TRUE(ABRecordSetMultiValue(person, property, list, nullptr));
}

void setText(const ABRecordRef& person, ABPropertyID property, const std::string& text) {
    // Empty text leaves the property unset.
    if (text.empty()) return;
    EXPECT_TRUE(ABRecordSetValue(person, property, text, nullptr));
}

}  // namespace

AddressBookHeldElsewhere::AddressBookHeldElsewhere() {
    ABAddressBookCreate(nullptr);  // the book exists before it is held
    EXPECT_EQ(sqlite3_open(ABAddressBookFilePath().c_str(), &db_), SQLITE_OK);
    // BEGIN EXCLUSIVE takes the write lock at once, not at a first write. Saves through other
    // handles wait and fail until the destructor rolls back.
    EXPECT_EQ(sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
}

AddressBookHeldElsewhere::~AddressBookHeldElsewhere() {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
}

ABRecordID addPerson(const PersonFields& f) {
    auto person = ABPersonCreate();
    setText(person, kABPersonFirstNameProperty, f.first);
    setText(person, kABPersonLastNameProperty, f.last);
    setText(person, kABPersonOrganizationProperty, f.organization);
    setText(person, kABPersonNoteProperty, f.note);
    setList(person, kABPersonPhoneProperty, f.phones);
    setList(person, kABPersonEmailProperty, f.emails);
    setList(person, kABPersonURLProperty, f.urls);
    // The person is captured by reference and outlives the save, as editAddressBookElsewhere
    // requires. Its record id is read only after the save has run.
    editAddressBookElsewhere([&](const ABAddressBookRef& book) { EXPECT_TRUE(ABAddressBookAddRecord(book, person, nullptr)); });
    return ABRecordGetRecordID(person);
}

void editAddressBookElsewhere(const std::function<void(const ABAddressBookRef&)>& edit) {
    Error error;
    auto book = ABAddressBookCreate(&error);
    // ASSERT_TRUE returns from this void function on failure, so edit never runs on a null handle
    // and nothing is saved.
    ASSERT_TRUE(book) << error.localizedDescription();
    edit(book);
    EXPECT_TRUE(ABAddressBookSave(book, &error)) << error.localizedDescription();
}

std::vector<std::string> savedPhones(ABRecordID id) {
    // A fresh handle reads the phones as saved, not as any handle a screen holds them.
    auto person = ABAddressBookGetPersonWithRecordID(ABAddressBookCreate(nullptr), id);
    std::vector<std::string> out;
    if (!person) return out;
    if (auto values = ABMultiValueCopyArrayOfAllValues(ABRecordCopyMultiValue(person, kABPersonPhoneProperty)))
        for (const Value& v : *values) out.push_back(v.string());
    return out;
}

bool finishNewPerson(UIWindow& window, bool save) {
    auto* screen = screenOnWindow<ABNewPersonViewController>(window);
    if (!screen) return false;
    // Done is the right bar item and Cancel the left one. A missing or disabled item answers false
    // without tapping.
    const auto& item = save ? screen->navigationItem().rightBarButtonItem() : screen->navigationItem().leftBarButtonItem();
    if (!item || !item->isEnabled()) return false;
    return tapBarItem(window, *item);
}

bool pickPerson(UIWindow& window, const std::string& compositeName) {
    auto* picker = screenOnWindow<ABPeoplePickerNavigationController>(window);
    if (!picker || !picker->topViewController()) return false;
    // The bottom of the picker's stack is taken as the people list. Rows of section 0 are compared
    // with the composite name, and only the first equal row is tapped.
    auto* list = dynamic_cast<UITableViewController*>(picker->viewControllers().front().get());
    if (!list) return false;
    auto table = list->tableView();
    const auto names = rowTexts(*table, 0);
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] != compositeName) continue;
        tapRow(*table, 0, static_cast<int>(i));
        return true;
    }
    return false;
}

bool cancelPeoplePicker(UIWindow& window) {
    auto* picker = screenOnWindow<ABPeoplePickerNavigationController>(window);
    if (!picker || !picker->topViewController()) return false;
    const auto& cancel = picker->topViewController()->navigationItem().rightBarButtonItem();
    if (!cancel) return false;
    return tapBarItem(window, *cancel);
}

}  // namespace pv::test
