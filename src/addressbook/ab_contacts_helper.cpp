/*
 * Static helpers that each open a fresh address-book handle, copy people or groups out of it and
 * wrap them as ABContact or ABGroup. Searches load every contact through contacts() and then erase
 * the ones that do not match, so each search copies the whole book. Writes create a handle, apply
 * the change and save on that same handle; a failure at any step returns false with the error
 * filled by whichever call failed. Groups are found by exact name, and removeGroup and updateGroup
 * act on the last match.
 */
#include "addressbook/ab_contacts_helper.h"

#include <algorithm>

#include "addressbook/search_text.h"
#include "core/log.h"

namespace pv {

namespace {

// Checks first, last, nickname and middle name in that order, skips absent fields and stops at the
// first hit. Example: the search "jose" matches the first name "José", because folding removes the
// accent from both sides.
bool nameMatches(const ABContact& c, std::string_view name) {
    for (const auto& field : {c.firstname(), c.lastname(), c.nickname(), c.middlename()})
        if (field && containsIgnoringCaseAndDiacritics(*field, name)) return true;
    return false;
}

// Keeps the address book's order and drops each contact that keep rejects.
template <class Keep>
std::vector<std::shared_ptr<ABContact>> filtered(Keep keep) {
    auto all = ABContactsHelper::contacts();
    std::erase_if(all, [&](const std::shared_ptr<ABContact>& c) { return !keep(*c); });
    return all;
}

// The last group of that name, or a new group that was never added.
std::shared_ptr<ABGroup> lastGroupNamed(const std::string& name) {
    auto matches = ABContactsHelper::groupsMatchingName(name);
    log::writef(log::Level::Info, "共找到有 %d 个匹配分组 \n", static_cast<int>(matches.size()));
    // When no group has the name, a new group is returned that was never added. updateGroup then
    // adds it as a new group named newName.
    return matches.empty() ? ABGroup::group() : matches.back();
}

}  // namespace

// Passes no error pointer, so a failure to create the handle is not reported here.
ABAddressBookRef ABContactsHelper::addressBook() { return ABAddressBookCreate(nullptr); }

std::vector<std::shared_ptr<ABContact>> ABContactsHelper::contacts() {
    std::vector<std::shared_ptr<ABContact>> contacts;
    for (auto& person : ABAddressBookCopyArrayOfAllPeople(addressBook()))
        contacts.push_back(ABContact::contactWithRecord(std::move(person)));
    return contacts;
}

long ABContactsHelper::contactsCount() { return ABAddressBookGetPersonCount(addressBook()); }

// Each count copies all people again on its own handle, so the two image counts add up to
// contactsCount only if the book does not change between the calls.
long ABContactsHelper::contactsWithImageCount() {
    const auto all = ABAddressBookCopyArrayOfAllPeople(addressBook());
    return static_cast<long>(std::count_if(all.begin(), all.end(), ABPersonHasImageData));
}

long ABContactsHelper::contactsWithoutImageCount() {
    const auto all = ABAddressBookCopyArrayOfAllPeople(addressBook());
    return static_cast<long>(
        std::count_if(all.begin(), all.end(), [](const ABRecordRef& p) { return !ABPersonHasImageData(p); }));
}

long ABContactsHelper::numberOfGroups() { return ABAddressBookGetGroupCount(addressBook()); }

std::vector<std::shared_ptr<ABGroup>> ABContactsHelper::groups() {
    std::vector<std::shared_ptr<ABGroup>> groups;
    for (auto& g : ABAddressBookCopyArrayOfAllGroups(addressBook()))
        groups.push_back(ABGroup::groupWithRecord(std::move(g)));
    return groups;
}

bool ABContactsHelper::firstNameSorting() {
    return ABPersonGetCompositeNameFormat() == kABPersonCompositeNameFormatFirstNameFirst;
}

// A null contact returns false after the handle is made, without setting the error.
bool ABContactsHelper::addContact(const std::shared_ptr<ABContact>& contact, Error* error) {
    auto book = ABAddressBookCreate(error);
    if (!book || !contact || !ABAddressBookAddRecord(book, contact->record(), error)) return false;
    return ABAddressBookSave(book, error);
}

bool ABContactsHelper::addGroup(const std::shared_ptr<ABGroup>& group, Error* error) {
    auto book = ABAddressBookCreate(error);
    if (!book || !group || !ABAddressBookAddRecord(book, group->record(), error)) return false;
    return ABAddressBookSave(book, error);
}

// The member is added to the group's record first, then the group is added to the new handle and
// saved. If adding the member fails, nothing is added to the book.
bool ABContactsHelper::addContactToGroup(const std::shared_ptr<ABContact>& contact,
                                         const std::shared_ptr<ABGroup>& group, Error* error) {
    auto book = ABAddressBookCreate(error);
    if (!book || !contact || !group) return false;
    if (!ABGroupAddMember(group->record(), contact->record(), error)) return false;
    if (!ABAddressBookAddRecord(book, group->record(), error)) return false;
    return ABAddressBookSave(book, error);
}

bool ABContactsHelper::addGroupByName(const std::string& name, Error* error) {
    // An exact-name match counts as success, so calling this twice with the same name creates only
    // one group.
    if (!groupsMatchingName(name).empty()) return true;
    auto group = ABGroup::group();
    group->setName(name);
    return addGroup(group, error);
}

bool ABContactsHelper::removeGroup(const std::string& name, Error* error) {
    auto group = lastGroupNamed(name);
    auto book = ABAddressBookCreate(error);
    if (!book || !ABAddressBookRemoveRecord(book, group->record(), error)) return false;
    return ABAddressBookSave(book, error);
}

bool ABContactsHelper::updateGroup(const std::string& name, const std::string& newName, Error* error) {
    // Renames the chosen group and adds it again through addGroup, which saves it.
    auto group = lastGroupNamed(name);
    group->setName(newName);
    return addGroup(group, error);
}

std::vector<std::shared_ptr<ABContact>> ABContactsHelper::contactsMatchingName(std::string_view name) {
    return filtered([&](const ABContact& c) { return nameMatches(c, name); });
}

std::vector<std::shared_ptr<ABContact>> ABContactsHelper::contactsMatchingName(std::string_view name,
                                                                               std::string_view andName) {
    return filtered([&](const ABContact& c) { return nameMatches(c, name) && nameMatches(c, andName); });
}

std::vector<std::shared_ptr<ABContact>> ABContactsHelper::contactsMatchingPhone(std::string_view number) {
    return filtered([&](const ABContact& c) {
        const auto numbers = c.phonenumbers();
        return numbers && containsIgnoringCaseAndDiacritics(*numbers, number);
    });
}

std::vector<std::shared_ptr<ABGroup>> ABContactsHelper::groupsMatchingName(std::string_view name) {
    auto all = groups();
    // The comparison is exact and case-sensitive, unlike the contact searches, which fold both
    // texts.
    std::erase_if(all, [&](const std::shared_ptr<ABGroup>& g) { return g->name() != name; });
    return all;
}

}  // namespace pv
