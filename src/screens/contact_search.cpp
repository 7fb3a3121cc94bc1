/*
 * Builds the search form of each address-book person and places names in the alphabetical sections
 * of the contacts list. IndexedContact::of reads the record once, so each search compares
 * precomputed folded strings and never goes back to the record. contactSectionIndex maps a name to
 * an index into contactSectionLetters: 0 to 25 are the letters and 26 is "#".
 */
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
    // Phone values that are not text are skipped, and a contact without a phone array gets an
    // empty list.
    for (const Value& phone : contact->phoneArray().value_or(Array{}))
        if (phone.isString()) out.normalizedPhones.push_back(normalize(phone.string()));
    out.foldedName = foldForSearch(out.fullName);
    out.foldedPinyin = foldForSearch(contact->fullNamePinyin());
    out.foldedInitials = foldForSearch(contact->fullNamePinyinFirstLetter());
    // The contact is moved in last because every line above still reads through it.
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
    // For example, "li Lei" starts with ASCII 'l' and goes to section 11. A non-ASCII first byte
    // goes to hanyuPinyinFirstLetter instead.
    std::string letter = std::isalpha(first) && first < 0x80 ? std::string(1, static_cast<char>(first))
                                                             : hanyuPinyinFirstLetter(name);
    // An empty pinyin initial counts as "#".
    if (letter.empty()) return 26;
    const unsigned char c = static_cast<unsigned char>(letter[0]);
    if (c >= 'a' && c <= 'z') return c - 'a';
    if (c >= 'A' && c <= 'Z') return c - 'A';
    return 26;
}

}  // namespace pv
