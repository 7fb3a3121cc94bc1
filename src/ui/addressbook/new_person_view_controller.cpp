#include "ui/addressbook/new_person_view_controller.h"

#include "core/log.h"
#include "platform/services/system_strings.h"
#include "ui/addressbook/address_book_failure_alert.h"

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
    // Nothing to save while every field is empty, or while a save waits.
    doneItem_->setEnabled(draft() && !draft()->isEmpty() && !isSaving());
}

bool ABNewPersonViewController::isSaving() const { return save_ && save_->isWaiting(); }

void ABNewPersonViewController::done() {
    if (completed_ || isSaving() || !draft() || draft()->isEmpty()) return;
    const ABRecordRef person = displayedPerson();
    Error error;
    const ABAddressBookRef book = addressBook(&error);
    if (!book) {
        saveFailed(error);
        return;
    }
    if (!draft()->applyTo(person, &error) || !ABAddressBookAddRecord(book, person, &error)) {
        saveFailed(error);
        return;
    }
    // The window goes on while another program holds the book; Done waits
    // for the answer. An answer that comes at once may take the screen
    // away before the save is kept.
    const auto keep = weak_from_this().lock();
    save_ = ABPendingSave::start(book, [this, book, person](bool saved, const Error& failure) {
        if (saved) {
            complete(person);
            return;
        }
        ABAddressBookRemoveRecord(book, person, nullptr);
        saveFailed(failure);
    });
    draftChanged();
}

// What was typed stays on screen, for Done again or Cancel; the user is told.
void ABNewPersonViewController::saveFailed(const Error& failure) {
    log::error("new person not saved: " + failure.localizedDescription());
    draftChanged();
    saveFailure_ = ABShowContactNotSaved(failure);
}

void ABNewPersonViewController::cancel() {
    if (completed_) return;
    if (isSaving()) {
        save_->cancel();
        ABAddressBookRemoveRecord(addressBook(), displayedPerson(), nullptr);
    }
    complete(nullptr);
}

void ABNewPersonViewController::complete(const ABRecordRef& person) {
    completed_ = true;
    // The delegate takes the screen away, which may drop its last owner.
    auto keep = weak_from_this().lock();
    if (delegate_) delegate_->newPersonViewControllerDidCompleteWithNewPerson(*this, person);
}

}  // namespace pv
