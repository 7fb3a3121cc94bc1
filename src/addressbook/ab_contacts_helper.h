// Operations over the whole address book: every person, counts, groups,
// searches and adding records. Each operation works on a new handle.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "addressbook/ab_contact.h"
#include "addressbook/ab_group.h"

namespace pv {

class ABContactsHelper {
public:
    static ABAddressBookRef addressBook();

    // Every person in the address book's order.
    static std::vector<std::shared_ptr<ABContact>> contacts();
    static long contactsCount();
    static long contactsWithImageCount();
    static long contactsWithoutImageCount();

    static long numberOfGroups();
    static std::vector<std::shared_ptr<ABGroup>> groups();
    static bool firstNameSorting();

    // Add the record and save; false when adding or saving fails.
    static bool addContact(const std::shared_ptr<ABContact>& contact, Error* error);
    static bool addGroup(const std::shared_ptr<ABGroup>& group, Error* error);
    static bool addContactToGroup(const std::shared_ptr<ABContact>& contact, const std::shared_ptr<ABGroup>& group,
                                  Error* error);
    // True without change when a group of that name exists.
    static bool addGroupByName(const std::string& name, Error* error);
    static bool removeGroup(const std::string& name, Error* error);
    static bool updateGroup(const std::string& name, const std::string& newName, Error* error);

    // First, last, middle name or nickname containing the text, ignoring case and diacritics.
    static std::vector<std::shared_ptr<ABContact>> contactsMatchingName(std::string_view name);
    static std::vector<std::shared_ptr<ABContact>> contactsMatchingName(std::string_view name,
                                                                        std::string_view andName);
    // The joined phone numbers containing the text.
    static std::vector<std::shared_ptr<ABContact>> contactsMatchingPhone(std::string_view number);
    static std::vector<std::shared_ptr<ABGroup>> groupsMatchingName(std::string_view name);
};

}  // namespace pv
