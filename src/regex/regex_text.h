// Text helpers of the regular-expression store: the string hash that keys the
// cache, UTF-16 lengths of UTF-8 strings, and UTF-16-indexed substrings and
// edits of UTF-8 strings.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "regex/ns_range.h"

namespace pv {

// Hashes short strings whole and long ones by their first, middle and last 32
// bytes and their length, so that hashing a long string stays cheap; equality
// is always checked byte for byte as well.
std::uint32_t pvr_stringHash(std::string_view s);

// Whether n bytes at a and b are equal. Expressions and short subjects are
// compared on every call: up to 32 bytes this is a few word loads, not a
// library call.
inline bool pvr_sameBytes(const char* a, const char* b, std::size_t n) {
    auto word = [](const char* p) {
        std::uint64_t w;
        std::memcpy(&w, p, sizeof w);
        return w;
    };
    if (n > 32) return std::memcmp(a, b, n) == 0;
    if (n >= 8) {
        std::uint64_t d = (word(a) ^ word(b)) | (word(a + n - 8) ^ word(b + n - 8));
        if (n > 16) d |= (word(a + 8) ^ word(b + 8)) | (word(a + n - 16) ^ word(b + n - 16));
        return d == 0;
    }
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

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
