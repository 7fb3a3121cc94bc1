// Conversions between the project's UTF-8 strings and UTF-16 code units, for
// the places that count or index in UTF-16 as the platform's strings do.
#pragma once

#include <string>
#include <string_view>

namespace pv::text {

// Invalid UTF-8 sequences become U+FFFD.
std::u16string utf8ToUtf16(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string utf16ToUtf8(std::u16string_view utf16);
bool isValidUtf8(std::string_view bytes);
// Appends the UTF-8 form of one code point (U+FFFD for surrogates and values past U+10FFFF).
void appendUtf8(std::string& out, char32_t codePoint);
// Each byte through std::tolower: "SELECT Id" gives "select id".
std::string lowercased(std::string_view text);

}  // namespace pv::text
