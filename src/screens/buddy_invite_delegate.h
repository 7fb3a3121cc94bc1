// What the invitation screen hears from the buddy list: the stored
// microblog friends, by user id, after each local load or a pass that found
// nothing to upload.
#pragma once

#include <map>
#include <string>

#include "db/community_buddy.h"

namespace pv {

class BuddyInviteDelegate {
public:
    virtual ~BuddyInviteDelegate() = default;
    virtual void notifyGetRemoteAttachedBuddyListDidReceive(const std::map<std::string, CommunityBuddy>& /*buddies*/) {}
};

}  // namespace pv
