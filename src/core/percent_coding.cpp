/*
 * Encodes in two passes over the input: the first counts two extra bytes for each escaped byte,
 * and the second writes into a string of exactly that size. Decodes in one pass into a buffer the
 * input's size, since no escape makes the text longer, and then trims the buffer to what was
 * written.
 */
#include "core/percent_coding.h"

namespace pv {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string percentEncode(std::string_view bytes, const PercentKeptBytes& kept, PercentEncoding how) {
    const char* digits = how.lowerCaseDigits ? "0123456789abcdef" : "0123456789ABCDEF";
    // OAuth signing encodes every pair two or three times: size once, write once.
    std::size_t size = bytes.size();
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (!kept.contains(c) && !(how.blankAsPlus && c == ' ')) size += 2;
    }
    std::string out(size, '\0');
    char* w = out.data();
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        // Kept bytes are tested first, so a blank that is kept stays a blank even with
        // blankAsPlus.
        if (kept.contains(c)) {
            *w++ = ch;
        } else if (how.blankAsPlus && c == ' ') {
            *w++ = '+';
        } else {
            *w++ = '%';
            *w++ = digits[c >> 4];
            *w++ = digits[c & 0x0F];
        }
    }
    return out;
}

std::string percentDecode(std::string_view text, bool plusIsBlank, bool* malformed) {
    if (malformed) *malformed = false;
    std::string out(text.size(), '\0');
    char* w = out.data();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // Both digits must exist: "%4" at the end, or "%4G", fails here, and the "%" is copied
            // while the characters after it are read as ordinary ones.
            const int hi = i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
            const int lo = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
            if (hi >= 0 && lo >= 0) {
                *w++ = static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
            if (malformed) *malformed = true;
        }
        *w++ = (plusIsBlank && c == '+') ? ' ' : c;
    }
    out.resize(static_cast<std::size_t>(w - out.data()));
    return out;
}

}  // namespace pv
