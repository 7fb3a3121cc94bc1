/*
 * Describes which values the person editor offers and how they move between values and text
 * fields. The view controller reads the property orders and the editableLists table to build its
 * rows. It asks newEntryLabel and newEntryValue when a list gains an entry, and passes values
 * through fieldText for display and fieldValue on each keystroke. Dates travel as YYYY-MM-DD, read
 * and written in UTC at midday, so a round trip keeps the same day.
 */
#include "ui/addressbook/person_fields.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "platform/addressbook/record.h"
#include "platform/services/system_strings.h"

namespace pv {

std::vector<ABPropertyID> editableNameProperties() {
    // Read on each call, so the order follows the current composite name format.
    if (ABPersonGetCompositeNameFormat() == kABPersonCompositeNameFormatLastNameFirst)
        return {kABPersonLastNameProperty, kABPersonFirstNameProperty, kABPersonOrganizationProperty};
    return {kABPersonFirstNameProperty, kABPersonLastNameProperty, kABPersonOrganizationProperty};
}

const std::vector<ABPropertyID>& editableMoreProperties() {
    static const std::vector<ABPropertyID> more{
        kABPersonPrefixProperty,           kABPersonMiddleNameProperty,        kABPersonSuffixProperty,
        kABPersonNicknameProperty,         kABPersonLastNamePhoneticProperty,  kABPersonFirstNamePhoneticProperty,
        kABPersonMiddleNamePhoneticProperty, kABPersonJobTitleProperty,        kABPersonDepartmentProperty,
        kABPersonBirthdayProperty,
    };
    return more;
}

const std::vector<ABEditableList>& editableLists() {
    // An empty parts list means the whole value is edited in one field, while addresses and
    // instant messages are dictionaries with one field per key. Every list here has at least one
    // label, which newEntryLabel relies on.
    static const std::vector<ABEditableList> lists{
        {kABPersonPhoneProperty,
         {},
         {kABPersonPhoneMobileLabel, kABPersonPhoneIPhoneLabel, kABHomeLabel, kABWorkLabel, kABPersonPhoneMainLabel,
          kABPersonPhoneHomeFAXLabel, kABPersonPhoneWorkFAXLabel, kABPersonPhonePagerLabel, kABOtherLabel},
         "add phone"},
        {kABPersonEmailProperty, {}, {kABHomeLabel, kABWorkLabel, kABOtherLabel}, "add email"},
        {kABPersonURLProperty, {}, {kABPersonHomePageLabel, kABHomeLabel, kABWorkLabel, kABOtherLabel}, "add URL"},
        {kABPersonAddressProperty,
         {kABPersonAddressStreetKey, kABPersonAddressCityKey, kABPersonAddressStateKey, kABPersonAddressZIPKey,
          kABPersonAddressCountryKey},
         {kABHomeLabel, kABWorkLabel, kABOtherLabel},
         "add new address"},
        {kABPersonInstantMessageProperty,
         {kABPersonInstantMessageServiceKey, kABPersonInstantMessageUsernameKey},
         {kABHomeLabel, kABWorkLabel, kABOtherLabel},
         "add instant message"},
        {kABPersonRelatedNamesProperty,
         {},
         {kABPersonMotherLabel, kABPersonFatherLabel, kABPersonParentLabel, kABPersonBrotherLabel,
          kABPersonSisterLabel, kABPersonChildLabel, kABPersonFriendLabel, kABPersonSpouseLabel,
          kABPersonPartnerLabel, kABPersonAssistantLabel, kABPersonManagerLabel, kABOtherLabel},
         "add related name"},
        {kABPersonDateProperty, {}, {kABPersonAnniversaryLabel, kABOtherLabel}, "add date"},
    };
    return lists;
}

const ABEditableList* editableList(ABPropertyID property) {
    // A property outside the table, such as the note, gives null.
    for (const auto& list : editableLists())
        if (list.property == property) return &list;
    return nullptr;
}

std::string newEntryLabel(const ABEditableList& list, const ABMultiValueRef& entries) {
    // For example, phones already labelled mobile and iPhone get home next; once all nine labels
    // are in use, mobile is given again.
    for (const char* label : list.labels) {
        bool used = false;
        if (entries)
            for (const auto& e : entries->entries()) used = used || e.label == label;
        if (!used) return label;
    }
    return list.labels.front();
}

Value newEntryValue(ABPropertyID property) {
    // Masking off the multi-value bit gives the type of a single entry.
    const ABPropertyType type = ABPersonGetTypeOfProperty(property) & ~kABMultiValueMask;
    if (type == kABDictionaryPropertyType) return Dictionary{};
    if (type == kABDateTimePropertyType) {
        // Today at midday UTC, as dates read from a field are.
        const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
        // now % 86400 is the seconds since midnight UTC, so subtracting it gives the start of the
        // day and adding 43200 gives noon.
        return Date{static_cast<double>(now - now % 86400 + 43200)};
    }
    return std::string();
}

std::string fieldText(const Value& value) {
    if (value.isString()) return value.string();
    // Dictionaries and other values that are neither text nor dates show as empty.
    if (!value.isDate()) return {};
    const std::time_t t = static_cast<std::time_t>(value.date().secondsSince1970);
    std::tm tm{};
    if (!gmtime_r(&t, &tm)) return {};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return buf;
}

std::optional<Value> fieldValue(ABPropertyType type, const std::string& text) {
    // An empty field gives null, which setValue takes as clearing the value.
    if (text.empty()) return Value();
    if ((type & ~kABMultiValueMask) != kABDateTimePropertyType) return Value(text);
    int year = 0, month = 0, day = 0;
    char end = 0;
    // The trailing %c turns any text after the day into a fourth item, so "2023-01-05x" fails.
    // One-digit months and days, as in "2023-1-5", still read.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &year, &month, &day, &end) != 3) return std::nullopt;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = 12;  // midday UTC keeps the day in every time zone
    // timegm rolls over days out of range, turning 2023-02-30 into 2 March, so reading the result
    // back and comparing the day and month catches such dates.
    const std::time_t t = timegm(&tm);
    std::tm back{};
    // 2023-02-30 is no day.
    if (year < 1 || !gmtime_r(&t, &back) || back.tm_mday != day || back.tm_mon != month - 1) return std::nullopt;
    return Value(Date{static_cast<double>(t)});
}

std::string partPlaceholder(const char* key) {
    const std::string k = key;
    if (k == kABPersonAddressStreetKey) return localizedSystemString("Street");
    if (k == kABPersonAddressCityKey) return localizedSystemString("City");
    if (k == kABPersonAddressStateKey) return localizedSystemString("State");
    if (k == kABPersonAddressZIPKey) return localizedSystemString("ZIP");
    if (k == kABPersonAddressCountryKey) return localizedSystemString("Country");
    if (k == kABPersonInstantMessageServiceKey) return localizedSystemString("Service");
    if (k == kABPersonInstantMessageUsernameKey) return localizedSystemString("User Name");
    // An unknown key shows as the key itself.
    return k;
}

UIKeyboardType keyboardTypeFor(ABPropertyID property) {
    switch (property) {
    case kABPersonPhoneProperty: return UIKeyboardType::PhonePad;
    case kABPersonEmailProperty: return UIKeyboardType::EmailAddress;
    case kABPersonURLProperty: return UIKeyboardType::URL;
    case kABPersonBirthdayProperty:
    // Dates are typed as digits and dashes.
    case kABPersonDateProperty: return UIKeyboardType::NumbersAndPunctuation;
    default: return UIKeyboardType::Default;
    }
}

}  // namespace pv
