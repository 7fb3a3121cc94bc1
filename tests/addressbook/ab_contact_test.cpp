/*
 * Exercises ABContact, the person object over an address book record, and ABContactsHelper, which
 * lists, counts, searches and groups the stored people, together with the search-text helpers they
 * match with. Each fixture test holds its own test::TempHome, and the counts in the helper tests
 * rely on the store starting empty for each test. The saved helper builds a person, sets the given
 * names and one mobile number, and stores it through ABContactsHelper::addContact, so tests that
 * need stored people go through it.
 */
#include "addressbook/ab_contact.h"

#include <gtest/gtest.h>

#include "addressbook/ab_contacts_helper.h"
#include "addressbook/search_text.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace pv {
namespace {

using test::LogCapture;

// A null argument leaves that property unset, so saved(nullptr, nullptr, "10086") makes a person
// with only a number. The add is checked with EXPECT_TRUE rather than ASSERT, so a failed save
// still returns the contact and the test fails later at its own checks.
std::shared_ptr<ABContact> saved(const char* last, const char* first, const char* phone = nullptr) {
    auto c = ABContact::contact();
    if (last) c->setLastname(last);
    if (first) c->setFirstname(first);
    // The number goes in as a one-entry list of value/label dictionaries with the mobile label,
    // the same shape phoneDictionaries reads back.
    if (phone) c->setPhoneDictionaries(Array{ABContact::dictionaryWithValue(Value(phone), kABPersonPhoneMobileLabel)});
    EXPECT_TRUE(ABContactsHelper::addContact(c, nullptr));
    return c;
}

class ABContactTest : public ::testing::Test {
protected:
    // A member of the fixture, so each test gets a home of its own for the address book, released
    // when the test ends.
    test::TempHome home_;
};

TEST_F(ABContactTest, AHanNameHasItsPinyinForms) {
    auto c = ABContact::contact();
    c->setLastname("张");
    c->setFirstname("三");
    EXPECT_EQ(c->fullName(), "张三");
    // Each syllable is followed by "||", so two characters give "zhang||san||", while the
    // first-letter form joins only the initials, giving "zs".
    EXPECT_EQ(c->fullNamePinyin(), "zhang||san||");
    EXPECT_EQ(c->fullNamePinyinFirstLetter(), "zs");
    // The expected name keeps one space between the two names and has no newline, so fullName does
    // not return the raw setter text joined unchanged.
    c->setFirstname(" 三\n");
    EXPECT_EQ(c->fullName(), "张 三");
}

TEST_F(ABContactTest, ContactNames) {
    auto onlyOrg = ABContact::contact();
    onlyOrg->setOrganization("Acme");
    // contactName falls back to the organization when no name is set, while fullName covers only
    // last and first name and so stays empty.
    EXPECT_EQ(onlyOrg->contactName(), "Acme");
    EXPECT_EQ(onlyOrg->fullName(), "");

    auto full = ABContact::contact();
    full->setPrefix("Dr");
    full->setLastname("Wang");
    full->setFirstname("Wu");
    full->setNickname("Five");
    full->setSuffix("PhD");
    // Parts are joined with single spaces, the nickname is quoted, and the suffix follows " , ".
    EXPECT_EQ(full->contactName(), "Dr Wang Wu \"Five\" , PhD");
    full->setSuffix(std::nullopt);
    full->setOrganization("Acme");
    // With no suffix the organization follows two spaces; these strings track the separators of
    // contactName exactly, so any change to them breaks this test.
    EXPECT_EQ(full->contactName(), "Dr Wang Wu \"Five\"  Acme");
    // fullName joins last then first with no separator and ignores prefix, nickname and
    // organization.
    EXPECT_EQ(full->fullName(), "WangWu");

    // A person with nothing set gives an empty string, not a placeholder.
    EXPECT_EQ(ABContact::contact()->contactName(), "");
}

TEST_F(ABContactTest, EachValueKeepsItsOwnLabel) {
    auto c = ABContact::contact();
    auto phones = ABMultiValueCreateMutable(kABMultiStringPropertyType);
    ABMultiValueAddValueAndLabel(phones, "111", kABHomeLabel, nullptr);
    // The middle value has no label, which the checks below use to show how each accessor treats a
    // missing label.
    ABMultiValueAddValueAndLabel(phones, "222", std::nullopt, nullptr);
    ABMultiValueAddValueAndLabel(phones, "333", kABWorkLabel, nullptr);
    ASSERT_TRUE(c->setMulti(phones, kABPersonPhoneProperty));

    EXPECT_EQ(c->phoneArray(), (Array{"111", "222", "333"}));
    // phoneLabels skips the unlabelled entry, so its two items no longer line up by index with the
    // three of phoneArray; use the dictionaries when position matters.
    EXPECT_EQ(c->phoneLabels(), (Array{kABHomeLabel, kABWorkLabel}));
    const Array dictionaries = c->phoneDictionaries();
    // An unlabelled value becomes a dictionary with only the "value" key, with no "label" key at
    // all.
    EXPECT_EQ(dictionaries, (Array{Dictionary{{"value", "111"}, {"label", kABHomeLabel}}, Dictionary{{"value", "222"}},
                                   Dictionary{{"value", "333"}, {"label", kABWorkLabel}}}));
    // phonenumbers joins the values with single spaces.
    EXPECT_EQ(c->phonenumbers(), "111 222 333");

    // Writing the dictionaries back loses nothing.
    ASSERT_TRUE(c->setPhoneDictionaries(dictionaries));
    EXPECT_EQ(c->phoneDictionaries(), dictionaries);
}

TEST_F(ABContactTest, APersonWithoutAValueHasNoListNoLabelsAndNoDictionaries) {
    auto c = ABContact::contact();
    // A missing multi-value reads as nullopt in its array and joined-string forms but as an empty
    // container for labels and dictionaries, so callers must test each form its own way.
    EXPECT_EQ(c->emailArray(), std::nullopt);
    EXPECT_TRUE(c->emailLabels().empty());
    EXPECT_TRUE(c->emailDictionaries().empty());
    EXPECT_EQ(c->emailaddresses(), std::nullopt);
    EXPECT_EQ(c->image(), std::nullopt);
    // objectForProperty gives a default Value when the record has no such property.
    EXPECT_EQ(ABContact::objectForProperty(kABPersonEmailProperty, c->record()), Value());
}

TEST_F(ABContactTest, FailedWritesAreLogged) {
    auto c = ABContact::contact();
    LogCapture log;
    // A string on a date property, or a string list on the address property (which holds
    // dictionaries), is refused with false and a logged error rather than converted.
    EXPECT_FALSE(c->setString("x", kABPersonBirthdayProperty));
    EXPECT_FALSE(c->setMulti(ABMultiValueCreateMutable(kABMultiStringPropertyType), kABPersonAddressProperty));
    EXPECT_TRUE(log.contains("Error: The value does not have the property's type."));
    EXPECT_TRUE(log.contains("Error: The list does not have the property's type."));
}

TEST_F(ABContactTest, PicturesAndDates) {
    auto c = ABContact::contact();
    c->setImage(Data{0x89, 'P', 'N', 'G'});
    EXPECT_EQ(c->image(), (Data{0x89, 'P', 'N', 'G'}));
    c->setImage(std::nullopt);
    EXPECT_EQ(c->image(), std::nullopt);
    c->setBirthday(Date{86400});
    EXPECT_EQ(c->birthday(), Date{86400});
    // The creation date stays empty until the person is stored; adding it sets the date.
    EXPECT_EQ(c->creationDate(), std::nullopt);
    ASSERT_TRUE(ABContactsHelper::addContact(c, nullptr));
    EXPECT_TRUE(c->creationDate());
}

TEST_F(ABContactTest, LookUpAndRemoveByRecordId) {
    auto c = saved("Li", "Si");
    const ABRecordID id = c->recordID();
    auto found = ABContact::contactWithRecordID(id);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->fullName(), "LiSi");
    EXPECT_TRUE(found->isPerson());
    // After removal the id no longer resolves, and the invalid id never does.
    EXPECT_TRUE(found->removeSelfFromAddressBook(nullptr));
    EXPECT_EQ(ABContact::contactWithRecordID(id), nullptr);
    EXPECT_EQ(ABContact::contactWithRecordID(kABRecordInvalidID), nullptr);
    Error error;
    // A person never stored cannot remove itself, and the call returns false.
    EXPECT_FALSE(ABContact::contact()->removeSelfFromAddressBook(&error));
}

TEST_F(ABContactTest, PropertyDescriptions) {
    struct Case {
        ABPropertyID property;
        const char* type;
        std::optional<std::string> name;
        bool multi;
    };
    // Each row gives the type text, the display name (absent for the group property and for an
    // unknown id such as 77) and whether the property is multi-valued.
    const Case cases[] = {
        {kABPersonFirstNameProperty, "String", "名字", false},
        {kABPersonLastNameProperty, "String", "姓式", false},
        {kABPersonBirthdayProperty, "Date", "Birthday", false},
        {kABPersonPhoneProperty, "Multi String", "电话", true},
        {kABPersonAddressProperty, "Multi Dictionary", "地址", true},
        {kABPersonDateProperty, "Multi Date", "Date", true},
        {kABPersonInstantMessageProperty, "Multi Dictionary", "IM帐号", true},
        {kABPersonKindProperty, "Integer", "Kind", true},
        {kABGroupNameProperty, "String", std::nullopt, true},
        {77, "Invalid Property", std::nullopt, true},
    };
    for (const auto& c : cases) {
        // Streaming the property id names the failing row.
        EXPECT_EQ(ABContact::propertyTypeString(c.property), c.type) << c.property;
        EXPECT_EQ(ABContact::propertyString(c.property), c.name) << c.property;
        EXPECT_EQ(ABContact::propertyIsMultivalue(c.property), c.multi) << c.property;
    }
    // A null value leaves the "value" key out instead of storing an empty one; smsWithService
    // likewise omits the user name key when it is null.
    EXPECT_EQ(ABContact::dictionaryWithValue(std::nullopt, "l"), (Dictionary{{"label", "l"}}));
    EXPECT_EQ(ABContact::smsWithService("QQ", std::nullopt), (Dictionary{{kABPersonInstantMessageServiceKey, "QQ"}}));
}

TEST_F(ABContactTest, HelperListsCountsAndSearches) {
    // Three people are stored: a Latin name with diacritics, a Han name and a person with only a
    // number.
    saved("Núñez", "José", "138 0000 1111");
    auto withPicture = saved("张", "三", "139-2222");
    withPicture->setImage(Data{1, 2, 3});
    // The picture is set after saved() already stored the person, so the record is added through a
    // fresh book handle and saved again for the picture to be written.
    auto book = ABAddressBookCreate(nullptr);
    ASSERT_TRUE(ABAddressBookAddRecord(book, withPicture->record(), nullptr));
    ASSERT_TRUE(ABAddressBookSave(book, nullptr));
    saved(nullptr, nullptr, "10086");

    // Adding the already stored record again leaves three people, not four.
    EXPECT_EQ(ABContactsHelper::contactsCount(), 3);
    EXPECT_EQ(ABContactsHelper::contactsWithImageCount(), 1);
    EXPECT_EQ(ABContactsHelper::contactsWithoutImageCount(), 2);
    const auto all = ABContactsHelper::contacts();
    ASSERT_EQ(all.size(), 3u);
    // The second person added comes second in contacts().
    EXPECT_EQ(all[1]->fullName(), "张三");

    // Name search ignores case and diacritics, so "jose" and "NUN" match the Latin person; with
    // two terms both must match the same person.
    EXPECT_EQ(ABContactsHelper::contactsMatchingName("jose").size(), 1u);
    EXPECT_EQ(ABContactsHelper::contactsMatchingName("NUN").size(), 1u);
    EXPECT_EQ(ABContactsHelper::contactsMatchingName("jose", "nunez").size(), 1u);
    EXPECT_EQ(ABContactsHelper::contactsMatchingName("jose", "zhang").size(), 0u);
    EXPECT_EQ(ABContactsHelper::contactsMatchingName("三").size(), 1u);
    EXPECT_EQ(ABContactsHelper::contactsMatchingPhone("0000").size(), 1u);
    // Phone search is a substring match, so "1" finds all three people.
    EXPECT_EQ(ABContactsHelper::contactsMatchingPhone("1").size(), 3u);
    // Punctuation of the kind used in query strings is matched as plain text and finds nothing.
    EXPECT_EQ(ABContactsHelper::contactsMatchingPhone("'; --").size(), 0u);
}

TEST_F(ABContactTest, HelperGroups) {
    auto member = saved("Wang", "Wu");
    LogCapture log;
    ASSERT_TRUE(ABContactsHelper::addGroupByName("Family", nullptr));
    // Adding a group whose name exists already succeeds without making a second group.
    ASSERT_TRUE(ABContactsHelper::addGroupByName("Family", nullptr));
    EXPECT_EQ(ABContactsHelper::numberOfGroups(), 1);

    auto family = ABContactsHelper::groupsMatchingName("Family");
    ASSERT_EQ(family.size(), 1u);
    ASSERT_TRUE(ABContactsHelper::addContactToGroup(member, family[0], nullptr));
    // Loading the group again by record id shows the membership was stored.
    auto again = ABGroup::groupWithRecordID(family[0]->recordID());
    ASSERT_TRUE(again);
    ASSERT_EQ(again->members().size(), 1u);
    EXPECT_EQ(again->members()[0]->fullName(), "WangWu");
    // A person never stored cannot join a group.
    EXPECT_FALSE(ABContactsHelper::addContactToGroup(ABContact::contact(), again, nullptr));

    // updateGroup renames by name; afterwards the old name matches nothing.
    ASSERT_TRUE(ABContactsHelper::updateGroup("Family", "Kin", nullptr));
    EXPECT_TRUE(ABContactsHelper::groupsMatchingName("Family").empty());
    EXPECT_EQ(ABContactsHelper::groupsMatchingName("Kin").size(), 1u);
    // The helper logs how many groups matched the name it looked up.
    EXPECT_TRUE(log.contains("共找到有 1 个匹配分组"));

    ASSERT_TRUE(ABContactsHelper::removeGroup("Kin", nullptr));
    EXPECT_EQ(ABContactsHelper::numberOfGroups(), 0);
    Error error;
    // Removing a name no longer present fails, and the log shows zero matches.
    EXPECT_FALSE(ABContactsHelper::removeGroup("Kin", &error));
    EXPECT_TRUE(log.contains("共找到有 0 个匹配分组"));
}

TEST(SearchTextTest, FoldsCaseAndDiacritics) {
    EXPECT_TRUE(containsIgnoringCaseAndDiacritics("Ærøskøbing Café", "CAFE"));
    // The empty needle matches any text.
    EXPECT_TRUE(containsIgnoringCaseAndDiacritics("anything", ""));
    EXPECT_FALSE(containsIgnoringCaseAndDiacritics("abc", "abd"));
    // Trimming removes the ideographic space as well as ASCII spaces, newlines and tabs.
    EXPECT_EQ(trimWhitespaceAndNewlines("\u3000 张三\n\t"), "张三");
}

}  // namespace
}  // namespace pv
