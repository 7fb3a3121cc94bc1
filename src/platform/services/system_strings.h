// The platform's own texts, in the interface's language (Chinese): what its
// screens, bars, switches and address-book labels show, as the phone's
// system frameworks speak the language the phone is set to, whatever the
// application's own table holds.
#pragma once

#include <string>

namespace pv {

// The text for the platform's English key; the key itself when the
// platform has no text for it (a label the user made, say).
std::string localizedSystemString(const std::string& key);

}  // namespace pv
