/*
 * Classifies normalised numbers as mobile or not, and gives the key a number is sent under.
 */
#include "screens/phone_keys.h"

#include <algorithm>

#include "foundation/extensions/string_additions.h"

namespace pv {

bool isMobileNumber(std::string_view n) {
    // The length test comes first, so n[0] and n[1] are always in range.
    if (n.size() != 2 && n.size() != 11) return false;
    if (n[0] != '1' || (n[1] != '3' && n[1] != '5' && n[1] != '8')) return false;
    return std::all_of(n.begin() + 2, n.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string phoneKey(std::string_view normalized) { return md5HexDigestBase64(normalized); }

}  // namespace pv
