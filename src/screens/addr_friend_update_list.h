// The difference between the address book and the known address-book
// friends, as the friend update list the account server takes: "added" for
// a named contact's mobile number that is no friend yet, "updated" for a
// friend linked to a contact whose name changed, "removed" for a friend
// whose number no named contact holds any more.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/value.h"
#include "db/community_buddy.h"
#include "screens/contact_search.h"

namespace pv {

// Phone key → the record id (decimal text) of the contact that owns the number.
using PhoneKeyOwners = std::map<std::string, std::string>;
// Phone key → the friend with that number.
using AddrFriends = std::map<std::string, CommunityBuddy>;

// Rebuilds owners from the contacts (the first contact keeps a shared
// number) and returns the change objects in address-book order, removals last.
Array addrFriendUpdateList(const std::vector<IndexedContact>& contacts, const AddrFriends& friends,
                           PhoneKeyOwners& owners);

}  // namespace pv
