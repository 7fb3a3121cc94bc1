// Numbers read from texts the way the platform's text classes read them.
#pragma once

#include <limits>
#include <string_view>

namespace pv {

// The text's leading decimal integer: blanks, an optional sign, digits; 0
// when there are no digits, saturated at the type's range.
template <typename Int>
Int leadingInteger(std::string_view text) {
    auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    Int value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        if (negative) {
            if (value < (std::numeric_limits<Int>::min() + digit) / 10) return std::numeric_limits<Int>::min();
            value = static_cast<Int>(value * 10 - digit);
        } else {
            if (value > (std::numeric_limits<Int>::max() - digit) / 10) return std::numeric_limits<Int>::max();
            value = static_cast<Int>(value * 10 + digit);
        }
    }
    return value;
}

}  // namespace pv
