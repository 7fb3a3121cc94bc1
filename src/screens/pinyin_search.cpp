/*
 * Turns the typed text into search conditions: the folded text for a plain name match, and the
 * pinyin pieces split out of it, each kept either as an initial or as a whole syllable, which
 * pinyinMatches then checks.
 */
#include "screens/pinyin_search.h"

#include "addressbook/search_text.h"
#include "foundation/extensions/pinyin_util.h"

namespace pv {

PinyinSearch::PinyinSearch(std::string_view text) : name_(foldForSearch(text)) {
    // Empty text, or text that starts with a final, leaves both lists empty, so matches never
    // tries the pinyin.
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
            // Other pieces get "||" appended so that they match only a whole syllable: "li||" is
            // not found in "lin||".
            if (PinyinUtil::isSmString(piece))
                initials_.push_back(foldForSearch(piece));
            else
                syllables_.push_back(foldForSearch(piece + "||"));
        }
        start = end + 2;
    }
}

// Every condition must be found, and one miss rejects the name.
bool PinyinSearch::pinyinMatches(std::string_view foldedPinyin, std::string_view foldedInitials) const {
    for (const auto& initial : initials_)
        if (foldedInitials.find(initial) == std::string_view::npos) return false;
    for (const auto& syllable : syllables_)
        if (foldedPinyin.find(syllable) == std::string_view::npos) return false;
    return true;
}

}  // namespace pv
