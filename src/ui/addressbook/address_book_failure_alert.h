// The alert of a change the address book did not take, the same wherever
// the change was made (the new-contact screen, the contact editor, the dial
// pad's add to an existing contact, a contact's removal): one title, and in
// the user's words what is in the way (another program using the book, a
// file that cannot be written, ...). The error's own message, which names
// the file for the log, is not shown.
#pragma once

#include <memory>
#include <string>

#include "core/error.h"
#include "ui/views/alert_view.h"

namespace pv {

// What is in the way, in the user's words.
std::string ABFailureReasonText(const Error& failure);

// Shown at once; keep it to know when it goes.
std::shared_ptr<UIAlertView> ABShowContactNotSaved(const Error& failure);
std::shared_ptr<UIAlertView> ABShowContactNotDeleted(const Error& failure);

}  // namespace pv
