/*
 * Matches buddies against a search text by folded display name, full pinyin or pinyin initials,
 * and filters lists in their original order.
 */
#include "screens/buddy_search.h"

#include "addressbook/search_text.h"

namespace pv {

bool BuddySearch::matches(const CommunityBuddy& buddy) const {
    // The pinyin forms are handed over as callables rather than computed here.
    return search_.matches(
        foldForSearch(buddy.showName()), [&] { return foldForSearch(buddy.showNamePinyinString()); },
        [&] { return foldForSearch(buddy.showNamePinyinFirstLetterString()); });
}

std::vector<CommunityBuddy> filterBuddies(const std::vector<CommunityBuddy>& buddies, std::string_view text) {
    // Built once, so the text is split once for the whole list.
    const BuddySearch search(text);
    std::vector<CommunityBuddy> out;
    for (const CommunityBuddy& buddy : buddies)
        if (search.matches(buddy)) out.push_back(buddy);
    return out;
}

}  // namespace pv
