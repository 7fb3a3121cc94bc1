// A person or a group of the address book. A record made with ABPersonCreate
// or ABGroupCreate belongs to no address book and has no record id until it
// is added to one and saved. Changes stay in memory until the address book
// the record belongs to is saved.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/addressbook/address_book_types.h"
#include "platform/addressbook/multi_value.h"
#include "core/error.h"
#include "core/value.h"

namespace pv {

class ABRecord : public std::enable_shared_from_this<ABRecord> {
public:
    explicit ABRecord(ABRecordType type) : type_(type) {}

    ABRecordID recordID() const { return id_; }
    ABRecordType recordType() const { return type_; }

    // Kept by the address book: what the record holds and where it belongs.
    const std::map<ABPropertyID, Value>& values() const { return values_; }
    const std::map<ABPropertyID, ABMultiValueRef>& multiValues() const { return multiValues_; }
    const std::optional<Data>& imageData() const { return image_; }
    const std::set<ABRecordID>& members() const { return members_; }
    ABAddressBookRef addressBook() const { return book_.lock(); }
    bool hasChanges() const { return dirty_; }

private:
    friend class ABAddressBook;
    friend class ABRecordAccess;

    ABRecordID id_ = kABRecordInvalidID;
    ABRecordType type_;
    std::map<ABPropertyID, Value> values_;
    std::map<ABPropertyID, ABMultiValueRef> multiValues_;
    std::optional<Data> image_;
    std::set<ABRecordID> members_;
    // Set once the record was read from or saved to an address book. Not
    // owning: the address book keeps changed records alive until it saves.
    std::weak_ptr<ABAddressBook> book_;
    bool dirty_ = false;
};

// The record's data, for the address book and its file (not for callers).
class ABRecordAccess {
public:
    static void setID(ABRecord& r, ABRecordID id) { r.id_ = id; }
    static std::map<ABPropertyID, Value>& values(ABRecord& r) { return r.values_; }
    static std::map<ABPropertyID, ABMultiValueRef>& multiValues(ABRecord& r) { return r.multiValues_; }
    static std::optional<Data>& image(ABRecord& r) { return r.image_; }
    static std::set<ABRecordID>& members(ABRecord& r) { return r.members_; }
    static void setBook(ABRecord& r, ABAddressBookRef book) { r.book_ = std::move(book); }
    // A record marked changed is kept by its address book until the book is
    // saved or reverted, so a change is not lost when the caller lets go of it.
    static void setDirty(ABRecord& r, bool dirty);
};

ABRecordRef ABPersonCreate();
ABRecordRef ABGroupCreate();

ABRecordID ABRecordGetRecordID(const ABRecordRef& record);
ABRecordType ABRecordGetRecordType(const ABRecordRef& record);

// A single value (text, date, number); null when unset or for a multi-value property.
Value ABRecordCopyValue(const ABRecordRef& record, ABPropertyID property);
// A multi-value property; none when unset.
ABMultiValueRef ABRecordCopyMultiValue(const ABRecordRef& record, ABPropertyID property);
// Fails (with the error filled) for a property the record does not have, a
// read-only property or a value of another type; a null value removes.
bool ABRecordSetValue(const ABRecordRef& record, ABPropertyID property, const Value& value, Error* error);
bool ABRecordSetMultiValue(const ABRecordRef& record, ABPropertyID property, const ABMultiValueRef& multiValue,
                           Error* error);
bool ABRecordRemoveValue(const ABRecordRef& record, ABPropertyID property, Error* error);
// A person's names in the composite-name format (the organization when it
// has none); a group's name.
std::string ABRecordCopyCompositeName(const ABRecordRef& record);

bool ABPersonHasImageData(const ABRecordRef& person);
std::optional<Data> ABPersonCopyImageData(const ABRecordRef& person);
bool ABPersonSetImageData(const ABRecordRef& person, const Data& imageData, Error* error);
bool ABPersonRemoveImageData(const ABRecordRef& person, Error* error);

ABPropertyType ABPersonGetTypeOfProperty(ABPropertyID property);
std::string ABPersonCopyLocalizedPropertyName(ABPropertyID property);
// Last name first for Chinese, Japanese and Korean locales, else first name first.
int ABPersonGetCompositeNameFormat();
// Orders two people by first or last name, then the other name: -1, 0 or 1.
int ABPersonComparePeopleByName(const ABRecordRef& person1, const ABRecordRef& person2,
                                ABPersonSortOrdering ordering);

// Members are people that have been saved to the address book.
bool ABGroupAddMember(const ABRecordRef& group, const ABRecordRef& person, Error* error);
bool ABGroupRemoveMember(const ABRecordRef& group, const ABRecordRef& member, Error* error);
std::vector<ABRecordRef> ABGroupCopyArrayOfAllMembers(const ABRecordRef& group);
std::vector<ABRecordRef> ABGroupCopyArrayOfAllMembersWithSortOrdering(const ABRecordRef& group,
                                                                      ABPersonSortOrdering sortOrdering);

}  // namespace pv
