#include "screens/ss_edit_person_view_controller.h"

#include "core/log.h"
#include "ui/addressbook/address_book_failure_alert.h"

namespace pv {

SSEditPersonViewController::SSEditPersonViewController() { setTitle("编辑联系人"); }

void SSEditPersonViewController::viewDidLoad() {
    ABPersonViewController::viewDidLoad();
    setAllowsEditing(true);
    setEditing(true, false);
    navigationItem().setLeftBarButtonItem(
        UIBarButtonItem::withSystemItem(UIBarButtonSystemItem::Cancel, [this](UIBarButtonItem&) { cancel(); }));
}

bool SSEditPersonViewController::isSaving() const { return save_ && save_->isWaiting(); }

void SSEditPersonViewController::setEditing(bool editing, bool animated) {
    if (isSaving()) return;
    const bool finishing = isEditing() && !editing;
    ABPersonViewController::setEditing(editing, animated);
    if (!finishing) return;
    Error whyNot;
    const ABAddressBookRef book = addressBook(&whyNot);
    if (!book) {
        saveFailed(whyNot);
        return;
    }
    // The edits show while the save waits for another program that holds
    // the book; the window goes on, and Done waits for the answer. An
    // answer that comes at once may take the screen away before the save
    // is kept.
    const auto keep = weak_from_this().lock();
    editButtonItem()->setEnabled(false);
    save_ = ABPendingSave::start(book, [this](bool saved, const Error& failure) {
        editButtonItem()->setEnabled(true);
        if (saved) {
            dismissModalViewControllerAnimated(true);
            return;
        }
        saveFailed(failure);
    });
}

// The edits stay on screen, for Done again or Cancel; the user is told.
void SSEditPersonViewController::saveFailed(const Error& failure) {
    log::error("contact not saved: " + failure.localizedDescription());
    ABPersonViewController::setEditing(true, false);
    saveFailure_ = ABShowContactNotSaved(failure);
}

// Cancel drops the edits, also those a save is waiting with or could not
// write: the person's screen beneath shows the contact as stored.
void SSEditPersonViewController::cancel() {
    if (save_) save_->cancel();
    if (const ABAddressBookRef book = addressBook(); book && ABAddressBookHasUnsavedChanges(book))
        ABAddressBookRevert(book);
    dismissModalViewControllerAnimated(true);
}

}  // namespace pv
