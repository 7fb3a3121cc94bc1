// The canonical text of a decimal number as the platform's decimal number
// class prints it: plain notation, no exponent, no redundant zeros ("150",
// "-0.015", "12345678901234567890"). Like that class it keeps at most 38
// significant digits (later ones are dropped) and a power of ten from -128 to
// 127: smaller magnitudes become "0", larger ones "NaN".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pv::json {

inline constexpr std::size_t kDecimalMaxDigits = 38;
inline constexpr std::int64_t kDecimalMinExponent = -128;
inline constexpr std::int64_t kDecimalMaxExponent = 127;
inline constexpr const char* kDecimalNotANumber = "NaN";

// sign × digits × 10^exponent; digits holds only '0'...'9' (may be empty or
// have leading zeros).
std::string canonicalDecimalText(bool negative, std::string_view digits, std::int64_t exponent);

// The same for the text of a JSON number token (already checked by the
// tokeniser: "-"? int ("." digits)? ([eE] [+-]? digits)?).
std::string canonicalDecimalFromNumberText(std::string_view number);

}  // namespace pv::json
