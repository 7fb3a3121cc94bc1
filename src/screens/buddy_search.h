// The buddy list's search over the buddies' display names (pinyin_search.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "db/community_buddy.h"
#include "screens/pinyin_search.h"

namespace pv {

class BuddySearch {
public:
    explicit BuddySearch(std::string_view text) : search_(text) {}
    bool matches(const CommunityBuddy& buddy) const;
    // The pieces the text was split into, as the log shows them.
    const std::string& split() const { return search_.split(); }

private:
    PinyinSearch search_;
};

// The buddies that match, in their order.
std::vector<CommunityBuddy> filterBuddies(const std::vector<CommunityBuddy>& buddies, std::string_view text);

}  // namespace pv
