/*
 * Tests of the address book as seen through its handles, each run in a fresh temporary home from
 * the fixture. Most tests save records through one handle and read them back through another, so
 * they check what reached the file and not what one handle holds in memory. Other tests cover
 * values a record refuses, changes a handle keeps until it saves or reverts, change callbacks
 * delivered later on the main run loop, group membership after a removal, ids that are not reused,
 * and composite names that follow the ICU default locale. Small helpers build phone lists and
 * named people, and save a record through a handle of its own.
 */
#include "platform/addressbook/address_book.h"

#include <gtest/gtest.h>
#include <unicode/uloc.h>

#include <chrono>

#include "core/run_loop.h"
#include "sqlite/pv_database.h"
#include "support/temp_home.h"

namespace pv {
namespace {

// Builds a string list from number and label pairs. An absent label adds the number with no label
// at all, not with an empty one. Each add is expected to succeed.
ABMultiValueRef phones(std::initializer_list<std::pair<const char*, std::optional<std::string>>> entries) {
    auto mv = ABMultiValueCreateMutable(kABMultiStringPropertyType);
    for (const auto& [number, label] : entries) EXPECT_TRUE(ABMultiValueAddValueAndLabel(mv, number, label, nullptr));
    return mv;
}

// A new, unsaved person with only its last and first names set.
ABRecordRef person(const char* last, const char* first) {
    auto p = ABPersonCreate();
    EXPECT_TRUE(ABRecordSetValue(p, kABPersonLastNameProperty, last, nullptr));
    EXPECT_TRUE(ABRecordSetValue(p, kABPersonFirstNameProperty, first, nullptr));
    return p;
}

// Saves the record through a handle that is dropped on return, so later reads must come from the
// file. Returns the id the record got from the save; before the save it is kABRecordInvalidID.
ABRecordID saveNew(const ABRecordRef& record) {
    auto book = ABAddressBookCreate(nullptr);
    EXPECT_TRUE(ABAddressBookAddRecord(book, record, nullptr));
    EXPECT_TRUE(ABAddressBookSave(book, nullptr));
    return ABRecordGetRecordID(record);
}

// Each test gets its own TempHome, under which the book file is expected at
// Library/AddressBook/AddressBook.sqlitedb.
class AddressBookTest : public ::testing::Test {
protected:
    test::TempHome home_;
};

// Every kind of value survives a save and a read through a second handle: texts, a labelled and an
// unlabelled phone, an address dictionary, a date, a note and a picture.
TEST_F(AddressBookTest, APersonIsStoredInTheFileAndReadBackByAnotherHandle) {
    auto p = person("张", "三");
    ASSERT_TRUE(ABRecordSetMultiValue(p, kABPersonPhoneProperty,
                                      phones({{"13800138000", kABPersonPhoneMobileLabel}, {"010-1234", std::nullopt}}),
                                      nullptr));
    auto addresses = ABMultiValueCreateMutable(kABMultiDictionaryPropertyType);
    ASSERT_TRUE(ABMultiValueAddValueAndLabel(
        addresses, Dictionary{{kABPersonAddressStreetKey, "1 Road"}, {kABPersonAddressCityKey, "北京"}}, kABHomeLabel,
        nullptr));
    ASSERT_TRUE(ABRecordSetMultiValue(p, kABPersonAddressProperty, addresses, nullptr));
    ASSERT_TRUE(ABRecordSetValue(p, kABPersonBirthdayProperty, Date{400000000}, nullptr));
    // The note holds quotes and text shaped like SQL, so it must be stored as plain data for it to
    // read back unchanged.
    ASSERT_TRUE(ABRecordSetValue(p, kABPersonNoteProperty, "it's \"quoted\"; DROP TABLE record; --", nullptr));
    ASSERT_TRUE(ABPersonSetImageData(p, Data{0x89, 'P', 'N', 'G'}, nullptr));
    EXPECT_EQ(ABRecordGetRecordID(p), kABRecordInvalidID);

    const ABRecordID id = saveNew(p);
    ASSERT_NE(id, kABRecordInvalidID);
    EXPECT_TRUE(std::filesystem::exists(home_.path() / "Library/AddressBook/AddressBook.sqlitedb"));

    auto other = ABAddressBookCreate(nullptr);
    auto back = ABAddressBookGetPersonWithRecordID(other, id);
    ASSERT_TRUE(back);
    // The second handle builds its own record object; it does not hand back the one that was
    // saved.
    EXPECT_NE(back.get(), p.get());
    EXPECT_EQ(ABRecordCopyCompositeName(back), "张三");
    EXPECT_EQ(ABRecordCopyValue(back, kABPersonNoteProperty), Value("it's \"quoted\"; DROP TABLE record; --"));
    EXPECT_EQ(ABRecordCopyValue(back, kABPersonBirthdayProperty), Value(Date{400000000}));
    EXPECT_TRUE(ABRecordCopyValue(back, kABPersonCreationDateProperty).isDate());
    // Compares the whole phone lists by value, so the entry without a label must also come back
    // without one.
    EXPECT_EQ(*ABRecordCopyMultiValue(back, kABPersonPhoneProperty), *ABRecordCopyMultiValue(p, kABPersonPhoneProperty));
    const auto addressBack = ABRecordCopyMultiValue(back, kABPersonAddressProperty);
    EXPECT_EQ(ABMultiValueCopyValueAtIndex(addressBack, 0)[kABPersonAddressCityKey], Value("北京"));
    EXPECT_EQ(ABMultiValueCopyLabelAtIndex(addressBack, 0), kABHomeLabel);
    EXPECT_EQ(ABPersonCopyImageData(back), (Data{0x89, 'P', 'N', 'G'}));
    EXPECT_EQ(ABAddressBookGetPersonCount(other), 1);
    // An id that was never given finds nothing. A person's id asked for as a group also finds
    // nothing, since lookups keep the two kinds apart.
    EXPECT_EQ(ABAddressBookGetPersonWithRecordID(other, id + 100), nullptr);
    EXPECT_EQ(ABAddressBookGetGroupWithRecordID(other, id), nullptr);
}

// A person whose picture is empty is stored without one and reads back with
// none, not with an empty picture; so does a file that holds an empty one.
TEST_F(AddressBookTest, AnEmptyPictureReadsBackAsNoPicture) {
    auto p = person("李", "四");
    // Puts an empty picture straight into the record, not through ABPersonSetImageData.
    ABRecordAccess::image(*p) = Data{};
    const ABRecordID id = saveNew(p);
    ASSERT_NE(id, kABRecordInvalidID);
    auto back = ABAddressBookGetPersonWithRecordID(ABAddressBookCreate(nullptr), id);
    ASSERT_TRUE(back);
    EXPECT_FALSE(ABPersonHasImageData(back));
    EXPECT_EQ(ABPersonCopyImageData(back), std::nullopt);
    {
        PVDatabase raw((home_.path() / "Library/AddressBook/AddressBook.sqlitedb").string());
        ASSERT_TRUE(raw.open());
        // Checks in the file itself that the empty picture was stored as NULL.
        EXPECT_TRUE(raw.executeQuery("SELECT 1 FROM record WHERE id = ? AND image IS NULL", id)->next());
        // Then writes an empty blob into the file directly, the case the second read covers.
        ASSERT_TRUE(raw.executeUpdate("UPDATE record SET image = ? WHERE id = ?", Data{}, id));
    }
    back = ABAddressBookGetPersonWithRecordID(ABAddressBookCreate(nullptr), id);
    ASSERT_TRUE(back);
    EXPECT_FALSE(ABPersonHasImageData(back));
}

// Every case is called while the array is built, in order, against the same person p and group g.
// Each call must return false. The error keeps the domain of the last failure, and p must end with
// nothing stored.
TEST_F(AddressBookTest, ValuesOfTheWrongKindAreRefused) {
    auto p = ABPersonCreate();
    auto g = ABGroupCreate();
    Error error;
    // Builds a list of the given type holding one value and label, so a refusal has to come from
    // the set call.
    const auto listOf = [](ABPropertyType type, Value value, std::optional<std::string> label) {
        auto list = ABMultiValueCreateMutable(type);
        EXPECT_TRUE(ABMultiValueAddValueAndLabel(list, std::move(value), std::move(label), nullptr));
        return list;
    };
    struct Case {
        const char* what;
        bool ok;
    };
    const Case cases[] = {
        {"text for a date", ABRecordSetValue(p, kABPersonBirthdayProperty, "1 May", &error)},
        {"a list property", ABRecordSetValue(p, kABPersonPhoneProperty, "123", &error)},
        {"a group property on a person", ABRecordSetValue(p, kABGroupNameProperty, "x", &error)},
        {"a person property on a group", ABRecordSetValue(g, kABPersonFirstNameProperty, "x", &error)},
        {"a date set by the book", ABRecordSetValue(p, kABPersonCreationDateProperty, Date{1}, &error)},
        {"bytes that are not UTF-8", ABRecordSetValue(p, kABPersonFirstNameProperty, "\xff\xfe", &error)},
        {"a list of another type",
         ABRecordSetMultiValue(p, kABPersonEmailProperty, ABMultiValueCreateMutable(kABMultiDateTimePropertyType),
                               &error)},
        {"a listed text that is not UTF-8",
         ABRecordSetMultiValue(p, kABPersonPhoneProperty, listOf(kABMultiStringPropertyType, "\x80", std::nullopt), &error)},
        {"a label that is not UTF-8",
         ABRecordSetMultiValue(p, kABPersonRelatedNamesProperty, listOf(kABMultiStringPropertyType, "Bob", "\xc3"), &error)},
        {"an address part that is not UTF-8",
         ABRecordSetMultiValue(p, kABPersonAddressProperty,
                               listOf(kABMultiDictionaryPropertyType, Dictionary{{kABPersonAddressCityKey, "\xff"}}, "x"),
                               &error)},
        {"a picture for a group", ABPersonSetImageData(g, Data{1}, &error)},
        {"an unknown property", ABRecordSetValue(p, 99, "x", &error)},
    };
    for (const auto& c : cases) EXPECT_FALSE(c.ok) << c.what;
    EXPECT_EQ(error.domain, kABAddressBookErrorDomain);
    // A list refuses a value that is not of its type even before it belongs to any record.
    EXPECT_FALSE(ABMultiValueAddValueAndLabel(ABMultiValueCreateMutable(kABMultiStringPropertyType), Date{1}, "x",
                                              nullptr));
    // Shows that no refused call stored part of its value.
    EXPECT_TRUE(p->values().empty());
    EXPECT_TRUE(p->multiValues().empty());
}

TEST_F(AddressBookTest, ChangesStayInTheHandleUntilSavedAndRevertDropsThem) {
    const ABRecordID id = saveNew(person("Li", "Si"));
    auto a = ABAddressBookCreate(nullptr);
    auto b = ABAddressBookCreate(nullptr);
    auto inA = ABAddressBookGetPersonWithRecordID(a, id);
    // Changes the record held by handle a only; handle b still reads the saved name.
    ASSERT_TRUE(ABRecordSetValue(inA, kABPersonFirstNameProperty, "Wu", nullptr));
    EXPECT_TRUE(ABAddressBookHasUnsavedChanges(a));
    EXPECT_FALSE(ABAddressBookHasUnsavedChanges(b));
    // Asking a again for the same id returns the record already handed out, so the edit shows
    // through every later lookup.
    EXPECT_EQ(ABAddressBookGetPersonWithRecordID(a, id), inA);
    EXPECT_EQ(ABRecordCopyValue(ABAddressBookGetPersonWithRecordID(b, id), kABPersonFirstNameProperty), Value("Si"));

    // Revert drops the unsaved change and also resets the record object already handed out to the
    // stored value.
    ABAddressBookRevert(a);
    EXPECT_FALSE(ABAddressBookHasUnsavedChanges(a));
    EXPECT_EQ(ABRecordCopyValue(inA, kABPersonFirstNameProperty), Value("Si"));

    ASSERT_TRUE(ABRecordSetValue(inA, kABPersonFirstNameProperty, "Wu", nullptr));
    ASSERT_TRUE(ABAddressBookSave(a, nullptr));
    EXPECT_FALSE(ABAddressBookHasUnsavedChanges(a));
    EXPECT_EQ(ABRecordCopyValue(ABAddressBookGetPersonWithRecordID(ABAddressBookCreate(nullptr), id),
                                kABPersonFirstNameProperty),
              Value("Wu"));
}

TEST_F(AddressBookTest, AChangeSurvivesTheCallerLettingGoOfTheRecordBeforeTheSave) {
    const ABRecordID id = saveNew(person("Li", "Si"));
    auto book = ABAddressBookCreate(nullptr);
    {
        // The caller's reference ends before the save, so the handle itself must keep the changed
        // record for the change to be saved.
        auto record = ABAddressBookGetPersonWithRecordID(book, id);
        ASSERT_TRUE(ABRecordSetValue(record, kABPersonFirstNameProperty, "Wu", nullptr));
    }
    EXPECT_TRUE(ABAddressBookHasUnsavedChanges(book));
    ASSERT_TRUE(ABAddressBookSave(book, nullptr));
    EXPECT_EQ(ABRecordCopyValue(ABAddressBookGetPersonWithRecordID(ABAddressBookCreate(nullptr), id),
                                kABPersonFirstNameProperty),
              Value("Wu"));

    // Letting go of the handle itself drops its unsaved changes, as the platform does.
    {
        // This handle is dropped without a save; a handle made afterwards still reads the saved
        // "Wu".
        auto dropped = ABAddressBookCreate(nullptr);
        ASSERT_TRUE(ABRecordSetValue(ABAddressBookGetPersonWithRecordID(dropped, id), kABPersonFirstNameProperty,
                                     "Zhao", nullptr));
    }
    EXPECT_EQ(ABRecordCopyValue(ABAddressBookGetPersonWithRecordID(ABAddressBookCreate(nullptr), id),
                                kABPersonFirstNameProperty),
              Value("Wu"));
}

// Counts calls into the int at context. Each registration gets its own counter, so the counts show
// which registrations fired. A change from another handle carries no info.
void countChange(ABAddressBook*, const Value& info, void* context) {
    EXPECT_TRUE(info.isNull());
    ++*static_cast<int*>(context);
}

TEST_F(AddressBookTest, ASaveCallsTheOtherHandlesBackOnTheMainLoop) {
    auto watcher = ABAddressBookCreate(nullptr);
    auto writer = ABAddressBookCreate(nullptr);
    int watcherCalls = 0, writerCalls = 0, removedCalls = 0;
    ABAddressBookRegisterExternalChangeCallback(watcher, countChange, &watcherCalls);
    // Registering and then unregistering the same function and context removes that one
    // registration; removedCalls must stay at zero.
    ABAddressBookRegisterExternalChangeCallback(watcher, countChange, &removedCalls);
    ABAddressBookUnregisterExternalChangeCallback(watcher, countChange, &removedCalls);
    ABAddressBookRegisterExternalChangeCallback(writer, countChange, &writerCalls);

    ASSERT_TRUE(ABAddressBookAddRecord(writer, person("A", "B"), nullptr));
    ASSERT_TRUE(ABAddressBookSave(writer, nullptr));
    EXPECT_EQ(watcherCalls, 0);  // not from inside the save
    // Runs the main loop for up to two seconds, until the watcher has been called once.
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return watcherCalls == 1; }, std::chrono::seconds(2)));
    // One more poll lets any further queued call arrive before checking that the writer is not
    // called for its own save.
    RunLoop::main().poll();
    EXPECT_EQ(writerCalls, 0);
    EXPECT_EQ(removedCalls, 0);
    // Once called, the watcher handle already reads the person the other handle saved.
    EXPECT_EQ(ABAddressBookGetPersonCount(watcher), 1);

    // A handle that is gone is not called.
    watcher.reset();
    ASSERT_TRUE(ABAddressBookAddRecord(writer, person("C", "D"), nullptr));
    ASSERT_TRUE(ABAddressBookSave(writer, nullptr));
    RunLoop::main().poll();
}

TEST_F(AddressBookTest, RemovedPeopleLeaveTheirGroupsAndTheirIdsAreNotReused) {
    const ABRecordID first = saveNew(person("A", "One"));
    const ABRecordID second = saveNew(person("B", "Two"));
    auto book = ABAddressBookCreate(nullptr);
    auto group = ABGroupCreate();
    ASSERT_TRUE(ABRecordSetValue(group, kABGroupNameProperty, "Friends", nullptr));
    Error error;
    // A person that was never saved has no id, so it cannot join a group and the call fails.
    EXPECT_FALSE(ABGroupAddMember(group, ABPersonCreate(), &error));  // never saved
    ASSERT_TRUE(ABGroupAddMember(group, ABAddressBookGetPersonWithRecordID(book, second), nullptr));
    // Members are added second then first; sorting by last name ("A" before "B") must still put
    // first at index 0.
    ASSERT_TRUE(ABGroupAddMember(group, ABAddressBookGetPersonWithRecordID(book, first), nullptr));
    ASSERT_TRUE(ABAddressBookAddRecord(book, group, nullptr));
    ASSERT_TRUE(ABAddressBookSave(book, nullptr));

    auto sorted = ABGroupCopyArrayOfAllMembersWithSortOrdering(group, kABPersonSortByLastName);
    ASSERT_EQ(sorted.size(), 2u);
    EXPECT_EQ(ABRecordGetRecordID(sorted[0]), first);

    ASSERT_TRUE(ABAddressBookRemoveRecord(book, ABAddressBookGetPersonWithRecordID(book, first), nullptr));
    EXPECT_EQ(ABAddressBookGetPersonCount(book), 1);  // unsaved removals already count
    ASSERT_TRUE(ABAddressBookSave(book, nullptr));
    auto fresh = ABAddressBookCreate(nullptr);
    auto groupBack = ABAddressBookGetGroupWithRecordID(fresh, ABRecordGetRecordID(group));
    ASSERT_TRUE(groupBack);
    EXPECT_EQ(ABRecordCopyCompositeName(groupBack), "Friends");
    // The group read back through a fresh handle keeps only the member that was not removed.
    EXPECT_EQ(ABGroupCopyArrayOfAllMembers(groupBack).size(), 1u);
    EXPECT_EQ(ABAddressBookGetGroupCount(fresh), 1);

    const ABRecordID third = saveNew(person("C", "Three"));
    // Ids are handed out in increasing order: first, second, then the group. If first's freed id
    // were reused, third would come out below the group's id.
    EXPECT_GT(third, ABRecordGetRecordID(group));
    // A person that was never saved is not in the book, so removing it fails.
    EXPECT_FALSE(ABAddressBookRemoveRecord(fresh, ABPersonCreate(), &error));
}

TEST_F(AddressBookTest, CompositeNames) {
    UErrorCode status = U_ZERO_ERROR;
    // Composite names follow the ICU default locale. The test sets it and puts back the previous
    // one at the end; EXPECT failures do not return early, so the restore still runs.
    const std::string previous = uloc_getDefault();
    uloc_setDefault("en_US", &status);
    struct Case {
        const char* last;
        const char* first;
        const char* organization;
        const char* composite;
    };
    // Under en_US: a Latin name comes out first name first with a space, Chinese names are joined
    // with no space, the organization is used when there are no names, and nothing at all gives an
    // empty name.
    const Case cases[] = {
        {"Smith", "John", nullptr, "John Smith"},
        {"张", "三", nullptr, "张三"},
        {nullptr, "三", nullptr, "三"},
        {nullptr, nullptr, "Acme", "Acme"},
        {nullptr, nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        auto p = ABPersonCreate();
        // A null field in a case is left unset, not set to an empty text.
        if (c.last) ABRecordSetValue(p, kABPersonLastNameProperty, c.last, nullptr);
        if (c.first) ABRecordSetValue(p, kABPersonFirstNameProperty, c.first, nullptr);
        if (c.organization) ABRecordSetValue(p, kABPersonOrganizationProperty, c.organization, nullptr);
        EXPECT_EQ(ABRecordCopyCompositeName(p), c.composite);
    }
    // Under zh_CN even a Latin name comes out last name first, still with a space.
    uloc_setDefault("zh_CN", &status);
    EXPECT_EQ(ABRecordCopyCompositeName(person("Smith", "John")), "Smith John");
    uloc_setDefault(previous.c_str(), &status);
}

}  // namespace
}  // namespace pv
