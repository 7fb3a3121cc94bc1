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
#include "foundation/extensions/pinyin_util.h"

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

// A contact matches when its name contains the text or, unless the text is
// empty or starts with a pinyin final, when every chunk the text splits into
// matches: an initial among the pinyin initials, any other chunk as a whole
// syllable of the pinyin.
class ContactSearch {
public:
    explicit ContactSearch(std::string_view text);
    bool matches(const IndexedContact& contact) const;

private:
    std::string name_;
    std::vector<std::string> initials_, syllables_;
    bool byPinyin_ = false;
};

}  // namespace pv
