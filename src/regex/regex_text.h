// Text helpers of the regular-expression store: the string hash that keys the
// cache, UTF-16 lengths of UTF-8 strings, and UTF-16-indexed substrings and
// edits of UTF-8 strings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "regex/ns_range.h"

namespace pv {

// Hashes short strings whole and long ones by their first, middle and last 32
// bytes and their length, so that keying a long subject stays cheap; equality
// is always checked byte for byte as well.
std::uint32_t pvr_stringHash(std::string_view s);

// The string's length in UTF-16 units, counting invalid UTF-8 sequences as
// the U+FFFD they become on conversion. Strings too long to count in 32 bits
// report INT32_MAX.
std::size_t pvr_utf16Length(std::string_view utf8);

// The UTF-8 text of units [range) of UTF-16 characters.
std::string pvr_utf8Substring(const char16_t* characters, NSRange range);

// Replaces the UTF-16 units of range in s by replacement; a range outside s
// raises NSRangeException.
void pvr_replaceCharactersInRange(std::string& s, NSRange range, std::string_view replacement);

}  // namespace pv
