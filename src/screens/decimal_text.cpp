/*
 * Parses text as a signed 64-bit decimal integer, returning none unless the whole text is one
 * number in range.
 */
#include "screens/decimal_text.h"

#include <charconv>

namespace pv {

std::optional<std::int64_t> decimalInteger(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // Overflow gives none, and so do trailing characters, as in "12a".
    if (error != std::errc() || stop != end) return std::nullopt;
    return value;
}

}  // namespace pv
