// The device address book of our own: record ids, record and property
// types, the person and group properties, the usual labels and the keys of
// address and instant-message entries.
#pragma once

#include <cstdint>
#include <memory>

namespace pv {

using ABRecordID = std::int32_t;
// ABRecordID is signed, so -1 can serve as the value that means no record.
inline constexpr ABRecordID kABRecordInvalidID = -1;

using ABRecordType = std::uint32_t;
// The record types tell persons from groups; ABStore's recordIDs, count and load each take one of
// them.
inline constexpr ABRecordType kABPersonType = 0;
inline constexpr ABRecordType kABGroupType = 1;

using ABPropertyType = std::uint32_t;
// The low bits give the scalar kind of a property type, and bit 8 marks a multi-value type.
// ABValueHasPropertyType masks bit 8 off, so a multi type is checked by its scalar part.
inline constexpr ABPropertyType kABInvalidPropertyType = 0x0;
inline constexpr ABPropertyType kABStringPropertyType = 0x1;
inline constexpr ABPropertyType kABIntegerPropertyType = 0x2;
inline constexpr ABPropertyType kABRealPropertyType = 0x3;
inline constexpr ABPropertyType kABDateTimePropertyType = 0x4;
inline constexpr ABPropertyType kABDictionaryPropertyType = 0x5;
// This is 0x100, which lies above every scalar code (0x0 to 0x5), so OR-ing it in leaves the
// scalar bits readable. ABMultiValueCreateMutable refuses any type that lacks it.
inline constexpr ABPropertyType kABMultiValueMask = 1 << 8;
// For example, this is 0x100 | 0x1 = 0x101, and the multi dictionary type below is 0x105.
inline constexpr ABPropertyType kABMultiStringPropertyType = kABMultiValueMask | kABStringPropertyType;
inline constexpr ABPropertyType kABMultiIntegerPropertyType = kABMultiValueMask | kABIntegerPropertyType;
inline constexpr ABPropertyType kABMultiRealPropertyType = kABMultiValueMask | kABRealPropertyType;
inline constexpr ABPropertyType kABMultiDateTimePropertyType = kABMultiValueMask | kABDateTimePropertyType;
inline constexpr ABPropertyType kABMultiDictionaryPropertyType = kABMultiValueMask | kABDictionaryPropertyType;

using ABPropertyID = std::int32_t;
// Person and group properties share one id space numbered 0 to 24, and -1 lies outside it.
inline constexpr ABPropertyID kABPersonFirstNameProperty = 0;
inline constexpr ABPropertyID kABPersonLastNameProperty = 1;
inline constexpr ABPropertyID kABPersonMiddleNameProperty = 2;
inline constexpr ABPropertyID kABPersonPrefixProperty = 3;
inline constexpr ABPropertyID kABPersonSuffixProperty = 4;
inline constexpr ABPropertyID kABPersonNicknameProperty = 5;
inline constexpr ABPropertyID kABPersonFirstNamePhoneticProperty = 6;
inline constexpr ABPropertyID kABPersonLastNamePhoneticProperty = 7;
inline constexpr ABPropertyID kABPersonMiddleNamePhoneticProperty = 8;
inline constexpr ABPropertyID kABPersonOrganizationProperty = 9;
inline constexpr ABPropertyID kABPersonJobTitleProperty = 10;
inline constexpr ABPropertyID kABPersonDepartmentProperty = 11;
inline constexpr ABPropertyID kABPersonNoteProperty = 12;
inline constexpr ABPropertyID kABPersonBirthdayProperty = 13;
inline constexpr ABPropertyID kABPersonCreationDateProperty = 14;      // set by the address book on save
inline constexpr ABPropertyID kABPersonModificationDateProperty = 15;  // set by the address book on save
inline constexpr ABPropertyID kABPersonEmailProperty = 16;
inline constexpr ABPropertyID kABPersonPhoneProperty = 17;
inline constexpr ABPropertyID kABPersonAddressProperty = 18;
inline constexpr ABPropertyID kABPersonDateProperty = 19;
inline constexpr ABPropertyID kABPersonKindProperty = 20;
inline constexpr ABPropertyID kABPersonInstantMessageProperty = 21;
inline constexpr ABPropertyID kABPersonURLProperty = 22;
inline constexpr ABPropertyID kABPersonRelatedNamesProperty = 23;
// The only group property is numbered one past the last person property.
inline constexpr ABPropertyID kABGroupNameProperty = 24;
inline constexpr ABPropertyID kABPropertyInvalidID = -1;

// Values of kABPersonKindProperty.
inline constexpr int kABPersonKindPerson = 0;
// These are the two values of kABPersonKindProperty.
inline constexpr int kABPersonKindOrganization = 1;

// Composite-name formats and sort orderings.
inline constexpr int kABPersonCompositeNameFormatFirstNameFirst = 0;
// The two composite-name formats are plain ints and are not tied to the sort orderings below.
inline constexpr int kABPersonCompositeNameFormatLastNameFirst = 1;
using ABPersonSortOrdering = std::uint32_t;
// Sort orderings have their own unsigned type, with the first-name ordering as 0.
inline constexpr ABPersonSortOrdering kABPersonSortByFirstName = 0;
inline constexpr ABPersonSortOrdering kABPersonSortByLastName = 1;

using ABMultiValueIdentifier = std::int32_t;
// ABMultiValue::add writes this value when it refuses a value, and
// ABMultiValueGetIdentifierAtIndex answers it for a null list or a bad index. addWithIdentifier
// refuses any negative identifier.
inline constexpr ABMultiValueIdentifier kABMultiValueInvalidIdentifier = -1;

// Generic labels.
inline constexpr const char* kABWorkLabel = "_$!<Work>!$_";
// A multi-value entry's label is a std::optional<std::string>, so having no label is a state of
// its own, distinct from any of these strings.
inline constexpr const char* kABHomeLabel = "_$!<Home>!$_";
inline constexpr const char* kABOtherLabel = "_$!<Other>!$_";
// Phone labels.
inline constexpr const char* kABPersonPhoneMobileLabel = "_$!<Mobile>!$_";
inline constexpr const char* kABPersonPhoneIPhoneLabel = "iPhone";
inline constexpr const char* kABPersonPhoneMainLabel = "_$!<Main>!$_";
inline constexpr const char* kABPersonPhoneHomeFAXLabel = "_$!<HomeFAX>!$_";
inline constexpr const char* kABPersonPhoneWorkFAXLabel = "_$!<WorkFAX>!$_";
inline constexpr const char* kABPersonPhonePagerLabel = "_$!<Pager>!$_";
inline constexpr const char* kABPersonHomePageLabel = "_$!<HomePage>!$_";
inline constexpr const char* kABPersonAnniversaryLabel = "_$!<Anniversary>!$_";
// Related-name labels.
inline constexpr const char* kABPersonMotherLabel = "_$!<Mother>!$_";
inline constexpr const char* kABPersonFatherLabel = "_$!<Father>!$_";
inline constexpr const char* kABPersonParentLabel = "_$!<Parent>!$_";
inline constexpr const char* kABPersonSisterLabel = "_$!<Sister>!$_";
inline constexpr const char* kABPersonBrotherLabel = "_$!<Brother>!$_";
inline constexpr const char* kABPersonChildLabel = "_$!<Child>!$_";
inline constexpr const char* kABPersonFriendLabel = "_$!<Friend>!$_";
inline constexpr const char* kABPersonSpouseLabel = "_$!<Spouse>!$_";
inline constexpr const char* kABPersonPartnerLabel = "_$!<Partner>!$_";
inline constexpr const char* kABPersonAssistantLabel = "_$!<Assistant>!$_";
inline constexpr const char* kABPersonManagerLabel = "_$!<Manager>!$_";

// Keys of an address entry.
inline constexpr const char* kABPersonAddressStreetKey = "Street";
// These keys name fields of a dictionary value. An entry is accepted on its dictionary type alone,
// so the multi-value checks do not enforce these keys.
inline constexpr const char* kABPersonAddressCityKey = "City";
inline constexpr const char* kABPersonAddressStateKey = "State";
inline constexpr const char* kABPersonAddressZIPKey = "ZIP";
inline constexpr const char* kABPersonAddressCountryKey = "Country";
inline constexpr const char* kABPersonAddressCountryCodeKey = "CountryCode";

// Keys of an instant-message entry.
inline constexpr const char* kABPersonInstantMessageServiceKey = "service";
// Like the address keys, these are not checked when a dictionary entry is added.
inline constexpr const char* kABPersonInstantMessageUsernameKey = "username";

// Errors.
inline constexpr const char* kABAddressBookErrorDomain = "ABAddressBookErrorDomain";
// The error codes belong to the domain named above.
inline constexpr long kABOperationNotPermittedByStoreError = 0;

// Forward declarations keep this header down to <memory>. The Ref aliases are shared_ptr, so a
// record, book or list lives as long as any holder of it. ABMultiValueRef points to const and is
// what the read functions take, while the functions that change a list take
// ABMutableMultiValueRef, which converts to it.
class ABRecord;
class ABAddressBook;
class ABMultiValue;
using ABRecordRef = std::shared_ptr<ABRecord>;
using ABAddressBookRef = std::shared_ptr<ABAddressBook>;
using ABMultiValueRef = std::shared_ptr<const ABMultiValue>;
using ABMutableMultiValueRef = std::shared_ptr<ABMultiValue>;

}  // namespace pv
