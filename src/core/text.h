// Conversions between the project's UTF-8 strings and UTF-16 code units, for
// the places that count or index in UTF-16 as the platform's strings do.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pv::text {

// Invalid UTF-8 sequences become U+FFFD.
std::u16string utf8ToUtf16(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string utf16ToUtf8(std::u16string_view utf16);
bool isValidUtf8(std::string_view bytes);
// Appends the UTF-8 form of one code point (U+FFFD for surrogates and values past U+10FFFF).
void appendUtf8(std::string& out, char32_t codePoint);
// The same written at out, which has room for 4 bytes; returns the end.
inline char* writeUtf8(char* out, char32_t cp) {
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
    if (cp < 0x80) {
        *out++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *out++ = static_cast<char>(0xC0 | (cp >> 6));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (cp >> 12));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (cp >> 18));
        *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}
// The text cut into its characters (code points), each as UTF-8: what a
// keyboard types one key at a time.
std::vector<std::string> codePoints(std::string_view utf8);
// The text cut into its characters as a reader sees them (ICU's character
// boundaries): a letter with its combining marks, an emoji with its skin
// tone or its joined parts, a flag, each as one piece.
std::vector<std::string> characters(std::string_view utf8);
// In UTF-16 text, where the character that ends at offset begins: what
// Backspace removes. 0 at the start of the text.
std::size_t characterStartBefore(std::u16string_view utf16, std::size_t offset);
// Each byte through std::tolower: "SELECT Id" gives "select id".
std::string lowercased(std::string_view text);

}  // namespace pv::text
