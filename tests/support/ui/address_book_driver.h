// The address book in screen tests: people written into it, edits made
// elsewhere (another handle saving, as the phone's own contacts application
// would, so the screens' handles hear of it on the main loop), and driving
// the person, new-person and people-picker screens on screen.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "ui/addressbook/new_person_view_controller.h"
#include "ui/addressbook/people_picker_navigation_controller.h"
#include "support/ui/ui_driver.h"

namespace pv::test {

using LabelledValues = std::vector<std::pair<std::string, std::optional<std::string>>>;

struct PersonFields {
    std::string first, last, organization, note;
    LabelledValues phones, emails, urls;
};

// Saved through a handle of its own; the new person's record id.
ABRecordID addPerson(const PersonFields& fields);
// Runs the edit on a fresh handle and saves it. Hold on to the records the
// edit changes until it returns: the handle keeps only records in use.
void editAddressBookElsewhere(const std::function<void(const ABAddressBookRef&)>& edit);
// A person's phone numbers as a fresh handle reads them.
std::vector<std::string> savedPhones(ABRecordID id);

// The newest such screen among the window's controllers (pushed or modal).
template <class T>
T* screenOnWindow(UIWindow& window) {
    T* found = nullptr;
    for (UIViewController* c : allControllers(window))
        if (auto* t = dynamic_cast<T*>(c)) found = t;
    return found;
}

// Another program holding the address book's write lock while it lives:
// a save made meanwhile waits its few seconds and fails, as it does on a
// phone whose book another application keeps busy.
class AddressBookHeldElsewhere {
public:
    AddressBookHeldElsewhere();
    ~AddressBookHeldElsewhere();
    AddressBookHeldElsewhere(const AddressBookHeldElsewhere&) = delete;
    AddressBookHeldElsewhere& operator=(const AddressBookHeldElsewhere&) = delete;

private:
    sqlite3* db_ = nullptr;
};

// Taps Done (save) or Cancel on the new-person screen; false when none is
// on screen or Done is not enabled.
bool finishNewPerson(UIWindow& window, bool save);
// Taps the person's row in the picker on screen; false when not listed.
bool pickPerson(UIWindow& window, const std::string& compositeName);
bool cancelPeoplePicker(UIWindow& window);

}  // namespace pv::test
