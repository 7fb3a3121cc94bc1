// The buddy list's search: a buddy matches when its display name contains
// the text (ignoring case and diacritics) or, unless the text is empty or
// starts with a pinyin final, when every piece the text splits into is in
// its pinyin: an initial among the first letters, any other piece as a
// whole syllable.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "db/community_buddy.h"

namespace pv {

class BuddySearch {
public:
    explicit BuddySearch(std::string_view text);
    bool matches(const CommunityBuddy& buddy) const;
    // The pieces the text was split into, as the log shows them.
    const std::string& split() const { return split_; }

private:
    std::string name_, split_;
    std::vector<std::string> initials_, syllables_;
};

// The buddies that match, in their order.
std::vector<CommunityBuddy> filterBuddies(const std::vector<CommunityBuddy>& buddies, std::string_view text);

}  // namespace pv
