/*
 * Folds text for comparison: NFD decomposition, then dropping nonspacing marks, then case folding.
 * The contains test compares the two folded UTF-8 strings byte by byte. Trimming steps over code
 * points that ICU classes as white space.
 */
#include "addressbook/search_text.h"

#include <unicode/uchar.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "core/text.h"

namespace pv {

std::string foldForSearch(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::UnicodeString decomposed = U_SUCCESS(status) ? nfd->normalize(source, status) : source;
    // If the normalizer cannot be loaded or normalizing fails, the text is used undecomposed, so
    // accents stay but case is still folded.
    if (U_FAILURE(status)) decomposed = source;
    icu::UnicodeString kept;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        // Example: "Ä" decomposes to "A" plus U+0308; the mark is dropped and case folding gives
        // "a".
        if (u_charType(c) != U_NON_SPACING_MARK) kept.append(c);
        i += U16_LENGTH(c);
    }
    kept.foldCase();
    std::string out;
    kept.toUTF8String(out);
    return out;
}

bool containsIgnoringCaseAndDiacritics(std::string_view text, std::string_view part) {
    return foldForSearch(text).find(foldForSearch(part)) != std::string::npos;
}

std::string trimWhitespaceAndNewlines(std::string_view text) {
    const std::u16string units = text::utf8ToUtf16(text);
    icu::UnicodeString s(false, reinterpret_cast<const UChar*>(units.data()), static_cast<int32_t>(units.size()));
    int32_t start = 0, end = s.length();
    while (start < end && u_isUWhiteSpace(s.char32At(start))) start = s.moveIndex32(start, 1);
    while (end > start && u_isUWhiteSpace(s.char32At(s.moveIndex32(end, -1)))) end = s.moveIndex32(end, -1);
    std::string out;
    s.tempSubStringBetween(start, end).toUTF8String(out);
    return out;
}

}  // namespace pv
