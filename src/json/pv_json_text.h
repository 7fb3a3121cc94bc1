// The text forms the writer gives strings and numbers, shared by the stream
// writer and the compact writer so that both write the same bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/value.h"

namespace pv::json {

// Where the first byte that needs an escape is (a control byte, quotation
// mark or backslash), or the string's size when there is none.
std::size_t firstEscape(std::string_view string);

// Appends string[first...] escaped: the quotation mark and the backslash
// after a backslash, backspace, form feed, line feed, carriage return and
// tab as "\b", "\f", "\n", "\r", "\t", every other byte below 0x20 as
// "\u00" and two lower-case hexadecimal digits; bytes of 0x80 and above and
// "/" unchanged. No quotation marks around it.
void appendEscaped(std::string& out, std::string_view string, std::size_t first);

// The most bytes one byte of a string takes once escaped ("\u00XX").
inline constexpr std::size_t kMaxEscapedGrowth = 6;

// As appendEscaped, into out, which has room for kMaxEscapedGrowth bytes for
// each byte of string[first...]; returns the end of what it wrote.
char* writeEscaped(char* out, std::string_view string, std::size_t first);

// Room for the text of any number numberText writes.
inline constexpr std::size_t kNumberTextSize = SmallDecimal::kMaxTextSize;

// The text of an integer, unsigned or double number ("%lld", "%llu",
// "%.17g") in buffer, or of a decimal number (its own text, in buffer when
// it is kept inline). Returns the
// failure's message for a number JSON cannot hold (NaN, the infinities),
// else nullptr with text set. Booleans are not numbers here.
const char* numberText(const Value& number, char (&buffer)[kNumberTextSize], std::string_view& text);

}  // namespace pv::json
