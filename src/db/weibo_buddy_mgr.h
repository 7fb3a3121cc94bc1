// The friend store over community_buddy, keyed by user id, account type and
// address-book record id.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/community_buddy.h"
#include "sqlite/pv_database.h"

namespace pv {

class WeiboBuddyMgr {
public:
    explicit WeiboBuddyMgr(std::shared_ptr<PVDatabase> appDb);

    // Replaces each friend by key in one transaction; false when any friend
    // was refused (the others are stored).
    bool insertWeiboBuddyList(const std::vector<CommunityBuddy>& buddies);
    // Replaces the row with the same key whole; false when refused (a
    // friend without user id or account type).
    bool insertWeiboBuddy(const CommunityBuddy& buddy);
    bool clearWeiboBuddy();
    bool clearWeiboBuddyByWeiboType(const std::optional<std::string>& weiboType);
    // Drops every row with each user id, of any account type.
    bool removeWeiboBuddy(const std::vector<std::string>& weiboUids);

    // Replaces the friends and drops the user ids together: on any failure
    // nothing changes.
    bool applyWeiboBuddyChanges(const std::vector<CommunityBuddy>& buddies, const std::vector<std::string>& removedUids);

    std::vector<CommunityBuddy> queryWeiboBuddyListByType(const std::optional<std::string>& weiboType);
    std::optional<CommunityBuddy> queryWeiboBuddy(const std::optional<std::string>& weiboType,
                                                  const std::optional<std::string>& weiboUid);
    std::optional<CommunityBuddy> queryWeiboBuddyListByLinenumber(const std::optional<std::string>& linenumber,
                                                                  const std::optional<std::string>& weiboType);
    std::optional<CommunityBuddy> queryWeiboBuddyListByLinenumber(const std::optional<std::string>& linenumber);

    const std::shared_ptr<PVDatabase>& appDb() const { return appDb_; }
    void setAppDb(std::shared_ptr<PVDatabase> appDb) { appDb_ = std::move(appDb); }

private:
    std::shared_ptr<PVDatabase> appDb_;
};

}  // namespace pv
