/*
 * Builds the friend update list from the address book. Each mobile number of a contact with a real
 * name becomes a phone key, and the first contact record that holds the key claims it in owners. A
 * key with no friend gives "added", and a friend linked to the same record under another screen
 * name gives "updated". After all contacts, each friend whose key no contact claimed gives
 * "removed".
 */
#include "screens/addr_friend_update_list.h"

#include "foundation/extensions/string_additions.h"
#include "screens/phone_keys.h"

namespace pv {

namespace {

Value change(const char* action, const std::string& key, const std::string* screenName) {
    Dictionary object{{"action", action}, {"weibo_type", "addr"}, {"weibo_uid", key}};
    if (screenName) object.set("person_info", Dictionary{{"screen_name", *screenName}});
    return object;
}

}  // namespace

Array addrFriendUpdateList(const std::vector<IndexedContact>& contacts, const AddrFriends& friends,
                           PhoneKeyOwners& owners) {
    Array list;
    owners.clear();
    for (const IndexedContact& contact : contacts) {
        if (contact.fullName.empty() || isEmptyOrWhitespace(contact.fullName)) continue;
        const std::string record = std::to_string(contact.recordID);
        for (const std::string& number : contact.normalizedPhones) {
            if (!isMobileNumber(number)) continue;
            const std::string key = phoneKey(number);
            // A key already claimed by another record is skipped. For example, if record 7 claimed
            // a number that record 9 also holds, only record 7 is compared with the friends for
            // it.
            if (auto owner = owners.find(key); owner != owners.end() && owner->second != record) continue;
            owners[key] = record;
            const auto known = friends.find(key);
            if (known == friends.end())
                list.push_back(change("added", key, &contact.fullName));
            else if (known->second.abUid == contact.recordID && known->second.screenName != contact.fullName)
                list.push_back(change("updated", key, &contact.fullName));
        }
    }
    // This runs only after every contact has been seen, so that a number claimed by any contact is
    // never reported as removed.
    for (const auto& [key, buddy] : friends)
        if (!owners.count(key)) list.push_back(change("removed", key, nullptr));
    return list;
}

}  // namespace pv
