// The search both tabs run over names: a name matches when it contains the
// typed text (ignoring case and diacritics) or, unless the text starts with
// a pinyin final, when every piece the text splits into is in the name's
// pinyin: an initial among its first letters, any other piece as a whole
// syllable. The empty text matches nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pv {

class PinyinSearch {
public:
    explicit PinyinSearch(std::string_view text);

    // The name, its pinyin (each syllable followed by "||") and its pinyin
    // initials, each folded by foldForSearch. The pinyin forms are asked for
    // only when the name itself does not match.
    template <class FoldedPinyin, class FoldedInitials>
    bool matches(std::string_view foldedName, FoldedPinyin&& foldedPinyin, FoldedInitials&& foldedInitials) const {
        if (name_.empty()) return false;
        if (foldedName.find(name_) != std::string_view::npos) return true;
        return byPinyin() && pinyinMatches(foldedPinyin(), foldedInitials());
    }
    // The pieces the text was split into, joined by "||", as the log shows them.
    const std::string& split() const { return split_; }

private:
    bool byPinyin() const { return !initials_.empty() || !syllables_.empty(); }
    bool pinyinMatches(std::string_view foldedPinyin, std::string_view foldedInitials) const;

    std::string name_, split_;
    std::vector<std::string> initials_, syllables_;
};

}  // namespace pv
