/*
 * Maps the platform's label constants to English names and looks each name up in the localized
 * strings. A label missing from the table, such as one the user typed, comes back unchanged.
 */
#include "ui/addressbook/localized_label.h"

#include <map>

#include "platform/addressbook/address_book_types.h"
#include "platform/services/system_strings.h"

namespace pv {

std::string ABAddressBookCopyLocalizedLabel(const std::string& label) {
    // The table is built once, on the first call. Its values are string keys rather than shown
    // text: kABHomeLabel gives "home", and then whatever the localized strings hold for "home".
    static const std::map<std::string, std::string> names{
        {kABWorkLabel, "work"},
        {kABHomeLabel, "home"},
        {kABOtherLabel, "other"},
        {kABPersonPhoneMobileLabel, "mobile"},
        {kABPersonPhoneIPhoneLabel, "iPhone"},
        {kABPersonPhoneMainLabel, "main"},
        {kABPersonPhoneHomeFAXLabel, "home fax"},
        {kABPersonPhoneWorkFAXLabel, "work fax"},
        {kABPersonPhonePagerLabel, "pager"},
        {kABPersonHomePageLabel, "home page"},
        {kABPersonAnniversaryLabel, "anniversary"},
        {kABPersonMotherLabel, "mother"},
        {kABPersonFatherLabel, "father"},
        {kABPersonParentLabel, "parent"},
        {kABPersonSisterLabel, "sister"},
        {kABPersonBrotherLabel, "brother"},
        {kABPersonChildLabel, "child"},
        {kABPersonFriendLabel, "friend"},
        {kABPersonSpouseLabel, "spouse"},
        {kABPersonPartnerLabel, "partner"},
        {kABPersonAssistantLabel, "assistant"},
        {kABPersonManagerLabel, "manager"},
    };
    auto it = names.find(label);
    // A custom label such as "gym" is returned without any lookup.
    if (it == names.end()) return label;
    return localizedSystemString(it->second);
}

}  // namespace pv
