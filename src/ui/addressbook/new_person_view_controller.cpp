#include "ui/addressbook/new_person_view_controller.h"

#include "core/log.h"
#include "platform/services/system_strings.h"

namespace pv {

ABNewPersonViewController::ABNewPersonViewController() {
    setTitle(localizedSystemString("New Contact"));
    navigationItem().setLeftBarButtonItem(
        UIBarButtonItem::withSystemItem(UIBarButtonSystemItem::Cancel, [this](UIBarButtonItem&) { cancel(); }));
    doneItem_ = UIBarButtonItem::withSystemItem(UIBarButtonSystemItem::Done, [this](UIBarButtonItem&) { done(); });
    navigationItem().setRightBarButtonItem(doneItem_);
}

void ABNewPersonViewController::viewDidLoad() {
    ABPersonViewController::viewDidLoad();
    if (!displayedPerson()) setDisplayedPerson(ABPersonCreate());
    setEditing(true, false);
    draftChanged();
}

void ABNewPersonViewController::draftChanged() {
    // Nothing to save while every field is empty.
    doneItem_->setEnabled(draft() && !draft()->isEmpty());
}

void ABNewPersonViewController::done() {
    if (completed_ || !draft() || draft()->isEmpty()) return;
    const ABRecordRef person = displayedPerson();
    const ABAddressBookRef book = addressBook();
    Error error;
    bool saved = false;
    if (book && draft()->applyTo(person, &error) && ABAddressBookAddRecord(book, person, &error)) {
        saved = ABAddressBookSave(book, &error);
        if (!saved) ABAddressBookRemoveRecord(book, person, nullptr);
    }
    if (saved) {
        complete(person);
        return;
    }
    // What was typed stays on screen, for Done again or Cancel; the user is told.
    const std::string reason =
        book ? error.localizedDescription() : localizedSystemString("The address book could not be opened.");
    log::error("new person not saved: " + reason);
    saveFailure_ = std::make_shared<UIAlertView>(localizedSystemString("Contact Not Saved"), reason, nullptr,
                                                 localizedSystemString("OK"), std::vector<std::string>{});
    saveFailure_->show();
}

void ABNewPersonViewController::cancel() {
    if (!completed_) complete(nullptr);
}

void ABNewPersonViewController::complete(const ABRecordRef& person) {
    completed_ = true;
    // The delegate takes the screen away, which may drop its last owner.
    auto keep = weak_from_this().lock();
    if (delegate_) delegate_->newPersonViewControllerDidCompleteWithNewPerson(*this, person);
}

}  // namespace pv
