// The address book as the contacts tab lists and searches it: each person
// with the name forms the search compares (folded for case and diacritics)
// and the normalised numbers, the alphabetical section a name belongs to,
// and the search over names, pinyin syllables and pinyin initials.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "addressbook/ab_contact.h"
#include "screens/pinyin_search.h"

namespace pv {

struct IndexedContact {
    std::shared_ptr<ABContact> contact;
    ABRecordID recordID = kABRecordInvalidID;
    std::string fullName;
    std::vector<std::string> normalizedPhones;
    // Folded: fullName, its pinyin (each syllable followed by "||") and its
    // pinyin initials.
    std::string foldedName, foldedPinyin, foldedInitials;

    // Reads the person's name and numbers; normalize turns a phone value
    // into its normalised number.
    static IndexedContact of(std::shared_ptr<ABContact> contact,
                             const std::function<std::string(const std::string&)>& normalize);
};

// "A" to "Z", then "#".
const std::vector<std::string>& contactSectionLetters();
// The section of a name: its first ASCII letter, else the pinyin initial of
// its first character, upper-cased; "#" for anything else. -1 for a name
// that is empty or only white space (listed in no section).
int contactSectionIndex(std::string_view fullName);

// The contacts tab's search over the people's names (pinyin_search.h).
class ContactSearch {
public:
    explicit ContactSearch(std::string_view text) : search_(text) {}
    bool matches(const IndexedContact& contact) const {
        return search_.matches(
            contact.foldedName, [&]() -> const std::string& { return contact.foldedPinyin; },
            [&]() -> const std::string& { return contact.foldedInitials; });
    }

private:
    PinyinSearch search_;
};

}  // namespace pv
