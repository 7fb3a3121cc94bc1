/*
 * Table-driven checks of PhoneNumberFormatter. format takes a number and a locale code and lays
 * the number out by the first of that locale's patterns that fits it. It returns the text
 * unchanged when no pattern fits, as with 15 digits, or when the locale is unknown. strip and
 * canBeInputByPhonePad are checked directly.
 */
#include "foundation/extensions/phone_number_formatter.h"

#include <gtest/gtest.h>

namespace pv {
namespace {

TEST(PhoneNumberFormatter, FormatsWithTheFirstPatternThatTakesTheNumber) {
    struct Case {
        const char* locale;
        const char* number;
        const char* formatted;
    };
    // A short number may fill its last group only in part: 12345678 in the cn list comes out
    // 123-4567-8, while 4001 and 10086 stay whole.
    const Case cases[] = {
        {"cn", "13812345678", "138-1234-5678"},
        {"cn", "138 1234 5678", "138-1234-5678"},
        {"cn", "4001234567", "400-123-4567"},
        {"cn", "01012345678", "010-1234-5678"},
        {"cn", "075512345678", "0755-12345678"},
        {"cn", "0212345678", "021-2345-678"},
        {"cn", "12345678", "123-4567-8"},
        {"cn", "10086", "10086"},
        {"cn", "4001", "4001"},
        {"cn", "+8613812345678", "+8613812345678"},
        {"cn", "", ""},
        {"cn", "(010) 1234-5678", "010-1234-5678"},
        {"cn", "138123456789012", "138123456789012"},  // too long for every pattern
        {"cn", "12*34", "12*34"},
        {"us", "5551234", "555-1234"},
        {"us", "5551234567", "(555) 123-4567"},
        {"us", "+15551234567", "+1 (555) 123-4567"},
        {"us", "0114412345", "011 4412345"},
        {"uk", "02071234567", "0207 - 123 4567"},
        {"jp", "0312345678", "(03) 1234 5678"},
        {"jp", "031234567", "(03) 1234567"},
        {"xx", "138 1234 5678", "138 1234 5678"},  // unknown locale: as given
    };
    PhoneNumberFormatter formatter;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.number);
        EXPECT_EQ(formatter.format(c.number, c.locale), c.formatted);
    }
}

TEST(PhoneNumberFormatter, StripKeepsPhonePadCharacters) {
    EXPECT_EQ(PhoneNumberFormatter::strip("+86 (138) 1234-5678 #*x"), "+8613812345678#*");
    EXPECT_EQ(PhoneNumberFormatter::strip(""), "");
    // Each code unit is cut to its low byte: U+4E00 vanishes, U+4E31 is "1".
    EXPECT_EQ(PhoneNumberFormatter::strip("\xe4\xb8\x80\xe4\xb8\xb1"), "1");
    for (char c : std::string("0123456789#*+"))
        EXPECT_TRUE(PhoneNumberFormatter::canBeInputByPhonePad(c)) << c;
    // The length 7 makes the trailing NUL part of the string; a std::string built from a bare char
    // pointer would stop before it.
    for (char c : std::string(" -()a.\0", 7)) EXPECT_FALSE(PhoneNumberFormatter::canBeInputByPhonePad(c)) << c;
}

}  // namespace
}  // namespace pv
