/*
 * Maps the platform's numbered string encodings to IANA charset names and converts text between
 * those encodings and UTF-8. A fixed table pairs each known number with a lowercase IANA name and
 * an ICU converter name, and lookups in both directions scan it. UTF-8, ISO-8859-1 and US-ASCII
 * are converted by hand. Every other table entry goes through an ICU converter opened for that one
 * call and set to stop at the first bad or unmappable character, so a failure comes back as
 * nullopt rather than as substituted text.
 */
#include "http/string_encoding.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>

#include "core/text.h"

namespace pv {

namespace {

// One table row: the iana name is compared in lowercase against a lowercased input, and the icu
// name is what ucnv_open receives.
struct Known {
    StringEncoding encoding;
    const char* iana;  // as reported
    const char* icu;   // converter name
};

// Numbers as the platform gives them (plain ones, and CoreFoundation
// encodings with the high bit set).
constexpr std::array<Known, 16> kKnown{{
    {NSASCIIStringEncoding, "us-ascii", "US-ASCII"},
    {3, "euc-jp", "EUC-JP"},
    {NSUTF8StringEncoding, "utf-8", "UTF-8"},
    {NSISOLatin1StringEncoding, "iso-8859-1", "ISO-8859-1"},
    {8, "shift_jis", "Shift_JIS"},
    {9, "iso-8859-2", "ISO-8859-2"},
    {NSUTF16StringEncoding, "utf-16", "UTF-16"},
    {11, "windows-1251", "windows-1251"},
    {NSWindowsCP1252StringEncoding, "windows-1252", "windows-1252"},
    {15, "windows-1250", "windows-1250"},
    {21, "iso-2022-jp", "ISO-2022-JP"},
    {0x80000632, "gb18030", "GB18030"},
    {0x80000631, "gbk", "GBK"},
    {0x80000930, "gb2312", "GB2312"},
    {0x80000A03, "big5", "Big5"},
    {0x80000940, "euc-kr", "EUC-KR"},
}};

// Linear scan that returns the first row with this number, or null when the number is not in the
// table.
const Known* byEncoding(StringEncoding e) {
    for (const auto& k : kKnown)
        if (k.encoding == e) return &k;
    return nullptr;
}

// Lowercases ASCII letters only; the unsigned char parameter keeps std::tolower away from negative
// char values.
std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// Deleter for unique_ptr, so the converter is closed on every return path after it opens.
struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};

}  // namespace

// Table names are tried first, then a few spellings the table lacks. For example, "UTF8"
// lowercases to "utf8", misses every row and returns NSUTF8StringEncoding.
std::optional<StringEncoding> encodingForIANACharsetName(std::string_view name) {
    const std::string n = lower(name);
    for (const auto& k : kKnown)
        if (n == k.iana) return k.encoding;
    if (n == "utf8") return NSUTF8StringEncoding;
    if (n == "latin1" || n == "iso_8859-1" || n == "iso8859-1") return NSISOLatin1StringEncoding;
    if (n == "ascii") return NSASCIIStringEncoding;
    if (n == "cp1252") return NSWindowsCP1252StringEncoding;
    return std::nullopt;
}

// An encoding number missing from kKnown yields an empty name, not a failure.
std::string ianaCharsetName(StringEncoding encoding) {
    const Known* k = byEncoding(encoding);
    return k ? k->iana : "";
}

std::optional<std::string> decodeString(std::string_view bytes, StringEncoding encoding) {
    if (encoding == NSUTF8StringEncoding) {
        if (!text::isValidUtf8(bytes)) return std::nullopt;
        return std::string(bytes);
    }
    // Each Latin-1 byte is the code point of the same value, so 0xE9 is appended as the two UTF-8
    // bytes C3 A9 and no input can fail.
    if (encoding == NSISOLatin1StringEncoding) {
        std::string out;
        out.reserve(bytes.size());
        for (unsigned char c : bytes) text::appendUtf8(out, c);
        return out;
    }
    if (encoding == NSASCIIStringEncoding) {
        if (std::any_of(bytes.begin(), bytes.end(), [](unsigned char c) { return c > 0x7f; })) return std::nullopt;
        return std::string(bytes);
    }
    const Known* k = byEncoding(encoding);
    if (!k) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, ConverterCloser> conv(ucnv_open(k->icu, &status));
    if (U_FAILURE(status)) return std::nullopt;
    // With the STOP callback, an illegal input sequence fails the conversion instead of being
    // replaced with a substitute character.
    ucnv_setToUCallBack(conv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    // Each input byte gets two UTF-16 units plus two spare; output that still does not fit makes
    // ICU report an overflow status, which returns nullopt below.
    std::u16string utf16(bytes.size() * 2 + 2, u'\0');
    // ucnv_toUChars does nothing when status already holds a failure, so the status is reset
    // before the call.
    status = U_ZERO_ERROR;
    const int32_t n = ucnv_toUChars(conv.get(), utf16.data(), static_cast<int32_t>(utf16.size()), bytes.data(),
                                    static_cast<int32_t>(bytes.size()), &status);
    if (U_FAILURE(status)) return std::nullopt;
    // n is the number of UTF-16 units written, so the buffer is cut to exactly the converted text.
    utf16.resize(static_cast<std::size_t>(n));
    return text::utf16ToUtf8(utf16);
}

std::optional<std::string> encodeString(std::string_view utf8, StringEncoding encoding) {
    // UTF-8 input is returned as given, without checking it.
    if (encoding == NSUTF8StringEncoding) return std::string(utf8);
    const std::u16string utf16 = text::utf8ToUtf16(utf8);
    if (encoding == NSISOLatin1StringEncoding || encoding == NSASCIIStringEncoding) {
        // Each UTF-16 unit is checked against the limit, so a character outside the Basic
        // Multilingual Plane, held as surrogate units above 0xff, fails for both encodings.
        const char16_t limit = encoding == NSASCIIStringEncoding ? 0x7f : 0xff;
        std::string out;
        for (char16_t c : utf16) {
            if (c > limit) return std::nullopt;
            out += static_cast<char>(c);
        }
        return out;
    }
    const Known* k = byEncoding(encoding);
    if (!k) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, ConverterCloser> conv(ucnv_open(k->icu, &status));
    if (U_FAILURE(status)) return std::nullopt;
    // The STOP callback makes a character the target encoding cannot hold fail the call rather
    // than become a substitute byte.
    ucnv_setFromUCallBack(conv.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    std::string out(utf16.size() * 4 + 8, '\0');
    status = U_ZERO_ERROR;
    const int32_t n = ucnv_fromUChars(conv.get(), out.data(), static_cast<int32_t>(out.size()), utf16.data(),
                                      static_cast<int32_t>(utf16.size()), &status);
    if (U_FAILURE(status)) return std::nullopt;
    out.resize(static_cast<std::size_t>(n));
    return out;
}

}  // namespace pv
