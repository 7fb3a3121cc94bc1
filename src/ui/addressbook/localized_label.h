// Labels of address-book values as the user reads them: the platform's own
// labels ("_$!<Mobile>!$_") by their names, looked up in the application's
// strings so that a translation can take their place; other labels as
// they are.
#pragma once

#include <string>

namespace pv {

std::string ABAddressBookCopyLocalizedLabel(const std::string& label);

}  // namespace pv
