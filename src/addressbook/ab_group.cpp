/*
 * Wraps one group record. Lookups go through a new handle, member lists are copied from the record
 * and wrapped as ABContact, and adding or removing a member changes only the record, leaving
 * saving to the caller.
 */
#include "addressbook/ab_group.h"

#include "core/log.h"

namespace pv {

namespace {

// Wraps each record without moving it and keeps the platform's order.
std::vector<std::shared_ptr<ABContact>> wrap(const std::vector<ABRecordRef>& people) {
    std::vector<std::shared_ptr<ABContact>> contacts;
    contacts.reserve(people.size());
    for (const auto& p : people) contacts.push_back(ABContact::contactWithRecord(p));
    return contacts;
}

}  // namespace

std::shared_ptr<ABGroup> ABGroup::groupWithRecord(ABRecordRef record) {
    return std::make_shared<ABGroup>(std::move(record));
}

std::shared_ptr<ABGroup> ABGroup::groupWithRecordID(ABRecordID recordID) {
    auto group = ABAddressBookGetGroupWithRecordID(ABAddressBookCreate(nullptr), recordID);
    return group ? groupWithRecord(std::move(group)) : nullptr;
}

std::shared_ptr<ABGroup> ABGroup::group() { return groupWithRecord(ABGroupCreate()); }

bool ABGroup::removeSelfFromAddressBook(Error* error) {
    auto book = ABAddressBookCreate(error);
    if (!book || !ABAddressBookRemoveRecord(book, record_, error)) return false;
    return ABAddressBookSave(book, error);
}

std::vector<std::shared_ptr<ABContact>> ABGroup::members() const {
    return wrap(ABGroupCopyArrayOfAllMembers(record_));
}

std::vector<std::shared_ptr<ABContact>> ABGroup::membersWithSorting(ABPersonSortOrdering ordering) const {
    return wrap(ABGroupCopyArrayOfAllMembersWithSortOrdering(record_, ordering));
}

bool ABGroup::addMember(const std::shared_ptr<ABContact>& contact, Error* error) {
    // A null contact returns false without calling the platform and leaves the error untouched.
    return contact && ABGroupAddMember(record_, contact->record(), error);
}

bool ABGroup::removeMember(const std::shared_ptr<ABContact>& contact, Error* error) {
    return contact && ABGroupRemoveMember(record_, contact->record(), error);
}

std::optional<std::string> ABGroup::getRecordString(ABPropertyID property) const {
    // Any value that is not a string, including none, gives nullopt.
    const Value v = ABRecordCopyValue(record_, property);
    return v.isString() ? std::optional<std::string>(v.string()) : std::nullopt;
}

// Passing none writes an empty Value. A failure is only logged, so addGroupByName and updateGroup
// go on to save regardless.
void ABGroup::setName(const std::optional<std::string>& name) {
    Error error;
    if (!ABRecordSetValue(record_, kABGroupNameProperty, name ? Value(*name) : Value(), &error))
        log::error("Error: " + error.localizedDescription());
}

}  // namespace pv
