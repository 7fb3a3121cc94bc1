/*
 * Offers no login sheet: availability is always false, and presenting does nothing.
 */
#include "http/authentication_dialog.h"

namespace pv {

bool PVAuthenticationDialog::isAvailable() { return false; }

void PVAuthenticationDialog::presentAuthenticationDialogForRequest(const std::shared_ptr<PVHTTPRequest>&) {}

}  // namespace pv
