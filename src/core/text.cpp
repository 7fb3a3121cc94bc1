/*
 * Converts between UTF-8 and UTF-16 with ICU's substituting converters, and cuts text into code
 * points or into ICU character-boundary pieces. The splitters convert to UTF-16 first, walk the
 * text there, and convert each piece back, so invalid input bytes come out as U+FFFD pieces. When
 * ICU's break iterator cannot be opened, characters and characterStartBefore fall back to stepping
 * by code point.
 */
#include "core/text.h"

#include <algorithm>
#include <cctype>

#include <unicode/ubrk.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace pv::text {

std::u16string utf8ToUtf16(std::string_view utf8) {
    // Each UTF-8 byte yields at most one UTF-16 unit (four bytes give two units), so a buffer the
    // size of the input always fits the result.
    std::u16string out(utf8.size(), u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, utf8.data(),
                         static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &status);
    // On any ICU failure the result is empty rather than partial.
    out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
    return out;
}

std::string utf16ToUtf8(std::u16string_view utf16) {
    // Each UTF-16 unit yields at most three UTF-8 bytes (a surrogate pair is two units and four
    // bytes), so three per unit is room enough.
    std::string out(utf16.size() * 3, '\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, utf16.data(),
                       static_cast<int32_t>(utf16.size()), 0xFFFD, nullptr, &status);
    out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
    return out;
}

bool isValidUtf8(std::string_view bytes) {
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    const int32_t length = static_cast<int32_t>(bytes.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        // U8_NEXT moves i past one sequence and sets c negative for a malformed one, so the first
        // bad sequence ends the check; empty input counts as valid.
        U8_NEXT(s, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

void appendUtf8(std::string& out, char32_t cp) {
    char bytes[4];
    // The two pointers form an iterator range, so only the one to four bytes written are appended.
    out.append(bytes, writeUtf8(bytes, cp));
}

std::vector<std::string> codePoints(std::string_view utf8) {
    std::vector<std::string> out;
    const std::u16string u = utf8ToUtf16(utf8);
    for (std::size_t i = 0; i < u.size();) {
        // A lead surrogate followed by another unit takes two units as one piece: U+1F600 is D83D
        // DE00 and yields one four-byte string.
        const std::size_t n = U16_IS_LEAD(u[i]) && i + 1 < u.size() ? 2 : 1;
        out.push_back(utf16ToUtf8(std::u16string_view(u).substr(i, n)));
        i += n;
    }
    return out;
}

namespace {

// A character-boundary iterator over the text; closed when it goes.
struct CharacterBreaks {
    UBreakIterator* it = nullptr;
    explicit CharacterBreaks(std::u16string_view text) {
        UErrorCode status = U_ZERO_ERROR;
        it = ubrk_open(UBRK_CHARACTER, "", text.data(), static_cast<int32_t>(text.size()), &status);
        // A failed open leaves it null, and every user checks that before calling into ICU.
        if (U_FAILURE(status)) it = nullptr;
    }
    ~CharacterBreaks() {
        if (it) ubrk_close(it);
    }
    CharacterBreaks(const CharacterBreaks&) = delete;
    CharacterBreaks& operator=(const CharacterBreaks&) = delete;
};

}  // namespace

std::vector<std::string> characters(std::string_view utf8) {
    const std::u16string u = utf8ToUtf16(utf8);
    CharacterBreaks breaks(u);
    // Without ICU's data the code points are the best cut there is.
    if (!breaks.it) return codePoints(utf8);
    std::vector<std::string> out;
    // Each pair of neighbouring boundaries bounds one piece in UTF-16 offsets; ubrk_next answers
    // UBRK_DONE after the last one, so empty text yields no pieces.
    for (int32_t start = ubrk_first(breaks.it), end = ubrk_next(breaks.it); end != UBRK_DONE;
         start = end, end = ubrk_next(breaks.it))
        out.push_back(utf16ToUtf8(std::u16string_view(u).substr(start, end - start)));
    return out;
}

std::size_t characterStartBefore(std::u16string_view utf16, std::size_t offset) {
    offset = std::min(offset, utf16.size());
    if (offset == 0) return 0;
    CharacterBreaks breaks(utf16);
    // Without an iterator it steps back one code point: two units when the offset ends a surrogate
    // pair, else one. For "a😀" (3 units) at offset 3 this gives 1.
    if (!breaks.it) return offset - (offset >= 2 && U16_IS_TRAIL(utf16[offset - 1]) && U16_IS_LEAD(utf16[offset - 2]) ? 2 : 1);
    const int32_t start = ubrk_preceding(breaks.it, static_cast<int32_t>(offset));
    return start == UBRK_DONE ? 0 : static_cast<std::size_t>(start);
}

std::string lowercased(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

}  // namespace pv::text
