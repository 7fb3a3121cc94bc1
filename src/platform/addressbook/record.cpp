/*
 * Implements the record functions: a person's or group's single values, lists of values, picture
 * and group members, plus composite names, property types and names, and ordering by name. Every
 * change goes through ABRecordAccess. It first checks that the property belongs to the record's
 * kind, has the right type and holds valid UTF-8 text, then marks the record dirty so that its
 * address book keeps it until saved. Failures fill the optional Error with the store error code
 * and return false. Groups hold record ids, which are turned back into people through the group's
 * address book or a newly created one.
 */
#include "platform/addressbook/record.h"

#include <unicode/uloc.h>

#include <algorithm>
#include <cctype>

#include "platform/addressbook/address_book.h"
#include "platform/services/system_strings.h"
#include "core/text.h"

namespace pv {

namespace {

// Every failure in this file uses the same domain and code; only the description differs.
Error storeError(const std::string& description) {
    return Error::make(kABAddressBookErrorDomain, kABOperationNotPermittedByStoreError, description);
}

// Lets each check end in one return: the error is filled only when the caller passed one, and the
// result is always false.
bool fail(Error* error, const std::string& description) {
    if (error) *error = storeError(description);
    return false;
}

// The id range decides: any id from first name through related names, both included, counts as a
// person property.
bool isPersonProperty(ABPropertyID p) { return p >= kABPersonFirstNameProperty && p <= kABPersonRelatedNamesProperty; }

// A group takes only its name; a person takes any id in the person range, so setting
// kABPersonFirstNameProperty on a group fails here.
bool belongsTo(const ABRecord& record, ABPropertyID property) {
    return record.recordType() == kABGroupType ? property == kABGroupNameProperty : isPersonProperty(property);
}

// Empty both when the property is unset and when it holds something other than text, so callers
// need not tell the two apart.
std::string textOf(const ABRecord& r, ABPropertyID p) {
    auto it = r.values().find(p);
    return it != r.values().end() && it->second.isString() ? it->second.string() : std::string();
}

// Converts to UTF-16 and stops at the first code unit inside any of the three ranges. A true
// result makes the composite name family-name-first and joins it without spaces.
bool hasHanCharacters(const std::string& s) {
    for (char16_t c : text::utf8ToUtf16(s))
        if ((c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF)) return true;
    return false;
}

// Whether every text of the value (a dictionary's included) is UTF-8.
bool isValidUtf8Value(const Value& v) {
    if (v.isString()) return text::isValidUtf8(v.string());
    // Keys are checked as well as values, and nested dictionaries are walked recursively; dates,
    // numbers and other kinds always pass.
    if (v.isDictionary())
        for (const auto& [key, inner] : v.dictionary())
            if (!text::isValidUtf8(key) || !isValidUtf8Value(inner)) return false;
    return true;
}

// Lowers byte by byte; used only to make name comparison ignore letter case.
std::string lowered(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

}  // namespace

// New records start with no id, no address book and no changes.
ABRecordRef ABPersonCreate() { return std::make_shared<ABRecord>(kABPersonType); }
ABRecordRef ABGroupCreate() { return std::make_shared<ABRecord>(kABGroupType); }

// A null record gives the invalid id, the same answer as an unsaved record.
ABRecordID ABRecordGetRecordID(const ABRecordRef& record) { return record ? record->recordID() : kABRecordInvalidID; }

ABRecordType ABRecordGetRecordType(const ABRecordRef& record) {
    // A null record reports kABPersonType, so this alone cannot tell null from a person.
    return record ? record->recordType() : kABPersonType;
}

Value ABRecordCopyValue(const ABRecordRef& record, ABPropertyID property) {
    if (!record) return Value();
    // Only values() is searched, so a property kept as a list also reads as null here.
    auto it = record->values().find(property);
    return it == record->values().end() ? Value() : it->second;
}

ABMultiValueRef ABRecordCopyMultiValue(const ABRecordRef& record, ABPropertyID property) {
    if (!record) return nullptr;
    // Hands out the record's own stored list, which ABRecordSetMultiValue made as a const copy.
    auto it = record->multiValues().find(property);
    return it == record->multiValues().end() ? nullptr : it->second;
}

bool ABRecordSetValue(const ABRecordRef& record, ABPropertyID property, const Value& value, Error* error) {
    // Checks run in this order: record present, property of this record kind, single-valued, not
    // one of the two dates the address book sets. Only then is a null value a removal, so even
    // removing a creation or modification date fails.
    if (!record) return fail(error, "No record.");
    if (!belongsTo(*record, property)) return fail(error, "The record has no such property.");
    const ABPropertyType type = ABPersonGetTypeOfProperty(property);
    if (type & kABMultiValueMask) return fail(error, "The property holds a list of values.");
    if (property == kABPersonCreationDateProperty || property == kABPersonModificationDateProperty)
        return fail(error, "The property is set by the address book.");
    auto& values = ABRecordAccess::values(*record);
    if (value.isNull()) {
        // Removing an unset property still succeeds and still marks the record changed.
        values.erase(property);
    } else {
        if (!ABValueHasPropertyType(value, type)) return fail(error, "The value does not have the property's type.");
        // Only plain text needs the UTF-8 check; a date or integer holds no bytes to check.
        if (type == kABStringPropertyType && !text::isValidUtf8(value.string()))
            return fail(error, "The text is not valid UTF-8.");
        values[property] = value;
    }
    // Every successful call marks the record changed, removal included.
    ABRecordAccess::setDirty(*record, true);
    return true;
}

bool ABRecordSetMultiValue(const ABRecordRef& record, ABPropertyID property, const ABMultiValueRef& multiValue,
                           Error* error) {
    if (!record) return fail(error, "No record.");
    if (!belongsTo(*record, property)) return fail(error, "The record has no such property.");
    const ABPropertyType type = ABPersonGetTypeOfProperty(property);
    if (!(type & kABMultiValueMask)) return fail(error, "The property holds a single value.");
    auto& multis = ABRecordAccess::multiValues(*record);
    // A null list erases the property. Otherwise the list's type must equal the property's, so a
    // dictionary list cannot go into kABPersonPhoneProperty. Every entry's value and label is
    // checked before anything is stored, so a failure leaves the old list in place.
    if (!multiValue) {
        multis.erase(property);
    } else {
        if (multiValue->propertyType() != type) return fail(error, "The list does not have the property's type.");
        for (const auto& e : multiValue->entries())
            if (!isValidUtf8Value(e.value) || (e.label && !text::isValidUtf8(*e.label)))
                return fail(error, "The text is not valid UTF-8.");
        // The record keeps its own copy: later changes to the caller's list do not reach it.
        multis[property] = std::make_shared<const ABMultiValue>(*multiValue);
    }
    ABRecordAccess::setDirty(*record, true);
    return true;
}

bool ABRecordRemoveValue(const ABRecordRef& record, ABPropertyID property, Error* error) {
    if (!record) return fail(error, "No record.");
    // Each kind is removed by setting it to null through its own setter, so removal passes the
    // same checks as setting.
    if (ABPersonGetTypeOfProperty(property) & kABMultiValueMask)
        return ABRecordSetMultiValue(record, property, nullptr, error);
    return ABRecordSetValue(record, property, Value(), error);
}

std::string ABRecordCopyCompositeName(const ABRecordRef& record) {
    if (!record) return "";
    if (record->recordType() == kABGroupType) return textOf(*record, kABGroupNameProperty);
    const std::string first = textOf(*record, kABPersonFirstNameProperty);
    const std::string last = textOf(*record, kABPersonLastNameProperty);
    const std::string middle = textOf(*record, kABPersonMiddleNameProperty);
    // Chinese, Japanese and Korean names read family name first and without
    // spaces whatever the format.
    const bool han = hasHanCharacters(first) || hasHanCharacters(last) || hasHanCharacters(middle);
    // Han characters in any name part win over the locale's format.
    const bool lastFirst = han || ABPersonGetCompositeNameFormat() == kABPersonCompositeNameFormatLastNameFirst;
    // Worked example: prefix "Dr", first "Ann", no middle, last "Lee" gives "Dr Ann Lee"
    // first-name-first and "Dr Lee Ann" last-name-first. With Han text in a name, the same parts
    // are joined with no spaces.
    const std::string parts[] = {textOf(*record, kABPersonPrefixProperty), lastFirst ? last : first, middle,
                                 lastFirst ? first : last, textOf(*record, kABPersonSuffixProperty)};
    std::string joined;
    for (const auto& p : parts) {
        // Empty parts are skipped, so no leading or doubled spaces appear.
        if (p.empty()) continue;
        if (!joined.empty() && !han) joined += ' ';
        joined += p;
    }
    // A person with no name part at all takes the organization, which may itself be empty.
    if (joined.empty()) joined = textOf(*record, kABPersonOrganizationProperty);
    return joined;
}

bool ABPersonHasImageData(const ABRecordRef& person) { return person && person->imageData().has_value(); }

std::optional<Data> ABPersonCopyImageData(const ABRecordRef& person) {
    return person ? person->imageData() : std::nullopt;
}

bool ABPersonSetImageData(const ABRecordRef& person, const Data& imageData, Error* error) {
    // Only a person carries a picture, and this call never stores empty picture data.
    if (!person || person->recordType() != kABPersonType) return fail(error, "Only a person has a picture.");
    if (imageData.empty()) return fail(error, "No picture data.");
    ABRecordAccess::image(*person) = imageData;
    ABRecordAccess::setDirty(*person, true);
    return true;
}

bool ABPersonRemoveImageData(const ABRecordRef& person, Error* error) {
    // Succeeds even when no picture was set, and still marks the record changed.
    if (!person || person->recordType() != kABPersonType) return fail(error, "Only a person has a picture.");
    ABRecordAccess::image(*person).reset();
    ABRecordAccess::setDirty(*person, true);
    return true;
}

// The group name shares the text type. Every case returning a Multi type has kABMultiValueMask
// set, which is what sends it to ABRecordSetMultiValue. Any id not listed gives
// kABInvalidPropertyType.
ABPropertyType ABPersonGetTypeOfProperty(ABPropertyID property) {
    switch (property) {
    case kABPersonFirstNameProperty:
    case kABPersonLastNameProperty:
    case kABPersonMiddleNameProperty:
    case kABPersonPrefixProperty:
    case kABPersonSuffixProperty:
    case kABPersonNicknameProperty:
    case kABPersonFirstNamePhoneticProperty:
    case kABPersonLastNamePhoneticProperty:
    case kABPersonMiddleNamePhoneticProperty:
    case kABPersonOrganizationProperty:
    case kABPersonJobTitleProperty:
    case kABPersonDepartmentProperty:
    case kABPersonNoteProperty:
    case kABGroupNameProperty: return kABStringPropertyType;
    case kABPersonBirthdayProperty:
    case kABPersonCreationDateProperty:
    case kABPersonModificationDateProperty: return kABDateTimePropertyType;
    case kABPersonKindProperty: return kABIntegerPropertyType;
    case kABPersonEmailProperty:
    case kABPersonPhoneProperty:
    case kABPersonURLProperty:
    case kABPersonRelatedNamesProperty: return kABMultiStringPropertyType;
    case kABPersonDateProperty: return kABMultiDateTimePropertyType;
    case kABPersonAddressProperty:
    case kABPersonInstantMessageProperty: return kABMultiDictionaryPropertyType;
    default: return kABInvalidPropertyType;
    }
}

namespace {

// Keys passed to localizedSystemString; an unknown property gets an empty key.
const char* propertyKey(ABPropertyID property) {
    switch (property) {
    case kABPersonFirstNameProperty: return "First";
    case kABPersonLastNameProperty: return "Last";
    case kABPersonMiddleNameProperty: return "Middle";
    case kABPersonPrefixProperty: return "Prefix";
    case kABPersonSuffixProperty: return "Suffix";
    case kABPersonNicknameProperty: return "Nickname";
    case kABPersonFirstNamePhoneticProperty: return "Phonetic First Name";
    case kABPersonLastNamePhoneticProperty: return "Phonetic Last Name";
    case kABPersonMiddleNamePhoneticProperty: return "Phonetic Middle Name";
    case kABPersonOrganizationProperty: return "Company";
    case kABPersonJobTitleProperty: return "Job Title";
    case kABPersonDepartmentProperty: return "Department";
    case kABPersonNoteProperty: return "Notes";
    case kABPersonBirthdayProperty: return "Birthday";
    case kABPersonCreationDateProperty: return "Creation Date";
    case kABPersonModificationDateProperty: return "Modification Date";
    case kABPersonEmailProperty: return "Email";
    case kABPersonPhoneProperty: return "Phone";
    case kABPersonAddressProperty: return "Address";
    case kABPersonDateProperty: return "Date";
    case kABPersonKindProperty: return "Kind";
    case kABPersonInstantMessageProperty: return "Instant Message";
    case kABPersonURLProperty: return "URL";
    case kABPersonRelatedNamesProperty: return "Related Name";
    case kABGroupNameProperty: return "Name";
    default: return "";
    }
}

}  // namespace

std::string ABPersonCopyLocalizedPropertyName(ABPropertyID property) {
    const std::string key = propertyKey(property);
    // An unknown property returns the empty string without a lookup.
    return key.empty() ? key : localizedSystemString(key);
}

int ABPersonGetCompositeNameFormat() {
    // Matches the default ICU locale by prefix: "ja_JP" or "zh_Hans_CN" gives last-name-first,
    // "en_US" gives first-name-first.
    const std::string language = uloc_getDefault();
    for (const char* lastFirst : {"zh", "ja", "ko"})
        if (language.rfind(lastFirst, 0) == 0) return kABPersonCompositeNameFormatLastNameFirst;
    return kABPersonCompositeNameFormatFirstNameFirst;
}

int ABPersonComparePeopleByName(const ABRecordRef& a, const ABRecordRef& b, ABPersonSortOrdering ordering) {
    // The pairs compare element by element. Sorting by last name, Ann Lee's key is ("lee","ann")
    // and it sorts before Bo Lee's ("lee","bo"); lowered makes case not matter.
    auto key = [&](const ABRecordRef& r) {
        const std::string first = lowered(textOf(*r, kABPersonFirstNameProperty));
        const std::string last = lowered(textOf(*r, kABPersonLastNameProperty));
        return ordering == kABPersonSortByLastName ? std::make_pair(last, first) : std::make_pair(first, last);
    };
    // Checked before key dereferences the records: a null record sorts before any person, and two
    // nulls are equal.
    if (!a || !b) return a ? 1 : (b ? -1 : 0);
    const auto ka = key(a), kb = key(b);
    return ka < kb ? -1 : (kb < ka ? 1 : 0);
}

bool ABGroupAddMember(const ABRecordRef& group, const ABRecordRef& person, Error* error) {
    if (!group || group->recordType() != kABGroupType) return fail(error, "Not a group.");
    if (!person || person->recordType() != kABPersonType) return fail(error, "Only a person can be a member.");
    if (person->recordID() == kABRecordInvalidID) return fail(error, "The person has not been saved.");
    // The set makes a repeated add a no-op on the members, yet the call still succeeds and marks
    // the group changed.
    ABRecordAccess::members(*group).insert(person->recordID());
    ABRecordAccess::setDirty(*group, true);
    return true;
}

bool ABGroupRemoveMember(const ABRecordRef& group, const ABRecordRef& member, Error* error) {
    if (!group || group->recordType() != kABGroupType) return fail(error, "Not a group.");
    // Only the member's id is looked at, not its kind; a null member or an id not in the set
    // fails.
    if (!member || ABRecordAccess::members(*group).erase(member->recordID()) == 0)
        return fail(error, "Not a member of the group.");
    ABRecordAccess::setDirty(*group, true);
    return true;
}

std::vector<ABRecordRef> ABGroupCopyArrayOfAllMembers(const ABRecordRef& group) {
    std::vector<ABRecordRef> members;
    if (!group || group->recordType() != kABGroupType || group->members().empty()) return members;
    // A group not tied to an address book looks its members up in a newly created one. Members
    // come back in ascending record-id order, as the set holds them, and an id the book no longer
    // has is skipped.
    ABAddressBookRef book = group->addressBook() ? group->addressBook() : ABAddressBookCreate(nullptr);
    if (!book) return members;
    for (ABRecordID id : group->members())
        if (auto person = ABAddressBookGetPersonWithRecordID(book, id)) members.push_back(std::move(person));
    return members;
}

std::vector<ABRecordRef> ABGroupCopyArrayOfAllMembersWithSortOrdering(const ABRecordRef& group,
                                                                      ABPersonSortOrdering sortOrdering) {
    auto members = ABGroupCopyArrayOfAllMembers(group);
    // A stable sort keeps people with equal names in record-id order.
    std::stable_sort(members.begin(), members.end(), [&](const ABRecordRef& a, const ABRecordRef& b) {
        return ABPersonComparePeopleByName(a, b, sortOrdering) < 0;
    });
    return members;
}

}  // namespace pv
