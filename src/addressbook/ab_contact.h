// One person of the address book as an object: names and their pinyin forms
// for search, single and multi-value properties, picture, and removal.
// Multi-value entries are exchanged as dictionaries with the keys "value"
// and "label". Setters change the record in memory; nothing is saved.
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/addressbook/address_book.h"
#include "platform/addressbook/record.h"
#include "core/error.h"
#include "core/value.h"

namespace pv {

// Holds nothing but record_ and reads or writes it by property ID. The named accessors below are
// one-line forwards to the single-value get/set methods or to the multi-value methods, so
// supporting another property means adding one more forward with its kABPerson constant.
class ABContact {
public:
    // ABContactsHelper::contacts and ABGroup's member lists call this once for each record they
    // copy out of the address book, so every contact those lists return is built here.
    static std::shared_ptr<ABContact> contactWithRecord(ABRecordRef record);
    // Looks the person up in a new address-book handle; nullptr when there is none.
    static std::shared_ptr<ABContact> contactWithRecordID(ABRecordID recordID);
    // A new empty person.
    static std::shared_ptr<ABContact> contact();

    // Takes the record as given and moves it into record_. Nothing here checks the record's type;
    // isPerson is the test for that.
    explicit ABContact(ABRecordRef record) : record_(std::move(record)) {}

    const ABRecordRef& record() const { return record_; }
    // recordID and recordType ask record_ on every call and store nothing, so they reflect the
    // record as it is at the moment of the call.
    ABRecordID recordID() const { return ABRecordGetRecordID(record_); }
    ABRecordType recordType() const { return ABRecordGetRecordType(record_); }
    // True only when the record's type equals kABPersonType. The constructor accepts a record of
    // any type.
    bool isPerson() const { return recordType() == kABPersonType; }
    // Removes the person through a new handle and saves; false when either fails.
    bool removeSelfFromAddressBook(Error* error);

    // Single values.
    std::optional<std::string> getRecordString(ABPropertyID property) const;
    std::optional<Date> getRecordDate(ABPropertyID property) const;
    // Both return whether the record accepted the value. The named setters below discard this
    // result, so code that must know about a failure calls setString or setDate itself with the
    // property ID.
    bool setString(const std::optional<std::string>& value, ABPropertyID forProperty);
    bool setDate(const std::optional<Date>& value, ABPropertyID forProperty);

    // Each name getter reads record_ afresh through getRecordString. The object keeps no copy of
    // any value, so nothing here can fall out of step with the record.
    std::optional<std::string> firstname() const { return getRecordString(kABPersonFirstNameProperty); }
    std::optional<std::string> lastname() const { return getRecordString(kABPersonLastNameProperty); }
    std::optional<std::string> middlename() const { return getRecordString(kABPersonMiddleNameProperty); }
    std::optional<std::string> prefix() const { return getRecordString(kABPersonPrefixProperty); }
    std::optional<std::string> suffix() const { return getRecordString(kABPersonSuffixProperty); }
    std::optional<std::string> nickname() const { return getRecordString(kABPersonNicknameProperty); }
    std::optional<std::string> firstnamephonetic() const { return getRecordString(kABPersonFirstNamePhoneticProperty); }
    std::optional<std::string> lastnamephonetic() const { return getRecordString(kABPersonLastNamePhoneticProperty); }
    std::optional<std::string> middlenamephonetic() const {
        return getRecordString(kABPersonMiddleNamePhoneticProperty);
    }
    std::optional<std::string> organization() const { return getRecordString(kABPersonOrganizationProperty); }
    std::optional<std::string> jobtitle() const { return getRecordString(kABPersonJobTitleProperty); }
    std::optional<std::string> department() const { return getRecordString(kABPersonDepartmentProperty); }
    std::optional<std::string> note() const { return getRecordString(kABPersonNoteProperty); }
    std::optional<Date> birthday() const { return getRecordDate(kABPersonBirthdayProperty); }
    // Creation and modification dates have getters only; birthday is the one date with a setter.
    std::optional<Date> creationDate() const { return getRecordDate(kABPersonCreationDateProperty); }
    std::optional<Date> modificationDate() const { return getRecordDate(kABPersonModificationDateProperty); }

    void setFirstname(const std::optional<std::string>& v) { setString(v, kABPersonFirstNameProperty); }
    void setLastname(const std::optional<std::string>& v) { setString(v, kABPersonLastNameProperty); }
    void setMiddlename(const std::optional<std::string>& v) { setString(v, kABPersonMiddleNameProperty); }
    void setPrefix(const std::optional<std::string>& v) { setString(v, kABPersonPrefixProperty); }
    void setSuffix(const std::optional<std::string>& v) { setString(v, kABPersonSuffixProperty); }
    void setNickname(const std::optional<std::string>& v) { setString(v, kABPersonNicknameProperty); }
    void setFirstnamephonetic(const std::optional<std::string>& v) {
        setString(v, kABPersonFirstNamePhoneticProperty);
    }
    void setLastnamephonetic(const std::optional<std::string>& v) { setString(v, kABPersonLastNamePhoneticProperty); }
    void setMiddlenamephonetic(const std::optional<std::string>& v) {
        setString(v, kABPersonMiddleNamePhoneticProperty);
    }
    void setOrganization(const std::optional<std::string>& v) { setString(v, kABPersonOrganizationProperty); }
    void setJobtitle(const std::optional<std::string>& v) { setString(v, kABPersonJobTitleProperty); }
    void setDepartment(const std::optional<std::string>& v) { setString(v, kABPersonDepartmentProperty); }
    void setNote(const std::optional<std::string>& v) { setString(v, kABPersonNoteProperty); }
    void setBirthday(const std::optional<Date>& v) { setDate(v, kABPersonBirthdayProperty); }

    // Multi values: the values (none when there are none), the labels that
    // are set, and each value paired with its own label.
    std::optional<Array> arrayForProperty(ABPropertyID property) const;
    // Returns a plain Array, while arrayForProperty returns an optional one, so callers of the
    // labels never need to test for none.
    Array labelsForProperty(ABPropertyID property) const;
    Array dictionaryArrayForProperty(ABPropertyID property) const;
    // Takes a multi value that is already built; createMultiValueFromArray builds one from
    // dictionaries for a given property type.
    bool setMulti(const ABMultiValueRef& multi, ABPropertyID forProperty);
    // A list of the type with one entry per dictionary, in order.
    static ABMutableMultiValueRef createMultiValueFromArray(const Array& dictionaries, ABPropertyType withType);
    // Reads the record passed in rather than record_, so a record can be read without first being
    // wrapped in an ABContact.
    static std::optional<Array> arrayForProperty(ABPropertyID property, const ABRecordRef& inRecord);
    // A single value, or the values of a multi-value property as an array.
    static Value objectForProperty(ABPropertyID property, const ABRecordRef& inRecord);

    // Each multi-value property gets the same four forwards with its own property ID: the values,
    // the labels, the value/label dictionaries, and a setter through setDictionaries. Email, phone
    // and URL also get a single joined string.
    std::optional<Array> emailArray() const { return arrayForProperty(kABPersonEmailProperty); }
    Array emailLabels() const { return labelsForProperty(kABPersonEmailProperty); }
    Array emailDictionaries() const { return dictionaryArrayForProperty(kABPersonEmailProperty); }
    bool setEmailDictionaries(const Array& d) { return setDictionaries(d, kABPersonEmailProperty); }
    std::optional<std::string> emailaddresses() const { return joined(kABPersonEmailProperty); }

    std::optional<Array> phoneArray() const { return arrayForProperty(kABPersonPhoneProperty); }
    Array phoneLabels() const { return labelsForProperty(kABPersonPhoneProperty); }
    Array phoneDictionaries() const { return dictionaryArrayForProperty(kABPersonPhoneProperty); }
    bool setPhoneDictionaries(const Array& d) { return setDictionaries(d, kABPersonPhoneProperty); }
    // ABContactsHelper::contactsMatchingPhone folds and searches this string, so a contact whose
    // phonenumbers is none never matches a phone search.
    std::optional<std::string> phonenumbers() const { return joined(kABPersonPhoneProperty); }

    std::optional<Array> relatedNameArray() const { return arrayForProperty(kABPersonRelatedNamesProperty); }
    Array relatedNameLabels() const { return labelsForProperty(kABPersonRelatedNamesProperty); }
    Array relatedNameDictionaries() const { return dictionaryArrayForProperty(kABPersonRelatedNamesProperty); }
    bool setRelatedNameDictionaries(const Array& d) { return setDictionaries(d, kABPersonRelatedNamesProperty); }

    std::optional<Array> urlArray() const { return arrayForProperty(kABPersonURLProperty); }
    Array urlLabels() const { return labelsForProperty(kABPersonURLProperty); }
    Array urlDictionaries() const { return dictionaryArrayForProperty(kABPersonURLProperty); }
    bool setUrlDictionaries(const Array& d) { return setDictionaries(d, kABPersonURLProperty); }
    std::optional<std::string> urls() const { return joined(kABPersonURLProperty); }

    std::optional<Array> dateArray() const { return arrayForProperty(kABPersonDateProperty); }
    Array dateLabels() const { return labelsForProperty(kABPersonDateProperty); }
    Array dateDictionaries() const { return dictionaryArrayForProperty(kABPersonDateProperty); }
    bool setDateDictionaries(const Array& d) { return setDictionaries(d, kABPersonDateProperty); }

    std::optional<Array> addressArray() const { return arrayForProperty(kABPersonAddressProperty); }
    Array addressLabels() const { return labelsForProperty(kABPersonAddressProperty); }
    Array addressDictionaries() const { return dictionaryArrayForProperty(kABPersonAddressProperty); }
    bool setAddressDictionaries(const Array& d) { return setDictionaries(d, kABPersonAddressProperty); }

    // Despite the sms names, these four forward kABPersonInstantMessageProperty.
    std::optional<Array> smsArray() const { return arrayForProperty(kABPersonInstantMessageProperty); }
    Array smsLabels() const { return labelsForProperty(kABPersonInstantMessageProperty); }
    Array smsDictionaries() const { return dictionaryArrayForProperty(kABPersonInstantMessageProperty); }
    bool setSmsDictionaries(const Array& d) { return setDictionaries(d, kABPersonInstantMessageProperty); }

    // Names.
    // Last name then first name, no separator, trimmed.
    std::string fullName() const;
    // Each syllable (or other character) of fullName followed by "||".
    std::string fullNamePinyin() const;
    // The first letter of each syllable of fullName, no separator.
    std::string fullNamePinyinFirstLetter() const;
    std::string contactName() const;
    // Asks the record for its composite name on each call. ABGroup::name makes the same call, and
    // that is the string the helper's group-name search compares against.
    std::string compositeName() const { return ABRecordCopyCompositeName(record_); }

    // The picture as PNG bytes; none when the person has none.
    std::optional<Data> image() const;
    // Stores the PNG bytes; none (or empty bytes) removes the picture.
    void setImage(const std::optional<Data>& png);

    // Property descriptions.
    static std::string localizedPropertyName(ABPropertyID property);
    // These describe a property ID without touching any record, which is why they are static.
    static ABPropertyType propertyType(ABPropertyID property);
    static std::string propertyTypeString(ABPropertyID property);
    static std::optional<std::string> propertyString(ABPropertyID property);
    static bool propertyIsMultivalue(ABPropertyID property);
    // Static and needs no record, so entries can be built before any contact exists to hold them;
    // either part may be none.
    static Dictionary dictionaryWithValue(const std::optional<Value>& value, const std::optional<std::string>& label);
    static Dictionary addressWithStreet(const std::optional<std::string>& street, const std::optional<std::string>& city,
                                        const std::optional<std::string>& state, const std::optional<std::string>& zip,
                                        const std::optional<std::string>& country,
                                        const std::optional<std::string>& code);
    // As with addressWithStreet, every argument may be none.
    static Dictionary smsWithService(const std::optional<std::string>& service, const std::optional<std::string>& user);

private:
    // Each public set…Dictionaries forward passes its own property ID here and returns this result
    // unchanged, unlike the named single-value setters, which drop theirs.
    bool setDictionaries(const Array& dictionaries, ABPropertyID property);
    // Backs emailaddresses, phonenumbers and urls; the other multi-value properties have no joined
    // form.
    std::optional<std::string> joined(ABPropertyID property) const;

    // The object's only state. Every getter and setter reads or writes it, and
    // ABContactsHelper::addContact and addContactToGroup hand it to the address book through
    // record().
    ABRecordRef record_;
};

}  // namespace pv
