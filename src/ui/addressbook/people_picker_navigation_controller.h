// The people picker: a navigation screen listing the address book's people
// by name, with Cancel. Picking a person asks the delegate; when it lets
// the picker go on, the person's screen follows, where picking a value asks
// it again before the value's default action.
#pragma once

#include "ui/addressbook/person_view_controller.h"
#include "ui/controllers/navigation_controller.h"

namespace pv {

class ABPeoplePickerNavigationController;

class ABPeoplePickerNavigationControllerDelegate {
public:
    virtual ~ABPeoplePickerNavigationControllerDelegate() = default;
    virtual bool peoplePickerNavigationControllerShouldContinueAfterSelectingPerson(
        ABPeoplePickerNavigationController&, const ABRecordRef& person) = 0;
    virtual bool peoplePickerNavigationControllerShouldContinueAfterSelectingPerson(
        ABPeoplePickerNavigationController&, const ABRecordRef& person, ABPropertyID property,
        ABMultiValueIdentifier identifier) = 0;
    virtual void peoplePickerNavigationControllerDidCancel(ABPeoplePickerNavigationController&) = 0;
};

class ABPeoplePickerNavigationController : public UINavigationController {
public:
    ABPeoplePickerNavigationController();
    ~ABPeoplePickerNavigationController() override;
    std::string className() const override { return "ABPeoplePickerNavigationController"; }

    ABPeoplePickerNavigationControllerDelegate* peoplePickerDelegate() const { return delegate_; }
    void setPeoplePickerDelegate(ABPeoplePickerNavigationControllerDelegate* d) { delegate_ = d; }
    // The picker's own handle, made on first use; none, with why (when
    // asked) filled by the failed open, when none can be made.
    ABAddressBookRef addressBook(Error* whyNot = nullptr);
    void setAddressBook(ABAddressBookRef book) { book_ = std::move(book); }

    // The people listed, in the order shown.
    std::vector<ABRecordRef> people();
    // The user's side: a person picked from the list; Cancel.
    void pickPerson(const ABRecordRef& person);
    void cancel();

private:
    class List;
    class PersonRelay;

    ABPeoplePickerNavigationControllerDelegate* delegate_ = nullptr;
    ABAddressBookRef book_;
    std::unique_ptr<PersonRelay> relay_;
};

}  // namespace pv
