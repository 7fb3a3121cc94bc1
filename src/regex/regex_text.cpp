/*
 * String helpers of the regex store: a 32-bit hash over UTF-8 bytes, and conversions between UTF-8
 * strings and the UTF-16 unit positions that ICU and NSRange values use. Lengths and substrings go
 * through ICU and the core text routines; an edit converts the whole string to UTF-16, changes it
 * and converts back.
 */
#include "regex/regex_text.h"

#include <unicode/ustring.h>

#include <climits>
#include <cstring>

#include "core/text.h"
#include "regex/regex_exception.h"

namespace pv {
namespace {

// Eight bytes at a time: cheap enough to run on every call for the subject.
std::uint64_t mix(std::uint64_t h, std::string_view s) {
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        // Words are read with memcpy in host byte order, so hash values differ between little- and
        // big-endian machines.
        std::uint64_t word;
        std::memcpy(&word, s.data() + i, 8);
        h = (h ^ word) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
    }
    std::uint64_t tail = 0;
    // A string of 8 or more bytes re-reads its last eight, overlapping words already mixed; a
    // shorter one packs its bytes one by one, and with no leftovers tail stays 0.
    if (i < s.size() && s.size() >= 8) {
        std::memcpy(&tail, s.data() + s.size() - 8, 8);  // the last eight bytes, overlapping
    } else {
        for (std::size_t k = i; k < s.size(); ++k) tail = (tail << 8) | static_cast<unsigned char>(s[k]);
    }
    // Mixing in the leftover count keeps, e.g., "\0ab" and "ab", which pack to the same tail,
    // apart.
    h = (h ^ tail ^ (static_cast<std::uint64_t>(s.size() - i) << 56)) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 32);
}

}  // namespace

std::uint32_t pvr_stringHash(std::string_view s) {
    std::uint64_t h = 0xCBF29CE484222325ull ^ s.size();
    // Longer strings sample three 32-byte windows, e.g. size 100 uses [0,32), [34,66) and
    // [68,100), so bytes outside them do not affect the hash.
    if (s.size() <= 96) return static_cast<std::uint32_t>(mix(h, s));
    h = mix(h, s.substr(0, 32));
    h = mix(h, s.substr(s.size() / 2 - 16, 32));
    h = mix(h, s.substr(s.size() - 32));
    return static_cast<std::uint32_t>(h);
}

std::size_t pvr_utf16Length(std::string_view utf8) {
    // ICU takes int32 lengths, so longer input is not counted.
    if (utf8.size() >= static_cast<std::size_t>(INT32_MAX)) return INT32_MAX;
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    // A preflight call: with no destination ICU only reports the needed length, and the overflow
    // status it sets is ignored.
    u_strFromUTF8WithSub(nullptr, 0, &length, utf8.data(), static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr,
                         &status);
    return static_cast<std::size_t>(length);
}

std::string pvr_utf8Substring(const char16_t* characters, NSRange range) {
    if (range.length == 0) return {};
    const char16_t* p = characters + range.location;
    // ASCII needs no conversion and is what most matches are.
    std::size_t i = 0;
    while (i < range.length && p[i] < 0x80) ++i;
    if (i == range.length) {
        // Each unit below 0x80 is the same single byte in UTF-8, so narrowing each unit is the
        // whole conversion.
        std::string out(range.length, '\0');
        for (std::size_t k = 0; k < range.length; ++k) out[k] = static_cast<char>(p[k]);
        return out;
    }
    return text::utf16ToUtf8(std::u16string_view(p, range.length));
}

void pvr_replaceCharactersInRange(std::string& s, NSRange range, std::string_view replacement) {
    // Ranges count UTF-16 units, so the edit is made on a UTF-16 copy and converted back.
    std::u16string units = text::utf8ToUtf16(s);
    if (range.location > units.size() || range.length > units.size() - range.location)
        throw RegexException(NSRangeException, "Range or index out of bounds.");
    // The check above compares length with the room left instead of adding location and length,
    // which could wrap.
    units.replace(range.location, range.length, text::utf8ToUtf16(replacement));
    s = text::utf16ToUtf8(units);
}

}  // namespace pv
