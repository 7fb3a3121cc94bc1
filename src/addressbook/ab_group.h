// One group of the address book as an object. Member changes stay in memory
// until the group's address book is saved.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "addressbook/ab_contact.h"

namespace pv {

class ABGroup {
public:
    static std::shared_ptr<ABGroup> groupWithRecord(ABRecordRef record);
    // Looks the group up in a new address-book handle; nullptr when there is none.
    static std::shared_ptr<ABGroup> groupWithRecordID(ABRecordID recordID);
    // A new group that belongs to no address book.
    static std::shared_ptr<ABGroup> group();

    explicit ABGroup(ABRecordRef record) : record_(std::move(record)) {}

    const ABRecordRef& record() const { return record_; }
    ABRecordID recordID() const { return ABRecordGetRecordID(record_); }
    ABRecordType recordType() const { return ABRecordGetRecordType(record_); }
    bool isPerson() const { return recordType() == kABPersonType; }
    bool removeSelfFromAddressBook(Error* error);

    std::vector<std::shared_ptr<ABContact>> members() const;
    std::vector<std::shared_ptr<ABContact>> membersWithSorting(ABPersonSortOrdering ordering) const;
    bool addMember(const std::shared_ptr<ABContact>& contact, Error* error);
    bool removeMember(const std::shared_ptr<ABContact>& contact, Error* error);

    std::optional<std::string> getRecordString(ABPropertyID property) const;
    std::string name() const { return ABRecordCopyCompositeName(record_); }
    void setName(const std::optional<std::string>& name);

private:
    ABRecordRef record_;
};

}  // namespace pv
