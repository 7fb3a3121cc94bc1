// The addresses the detail screens' rows open: the dialer, mail, a web page
// or a map search.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pv {

// The map service's search for the text (its UTF-8 bytes escaped, the
// URL's own punctuation too).
std::string mapSearchURL(std::string_view text);
// "tel://" and the number without blanks, "-", "(" and ")".
std::string telURL(std::string_view number);
// The text when it forms a URL (no blanks, no characters a URL cannot
// hold), none otherwise: such a row shows its value and opens nothing.
std::optional<std::string> formedURL(std::string_view text);

}  // namespace pv
