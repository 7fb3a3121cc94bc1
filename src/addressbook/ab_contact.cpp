/*
 * Wraps one address-book person record so its properties can be read and written. Single values
 * come from ABRecordCopyValue and are kept only when they are of the expected kind. Multi values
 * travel as arrays of value/label dictionaries: dictionaryArrayForProperty builds them from a
 * record, and createMultiValueFromArray turns them back into a multi value for setMulti to store.
 * Setters log the address-book error and return false when they fail. Static helpers name
 * properties and their types and build the address and instant-message dictionaries.
 */
#include "addressbook/ab_contact.h"

#include "addressbook/search_text.h"
#include "foundation/extensions/string_pinyin.h"
#include "core/log.h"

namespace pv {

namespace {

// Every setter reports its failure through this one log line, prefixed with "Error: ".
void logError(const Error& error) { log::error("Error: " + error.localizedDescription()); }

// Lists the person properties that hold a single value; propertyIsMultivalue is the negation of
// this test, so any property not named here, unknown ids included, counts as multi-valued.
bool isSingleValue(ABPropertyID p) {
    switch (p) {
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
    case kABPersonBirthdayProperty:
    case kABPersonCreationDateProperty:
    case kABPersonModificationDateProperty: return true;
    default: return false;
    }
}

}  // namespace

// The record is moved into the new contact, which then owns it.
std::shared_ptr<ABContact> ABContact::contactWithRecord(ABRecordRef record) {
    return std::make_shared<ABContact>(std::move(record));
}

std::shared_ptr<ABContact> ABContact::contactWithRecordID(ABRecordID recordID) {
    // The book is opened with no error sink, and an id that matches no person gives a null pointer
    // rather than an empty contact.
    auto book = ABAddressBookCreate(nullptr);
    auto person = ABAddressBookGetPersonWithRecordID(book, recordID);
    return person ? contactWithRecord(std::move(person)) : nullptr;
}

std::shared_ptr<ABContact> ABContact::contact() { return contactWithRecord(ABPersonCreate()); }

bool ABContact::removeSelfFromAddressBook(Error* error) {
    // Stops at the first failing step: the save runs only after the book opens and the removal
    // succeeds, and the failing call is the one that fills error.
    auto book = ABAddressBookCreate(error);
    if (!book || !ABAddressBookRemoveRecord(book, record_, error)) return false;
    return ABAddressBookSave(book, error);
}

// Single values

std::optional<std::string> ABContact::getRecordString(ABPropertyID property) const {
    // Any value that is not a text, including a missing one, reads as nullopt.
    const Value v = ABRecordCopyValue(record_, property);
    return v.isString() ? std::optional<std::string>(v.string()) : std::nullopt;
}

std::optional<Date> ABContact::getRecordDate(ABPropertyID property) const {
    const Value v = ABRecordCopyValue(record_, property);
    return v.isDate() ? std::optional<Date>(v.date()) : std::nullopt;
}

bool ABContact::setString(const std::optional<std::string>& value, ABPropertyID forProperty) {
    Error error;
    // An empty optional is passed on as a default-constructed Value rather than being skipped.
    if (ABRecordSetValue(record_, forProperty, value ? Value(*value) : Value(), &error)) return true;
    logError(error);
    return false;
}

bool ABContact::setDate(const std::optional<Date>& value, ABPropertyID forProperty) {
    Error error;
    if (ABRecordSetValue(record_, forProperty, value ? Value(*value) : Value(), &error)) return true;
    logError(error);
    return false;
}

// Multi values

std::optional<Array> ABContact::arrayForProperty(ABPropertyID property, const ABRecordRef& inRecord) {
    // This overload is static so that objectForProperty can read any record; the array holds only
    // values, with no labels.
    return ABMultiValueCopyArrayOfAllValues(ABRecordCopyMultiValue(inRecord, property));
}

Value ABContact::objectForProperty(ABPropertyID property, const ABRecordRef& inRecord) {
    // The multi-value bit of the property type chooses the path: a multi value comes back as an
    // Array wrapped in a Value, or as a null Value when there is none, and a single value comes
    // straight from the record.
    if (ABPersonGetTypeOfProperty(property) & kABMultiValueMask) {
        auto values = arrayForProperty(property, inRecord);
        return values ? Value(std::move(*values)) : Value();
    }
    return ABRecordCopyValue(inRecord, property);
}

std::optional<Array> ABContact::arrayForProperty(ABPropertyID property) const {
    return arrayForProperty(property, record_);
}

Array ABContact::labelsForProperty(ABPropertyID property) const {
    Array labels;
    const ABMultiValueRef multi = ABRecordCopyMultiValue(record_, property);
    // Unlabelled entries are skipped, so position i in this array need not hold the label of value
    // i.
    for (long i = 0; i < ABMultiValueGetCount(multi); ++i)
        if (auto label = ABMultiValueCopyLabelAtIndex(multi, i)) labels.emplace_back(std::move(*label));
    return labels;
}

Array ABContact::dictionaryArrayForProperty(ABPropertyID property) const {
    // Each value goes with its own label: pairing the value list with the
    // list of the labels that are set would shift labels onto the wrong
    // values and drop the last values whenever one entry has no label.
    Array dictionaries;
    const ABMultiValueRef multi = ABRecordCopyMultiValue(record_, property);
    // Every entry yields one dictionary; an entry whose value is null still yields a dictionary,
    // holding only its label if it has one.
    for (long i = 0; i < ABMultiValueGetCount(multi); ++i)
        dictionaries.emplace_back(
            dictionaryWithValue(ABMultiValueCopyValueAtIndex(multi, i), ABMultiValueCopyLabelAtIndex(multi, i)));
    return dictionaries;
}

ABMutableMultiValueRef ABContact::createMultiValueFromArray(const Array& dictionaries, ABPropertyType withType) {
    auto multi = ABMultiValueCreateMutable(withType);
    if (!multi) return nullptr;
    for (const Value& d : dictionaries) {
        const Value& label = d["label"];
        // A label that is not a text is passed as no label, and a value the multi value rejects is
        // left out with a warning, so the result can hold fewer entries than the input.
        if (!ABMultiValueAddValueAndLabel(multi, d["value"],
                                          label.isString() ? std::optional<std::string>(label.string()) : std::nullopt,
                                          nullptr))
            log::warning("Warning: a value of the wrong kind was left out of the list: " + d.debugDescription());
    }
    return multi;
}

bool ABContact::setMulti(const ABMultiValueRef& multi, ABPropertyID forProperty) {
    Error error;
    if (ABRecordSetMultiValue(record_, forProperty, multi, &error)) return true;
    logError(error);
    return false;
}

bool ABContact::setDictionaries(const Array& dictionaries, ABPropertyID property) {
    // The multi value is built with the property's own type, so entries of any other kind are the
    // ones dropped with a warning.
    return setMulti(createMultiValueFromArray(dictionaries, ABPersonGetTypeOfProperty(property)), property);
}

std::optional<std::string> ABContact::joined(ABPropertyID property) const {
    const auto values = arrayForProperty(property);
    if (!values) return std::nullopt;
    std::string text;
    // Entries are joined by single spaces, and a non-text entry adds only its separator; for
    // example, "a", 5, "b" give "a  b", and an empty list gives "" rather than nullopt.
    for (std::size_t i = 0; i < values->size(); ++i) {
        if (i) text += ' ';
        if ((*values)[i].isString()) text += (*values)[i].string();
    }
    return text;
}

// Names

std::string ABContact::fullName() const {
    // The last name comes first with no separator; for example, last "X" and first "Y" give "XY",
    // and a contact with neither gives "".
    return trimWhitespaceAndNewlines(lastname().value_or("") + firstname().value_or(""));
}

std::string ABContact::fullNamePinyin() const { return hanyuPinyinString(fullName(), "||"); }

std::string ABContact::fullNamePinyinFirstLetter() const { return hanyuPinyinFirstLetterString(fullName(), ""); }

std::string ABContact::contactName() const {
    std::string text;
    const auto first = firstname(), last = lastname();
    // The prefix, names and nickname are added only when there is a first or last name, so a
    // contact with only an organization shows just the organization.
    if (first || last) {
        if (auto p = prefix()) text += *p + " ";
        if (last) text += *last + " ";
        if (first) text += *first + " ";
        if (auto n = nickname()) text += "\"" + *n + "\" ";
        const auto s = suffix();
        // Trimming at the end removes trailing spaces; for example, last "X", first "Y" and suffix
        // "Jr" give "X Y , Jr".
        if (s && !text.empty())
            text += ", " + *s + " ";
        else
            text += " ";
    }
    if (auto org = organization()) text += *org;
    return trimWhitespaceAndNewlines(text);
}

// Picture

std::optional<Data> ABContact::image() const {
    // Checked first so that a record without a picture gives nullopt instead of whatever the copy
    // call would return.
    if (!ABPersonHasImageData(record_)) return std::nullopt;
    return ABPersonCopyImageData(record_);
}

void ABContact::setImage(const std::optional<Data>& png) {
    Error error;
    // Missing data and empty data both mean removal, and removal is tried only when the record has
    // a picture, so clearing a record that has no picture logs nothing.
    if (!png || png->empty()) {
        if (ABPersonHasImageData(record_) && !ABPersonRemoveImageData(record_, &error)) logError(error);
        return;
    }
    if (!ABPersonSetImageData(record_, *png, &error)) logError(error);
}

// Property descriptions

std::string ABContact::localizedPropertyName(ABPropertyID property) {
    return ABPersonCopyLocalizedPropertyName(property);
}

ABPropertyType ABContact::propertyType(ABPropertyID property) { return ABPersonGetTypeOfProperty(property); }

// Names the property's storage type; any type not listed, including that of an invalid id, gives
// "Invalid Property".
std::string ABContact::propertyTypeString(ABPropertyID property) {
    switch (propertyType(property)) {
    case kABStringPropertyType: return "String";
    case kABIntegerPropertyType: return "Integer";
    case kABRealPropertyType: return "Float";
    case kABDateTimePropertyType: return "Date";
    case kABDictionaryPropertyType: return "Dictionary";
    case kABMultiStringPropertyType: return "Multi String";
    case kABMultiIntegerPropertyType: return "Multi Integer";
    case kABMultiRealPropertyType: return "Multi Float";
    case kABMultiDateTimePropertyType: return "Multi Date";
    case kABMultiDictionaryPropertyType: return "Multi Dictionary";
    default: return "Invalid Property";
    }
}

// Display names for the known person properties, some in Chinese and some in English; any id not
// listed gives nullopt rather than a placeholder.
std::optional<std::string> ABContact::propertyString(ABPropertyID property) {
    switch (property) {
    case kABPersonFirstNameProperty: return "名字";
    case kABPersonLastNameProperty: return "姓式";
    case kABPersonMiddleNameProperty: return "中间名";
    case kABPersonPrefixProperty: return "前缀";
    case kABPersonSuffixProperty: return "后缀";
    case kABPersonNicknameProperty: return "Nickname";
    case kABPersonFirstNamePhoneticProperty: return "Phonetic First Name";
    case kABPersonLastNamePhoneticProperty: return "Phonetic Last Name";
    case kABPersonMiddleNamePhoneticProperty: return "Phonetic Middle Name";
    case kABPersonOrganizationProperty: return "Organization";
    case kABPersonJobTitleProperty: return "Job Title";
    case kABPersonDepartmentProperty: return "Department";
    case kABPersonEmailProperty: return "Email";
    case kABPersonBirthdayProperty: return "Birthday";
    case kABPersonNoteProperty: return "Note";
    case kABPersonCreationDateProperty: return "Creation Date";
    case kABPersonModificationDateProperty: return "Modification Date";
    case kABPersonAddressProperty: return "地址";
    case kABPersonDateProperty: return "Date";
    case kABPersonKindProperty: return "Kind";
    case kABPersonPhoneProperty: return "电话";
    case kABPersonInstantMessageProperty: return "IM帐号";
    case kABPersonURLProperty: return "URL";
    case kABPersonRelatedNamesProperty: return "Related Name";
    default: return std::nullopt;
    }
}

bool ABContact::propertyIsMultivalue(ABPropertyID property) { return !isSingleValue(property); }

Dictionary ABContact::dictionaryWithValue(const std::optional<Value>& value, const std::optional<std::string>& label) {
    Dictionary d;
    // A missing or null value leaves out the "value" key and a missing label leaves out "label",
    // so the dictionary can be empty.
    if (value && !value->isNull()) d.set("value", *value);
    if (label) d.set("label", *label);
    return d;
}

Dictionary ABContact::addressWithStreet(const std::optional<std::string>& street,
                                        const std::optional<std::string>& city,
                                        const std::optional<std::string>& state, const std::optional<std::string>& zip,
                                        const std::optional<std::string>& country,
                                        const std::optional<std::string>& code) {
    Dictionary d;
    // Each part is set under its address-book key only when it is given, so a caller can build a
    // partial address.
    if (street) d.set(kABPersonAddressStreetKey, *street);
    if (city) d.set(kABPersonAddressCityKey, *city);
    if (state) d.set(kABPersonAddressStateKey, *state);
    if (zip) d.set(kABPersonAddressZIPKey, *zip);
    if (country) d.set(kABPersonAddressCountryKey, *country);
    if (code) d.set(kABPersonAddressCountryCodeKey, *code);
    return d;
}

Dictionary ABContact::smsWithService(const std::optional<std::string>& service,
                                     const std::optional<std::string>& user) {
    Dictionary d;
    if (service) d.set(kABPersonInstantMessageServiceKey, *service);
    if (user) d.set(kABPersonInstantMessageUsernameKey, *user);
    return d;
}

}  // namespace pv
