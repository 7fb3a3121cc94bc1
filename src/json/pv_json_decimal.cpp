/*
 * Rewrites a decimal number, given as sign, digits and power of ten or as JSON number text, in
 * canonical plain notation. canonicalDecimalFromNumberText splits the token into one digit string
 * and an exponent, each fractional digit lowering the power by one, and passes them on.
 * canonicalDecimalText then strips leading zeros, keeps the leading digits, drops digits below the
 * smallest power, turns trailing zeros into power and spells out the result.
 */
#include "json/pv_json_decimal.h"

namespace pv::json {

namespace {

// Exponents past this are far outside the representable range either way;
// saturating keeps the arithmetic below free of overflow.
constexpr std::int64_t kExponentClamp = std::int64_t{1} << 40;

std::int64_t clampExponent(std::int64_t e) {
    if (e > kExponentClamp) return kExponentClamp;
    if (e < -kExponentClamp) return -kExponentClamp;
    return e;
}

}  // namespace

std::string canonicalDecimalText(bool negative, std::string_view digits, std::int64_t exponent) {
    exponent = clampExponent(exponent);
    std::size_t first = 0;
    while (first < digits.size() && digits[first] == '0') ++first;
    digits.remove_prefix(first);
    if (digits.empty()) return "0";

    // Keep the most significant digits the platform's decimal can hold.
    if (digits.size() > kDecimalMaxDigits) {
        // Example: 40 digits at power 0 keep their first 38 at power 2.
        exponent += static_cast<std::int64_t>(digits.size() - kDecimalMaxDigits);
        digits = digits.substr(0, kDecimalMaxDigits);
    }
    // Too small a power: drop low digits until it fits (underflow to zero).
    if (exponent < kDecimalMinExponent) {
        // Example: "12345" at power -130 drops 2 digits, leaving "123" at -128; when the drop
        // covers every digit the value is zero.
        const std::int64_t drop = kDecimalMinExponent - exponent;
        if (drop >= static_cast<std::int64_t>(digits.size())) return "0";
        digits.remove_suffix(static_cast<std::size_t>(drop));
        exponent = kDecimalMinExponent;
    }
    // Example: "1500" at power -3 becomes "15" at -1, printed "1.5".
    while (!digits.empty() && digits.back() == '0') {
        digits.remove_suffix(1);
        ++exponent;
    }
    if (digits.empty()) return "0";
    // Too large a power: trailing zeros may move into the mantissa while it has room.
    if (exponent > kDecimalMaxExponent &&
        exponent - kDecimalMaxExponent > static_cast<std::int64_t>(kDecimalMaxDigits - digits.size()))
        return kDecimalNotANumber;

    std::string out;
    // Enough for sign, "0.", digits and one zero per unit of power, the most either branch below
    // adds.
    out.reserve(digits.size() + 4 + static_cast<std::size_t>(exponent < 0 ? -exponent : exponent));
    if (negative) out += '-';
    if (exponent >= 0) {
        out.append(digits);
        out.append(static_cast<std::size_t>(exponent), '0');
        return out;
    }
    // Digits left of the point: "15" at -1 gives 1, so "1.5"; at -3 it gives -1, so one zero after
    // "0.", "0.015".
    const std::int64_t point = static_cast<std::int64_t>(digits.size()) + exponent;
    if (point > 0) {
        out.append(digits.substr(0, static_cast<std::size_t>(point)));
        out += '.';
        out.append(digits.substr(static_cast<std::size_t>(point)));
    } else {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out.append(digits);
    }
    return out;
}

std::string canonicalDecimalFromNumberText(std::string_view number) {
    std::size_t i = 0;
    const bool negative = i < number.size() && number[i] == '-';
    if (negative) ++i;
    std::string digits;
    digits.reserve(number.size());
    std::int64_t exponent = 0;
    while (i < number.size() && number[i] >= '0' && number[i] <= '9') digits += number[i++];
    if (i < number.size() && number[i] == '.') {
        ++i;
        while (i < number.size() && number[i] >= '0' && number[i] <= '9') {
            digits += number[i++];
            --exponent;
        }
    }
    if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
        ++i;
        bool expNegative = false;
        if (i < number.size() && (number[i] == '-' || number[i] == '+')) expNegative = number[i++] == '-';
        std::int64_t explicitExponent = 0;
        while (i < number.size() && number[i] >= '0' && number[i] <= '9') {
            // Accumulation stops past the clamp so a long exponent cannot overflow, while its
            // remaining digits are still consumed.
            if (explicitExponent < kExponentClamp) explicitExponent = explicitExponent * 10 + (number[i] - '0');
            ++i;
        }
        exponent = clampExponent(exponent + (expNegative ? -explicitExponent : explicitExponent));
    }
    return canonicalDecimalText(negative, digits, exponent);
}

}  // namespace pv::json
