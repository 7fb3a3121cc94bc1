// What the buddy list uploads after a pass over the mutual followers: the
// difference between the stored microblog friends and the mutual followers
// just read, as the account server's friend update list.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "account/wb_friend.h"
#include "core/value.h"
#include "db/community_buddy.h"
#include "microblog/user.h"

namespace pv {

// A microblog user as a friend entry: type "sina", the user's id, and the
// profile with the screen name as remark name and the gender as "m", "f" or "-".
WBFriend userToWBFiend(const User& user);

// One object per change: first a "removed" entry (type, uid, action) for
// every stored friend who is no longer a mutual follower; then an "added"
// entry for every new mutual follower and an "updated" one, keeping the
// stored remark name, for a mutual follower whose profile changed. A stored
// friend without its friend entry gives nothing.
Array buddyFriendUpdateList(const std::map<std::string, CommunityBuddy>& localAttached,
                            const std::map<std::string, std::shared_ptr<User>>& remoteAttached);

}  // namespace pv
