// Text matching the way the contact searches do it: ignoring letter case
// and diacritics, and trimming white space and line ends.
#pragma once

#include <string>
#include <string_view>

namespace pv {

// The text with its diacritics removed and its case folded.
std::string foldForSearch(std::string_view text);
// True when the folded text contains the folded part (an empty part is in every text).
bool containsIgnoringCaseAndDiacritics(std::string_view text, std::string_view part);
// Without the white space and line ends at both ends (any Unicode white space).
std::string trimWhitespaceAndNewlines(std::string_view text);

}  // namespace pv
