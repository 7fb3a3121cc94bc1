#include "screens/contact_search.h"

#include <cctype>

#include "addressbook/search_text.h"
#include "foundation/extensions/string_additions.h"
#include "foundation/extensions/string_pinyin.h"

namespace pv {

IndexedContact IndexedContact::of(std::shared_ptr<ABContact> contact,
                                  const std::function<std::string(const std::string&)>& normalize) {
    IndexedContact out;
    out.recordID = contact->recordID();
    out.fullName = contact->fullName();
    for (const Value& phone : contact->phoneArray().value_or(Array{}))
        if (phone.isString()) out.normalizedPhones.push_back(normalize(phone.string()));
    out.foldedName = foldForSearch(out.fullName);
    out.foldedPinyin = foldForSearch(contact->fullNamePinyin());
    out.foldedInitials = foldForSearch(contact->fullNamePinyinFirstLetter());
    out.contact = std::move(contact);
    return out;
}

const std::vector<std::string>& contactSectionLetters() {
    static const std::vector<std::string> kLetters = [] {
        std::vector<std::string> letters;
        for (char c = 'A'; c <= 'Z'; ++c) letters.emplace_back(1, c);
        letters.emplace_back("#");
        return letters;
    }();
    return kLetters;
}

int contactSectionIndex(std::string_view fullName) {
    const std::string name = trimWhitespaceAndNewlines(fullName);
    if (name.empty() || isEmptyOrWhitespace(name)) return -1;
    const unsigned char first = static_cast<unsigned char>(name[0]);
    std::string letter = std::isalpha(first) && first < 0x80 ? std::string(1, static_cast<char>(first))
                                                             : hanyuPinyinFirstLetter(name);
    if (letter.empty()) return 26;
    const unsigned char c = static_cast<unsigned char>(letter[0]);
    if (c >= 'a' && c <= 'z') return c - 'a';
    if (c >= 'A' && c <= 'Z') return c - 'A';
    return 26;
}

ContactSearch::ContactSearch(std::string_view text) : name_(foldForSearch(text)) {
    if (text.empty() || PinyinUtil::hasYmPrefix(text)) return;
    PinyinUtil splitter;
    const std::string split = splitter.getPinyinSplitString(text, "||");
    std::size_t start = 0;
    while (start < split.size()) {
        std::size_t end = split.find("||", start);
        if (end == std::string::npos) end = split.size();
        const std::string chunk = split.substr(start, end - start);
        if (!chunk.empty()) {
            if (PinyinUtil::isSmString(chunk))
                initials_.push_back(foldForSearch(chunk));
            else
                syllables_.push_back(foldForSearch(chunk + "||"));
        }
        start = end + 2;
    }
    byPinyin_ = !initials_.empty() || !syllables_.empty();
}

bool ContactSearch::matches(const IndexedContact& c) const {
    if (name_.empty()) return false;
    if (c.foldedName.find(name_) != std::string::npos) return true;
    if (!byPinyin_) return false;
    for (const auto& initial : initials_)
        if (c.foldedInitials.find(initial) == std::string::npos) return false;
    for (const auto& syllable : syllables_)
        if (c.foldedPinyin.find(syllable) == std::string::npos) return false;
    return true;
}

}  // namespace pv
