#include "screens/buddy_search.h"

#include "addressbook/search_text.h"
#include "foundation/extensions/pinyin_util.h"

namespace pv {

BuddySearch::BuddySearch(std::string_view text) : name_(foldForSearch(text)) {
    if (text.empty() || PinyinUtil::hasYmPrefix(text)) return;
    PinyinUtil splitter;
    split_ = splitter.getPinyinSplitString(text, "||");
    std::size_t start = 0;
    while (start < split_.size()) {
        std::size_t end = split_.find("||", start);
        if (end == std::string::npos) end = split_.size();
        const std::string piece = split_.substr(start, end - start);
        // Empty pieces (text that splits into nothing) add no condition.
        if (!piece.empty()) {
            if (PinyinUtil::isSmString(piece))
                initials_.push_back(foldForSearch(piece));
            else
                syllables_.push_back(foldForSearch(piece + "||"));
        }
        start = end + 2;
    }
}

bool BuddySearch::matches(const CommunityBuddy& buddy) const {
    const std::string name = buddy.showName();
    if (containsIgnoringCaseAndDiacritics(name, name_)) return true;
    if (initials_.empty() && syllables_.empty()) return false;
    if (!initials_.empty()) {
        const std::string letters = foldForSearch(buddy.showNamePinyinFirstLetterString());
        for (const auto& initial : initials_)
            if (letters.find(initial) == std::string::npos) return false;
    }
    if (!syllables_.empty()) {
        const std::string pinyin = foldForSearch(buddy.showNamePinyinString());
        for (const auto& syllable : syllables_)
            if (pinyin.find(syllable) == std::string::npos) return false;
    }
    return true;
}

std::vector<CommunityBuddy> filterBuddies(const std::vector<CommunityBuddy>& buddies, std::string_view text) {
    const BuddySearch search(text);
    std::vector<CommunityBuddy> out;
    for (const CommunityBuddy& buddy : buddies)
        if (search.matches(buddy)) out.push_back(buddy);
    return out;
}

}  // namespace pv
