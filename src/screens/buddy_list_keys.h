// The user-defaults keys of the buddies tab beside the account keys.
#pragma once

namespace pv {

// JSON text of the bound microblog user's profile.
inline constexpr const char* kCommunityAccountInfo = "kv_community_account_info";
// The friend-list version of the last complete buddy download, as decimal text.
inline constexpr const char* kBuddyFriendVersion = "buddy_friend_version";

}  // namespace pv
