/*
 * Tests percentEncode and percentDecode. percentEncode keeps the bytes in a PercentKeptBytes set
 * and writes all others as %XX, with options for lower-case hex digits and for a blank written as
 * plus. percentDecode turns escapes back into bytes and, optionally, plus into a blank. It flags
 * malformed escapes and copies them unchanged.
 */
#include "core/percent_coding.h"

#include <gtest/gtest.h>

namespace pv {
namespace {

TEST(PercentCoding, EncodingKeepsOnlyTheGivenBytesInTheGivenForm) {
    // Only letters, digits, - and _ are kept, so in the first case the dot, tilde and blank are
    // escaped.
    constexpr auto kAlphanumerics = PercentKeptBytes::alphanumericsAnd("-_");
    // Every printable byte from 33 to 126 is kept, so % passes through unencoded while the blank
    // and tab are escaped.
    constexpr auto kPrintable = PercentKeptBytes::range(33, 126);
    struct Case {
        std::string_view text;
        const PercentKeptBytes& kept;
        PercentEncoding how;
        std::string_view encoded;
    };
    const Case cases[] = {
        {"a-b_c.d~e f", kAlphanumerics, {}, "a-b_c%2Ed%7Ee%20f"},
        {"\xE4\xBD\xA0/\x7F", kAlphanumerics, {}, "%E4%BD%A0%2F%7F"},
        {"\xE4\xBD\xA0/\x7F", kAlphanumerics, {.lowerCaseDigits = true}, "%e4%bd%a0%2f%7f"},
        {"a b+c", kAlphanumerics, {.blankAsPlus = true}, "a+b%2Bc"},
        {"x y%z\t", kPrintable, {.lowerCaseDigits = true}, "x%20y%z%09"},
        {"", kAlphanumerics, {}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(percentEncode(c.text, c.kept, c.how), c.encoded) << c.text;
}

TEST(PercentCoding, DecodingTurnsEscapesIntoBytesAndLeavesMalformedOnesAsTheyAre) {
    struct Case {
        std::string_view text;
        bool plusIsBlank;
        std::string_view decoded;
        bool malformed;
    };
    const Case cases[] = {
        {"a%2Fb%2fc", false, "a/b/c", false},
        {"%E4%BD%A0", false, "\xE4\xBD\xA0", false},
        {"a+b%2B", false, "a+b+", false},
        {"a+b%2B", true, "a b+", false},
        {"100%", false, "100%", true},
        {"%4", false, "%4", true},
        {"%zz%41", false, "%zzA", true},
        {"%00", false, std::string_view("\0", 1), false},
    };
    for (const Case& c : cases) {
        // malformed starts at the opposite of the expected value, so the check proves
        // percentDecode writes it in both directions.
        bool malformed = !c.malformed;
        EXPECT_EQ(percentDecode(c.text, c.plusIsBlank, &malformed), c.decoded) << c.text;
        EXPECT_EQ(malformed, c.malformed) << c.text;
    }
}

}  // namespace
}  // namespace pv
