/*
 * Implements the text helpers by turning UTF-8 input into UTF-16 code units, sorting them into
 * categories with ICU, and handing hashing, percent decoding and UUIDs to the crypto and
 * percent-coding helpers. Query parsing splits on "&" and ";" and keeps only the pieces whose name
 * and value both decode to valid UTF-8. Query building writes each value through its description
 * text.
 */
#include "foundation/extensions/string_additions.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "foundation/extensions/number_text.h"
#include "core/crypto.h"
#include "core/percent_coding.h"
#include "core/text.h"
#include "json/value_text.h"

namespace pv {

namespace {

// A tab plus any Unicode space separator; line breaks are left out, so isEmptyOrWhitespace rejects
// them.
bool isSpaceOrTab(char16_t c) { return c == u'\t' || u_charType(c) == U_SPACE_SEPARATOR; }

// LF, VT, FF, CR and NEL, plus the Unicode line and paragraph separators.
bool isLineBreak(char16_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// nullopt for a malformed escape or a result that is not UTF-8.
std::optional<std::string> percentUnescaped(std::string_view text) {
    bool malformed = false;
    std::string out = percentDecode(text, false, &malformed);
    if (malformed || !text::isValidUtf8(out)) return std::nullopt;
    return out;
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so a replacement that contains the searched text
    // is not rewritten again.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

int sign(int n) { return n < 0 ? -1 : n > 0 ? 1 : 0; }

}  // namespace

std::string generateGuid() { return crypto::uuidString(); }

bool isEmptyOrWhitespace(std::string_view text) {
    for (char16_t c : text::utf8ToUtf16(text))
        if (!isSpaceOrTab(c)) return false;
    return true;
}

bool isWhitespaceAndNewlines(std::string_view text) {
    for (char16_t c : text::utf8ToUtf16(text))
        if (!isSpaceOrTab(c) && !isLineBreak(c) && u_charType(c) != U_LINE_SEPARATOR &&
            u_charType(c) != U_PARAGRAPH_SEPARATOR)
            return false;
    return true;
}

std::size_t countNSStringLength(std::string_view text) {
    std::size_t count = 0;
    // Counts each non-zero byte of a code unit: U+0061 gives 1, U+5F20 gives 2, and U+0100 gives 1
    // because its low byte is zero.
    for (char16_t c : text::utf8ToUtf16(text)) count += ((c & 0xFF) != 0) + ((c >> 8) != 0);
    return count;
}

std::string md5HexDigestBase64(std::string_view text) { return crypto::base64Encode(crypto::md5(text)); }

std::string md5HexDigest(std::string_view text) { return crypto::hex(crypto::md5(text)); }

std::string md5Hash(std::string_view text) { return md5HexDigest(text); }

Dictionary queryDictionaryUsingEncoding(std::string_view text) {
    Dictionary pairs;
    std::size_t start = 0;
    // The "<=" makes the loop visit an empty last piece after a trailing separator: "a=1&" gives
    // the pieces "a=1" and "", and the second is skipped for having no "=".
    while (start <= text.size()) {
        std::size_t end = text.find_first_of("&;", start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view piece = text.substr(start, end - start);
        const std::size_t eq = piece.find('=');
        // Exactly one "=" is required: "a=b=c" is skipped, and "a=" gives an empty value.
        if (eq != std::string_view::npos && piece.find('=', eq + 1) == std::string_view::npos) {
            auto name = percentUnescaped(piece.substr(0, eq));
            auto value = percentUnescaped(piece.substr(eq + 1));
            if (name && value) pairs.set(std::move(*name), std::move(*value));
        }
        start = end + 1;
    }
    return pairs;
}

std::string stringByAddingQueryDictionary(std::string_view text, const Dictionary& query) {
    std::string params;
    for (const auto& [key, value] : query) {
        if (!params.empty()) params += '&';
        params += key;
        params += '=';
        // Values are written in their description form, with only "?" and "=" percent-escaped;
        // keys go in as they are.
        params += replaceAll(replaceAll(textOfValue(value, OtherValueText::Description), "?", "%3F"), "=", "%3D");
    }
    std::string out(text);
    // The query starts with "?" unless the text already holds one; an empty dictionary still
    // appends that single character.
    out += text.find('?') == std::string_view::npos ? '?' : '&';
    return out + params;
}

int versionStringCompare(std::string_view text, std::string_view other) {
    // Everything before the first "a" is the release part; when there is no "a", npos takes the
    // whole text.
    const std::size_t a1 = text.find('a'), a2 = other.find('a');
    // Release parts compare as texts, unit by unit.
    const int released = sign(text::utf8ToUtf16(text.substr(0, a1)).compare(text::utf8ToUtf16(other.substr(0, a2))));
    // The parts compare as texts, not numbers: "1.10" against "1.9" gives -1, since "1" sorts
    // before "9".
    if (released != 0) return released;
    const bool pre1 = a1 != std::string_view::npos, pre2 = a2 != std::string_view::npos;
    if (!pre1 && !pre2) return 0;
    // A pre-release sorts before the same release without one: "1.2a3" against "1.2" gives -1.
    if (pre1 != pre2) return pre1 ? -1 : 1;
    auto preNumber = [](std::string_view t, std::size_t a) {
        t = t.substr(a + 1);
        // Only the leading integer of the part between the first "a" and the next one is compared.
        return leadingInteger<int>(t.substr(0, t.find('a')));
    };
    const int n1 = preNumber(text, a1), n2 = preNumber(other, a2);
    return n1 < n2 ? -1 : n1 > n2 ? 1 : 0;
}

}  // namespace pv
