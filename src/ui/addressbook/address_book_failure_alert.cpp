/*
 * Turns an address-book error into a reason sentence chosen by the error's cause. It shows an
 * alert that pairs a localized title with that sentence and has a single OK button. Both public
 * alerts share one builder and differ only in their title key.
 */
#include "ui/addressbook/address_book_failure_alert.h"

#include "platform/addressbook/address_book_error.h"
#include "platform/services/system_strings.h"

namespace pv {

namespace {

// The title is passed as an English key and looked up in the localized strings. The empty button
// list leaves OK as the only button. show() runs before the alert is returned, so the caller never
// holds an alert that has not been shown.
std::shared_ptr<UIAlertView> showFailure(const char* title, const Error& failure) {
    auto alert = std::make_shared<UIAlertView>(localizedSystemString(title), ABFailureReasonText(failure), nullptr,
                                               localizedSystemString("OK"), std::vector<std::string>{});
    alert->show();
    return alert;
}

}  // namespace

std::string ABFailureReasonText(const Error& failure) {
    switch (ABErrorFailureCause(failure)) {
    case ABFailureCause::Busy:
        return localizedSystemString("Another program is using the address book. Try again when it is done.");
    case ABFailureCause::NotWritable:
        return localizedSystemString("The address book's file or folder cannot be written.");
    case ABFailureCause::CannotOpen: return localizedSystemString("The address book could not be opened.");
    case ABFailureCause::Damaged: return localizedSystemString("The address book's file is damaged.");
    case ABFailureCause::NotAnAddressBook:
        return localizedSystemString("The address book's file is not an address book.");
    case ABFailureCause::DiskFull: return localizedSystemString("The disk is full.");
    case ABFailureCause::RecordGone:
        return localizedSystemString("The contact was deleted; the change could not be stored.");
    // Unknown breaks out of the switch to the general sentence after it. Any cause value without a
    // case gets the same sentence.
    case ABFailureCause::Unknown: break;
    }
    return localizedSystemString("The address book could not be written.");
}

std::shared_ptr<UIAlertView> ABShowContactNotSaved(const Error& failure) {
    return showFailure("Contact Not Saved", failure);
}

std::shared_ptr<UIAlertView> ABShowContactNotDeleted(const Error& failure) {
    return showFailure("Contact Not Deleted", failure);
}

}  // namespace pv
