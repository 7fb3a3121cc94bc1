// How a JSON value reads where a text is expected, under each rule for the
// values that are not text, flag or number.
#include "json/value_text.h"

#include <gtest/gtest.h>

namespace pv {
namespace {

// A flag reads as 1 or 0, and the double 3.0 drops its fraction while 1e20 keeps exponent form;
// the unsigned maximum and the long decimal keep every digit.
TEST(ValueText, TextFlagsAndNumbersReadTheSameUnderEveryRule) {
    const struct {
        Value value;
        std::string text;
    } cases[] = {
        {Value("hé"), "hé"},
        {Value(true), "1"},
        {Value(false), "0"},
        {Value(-42), "-42"},
        {Value(18446744073709551615ull), "18446744073709551615"},
        {Value(Decimal{"12345678901234567890.5"}), "12345678901234567890.5"},
        {Value(3.0), "3"},
        {Value(0.1), "0.1"},
        {Value(1e20), "1e+20"},
        {Value(123456.789), "123456.789"},
    };
    // Each case is checked under all three rules, so the rule may only change how null, lists and
    // dictionaries read.
    for (const auto& c : cases)
        for (const OtherValueText rule : {OtherValueText::Empty, OtherValueText::JSON, OtherValueText::Description})
            EXPECT_EQ(textOfValue(c.value, rule), c.text) << c.text;
}

// Under Empty everything else reads as empty text. Under JSON, null still reads empty while lists
// and dictionaries serialise compactly with no spaces. Under Description, null reads <null> and a
// list reads in parentheses with comma-space separators.
TEST(ValueText, OtherValuesReadByTheCallersRule) {
    const Value list(Array{Value(1), Value("a")});
    const Value object(Dictionary{{"k", Value(2)}});
    EXPECT_EQ(textOfValue(Value(), OtherValueText::Empty), "");
    EXPECT_EQ(textOfValue(list, OtherValueText::Empty), "");
    EXPECT_EQ(textOfValue(Value(), OtherValueText::JSON), "");
    EXPECT_EQ(textOfValue(list, OtherValueText::JSON), "[1,\"a\"]");
    EXPECT_EQ(textOfValue(object, OtherValueText::JSON), "{\"k\":2}");
    EXPECT_EQ(textOfValue(Value(), OtherValueText::Description), "<null>");
    EXPECT_EQ(textOfValue(list, OtherValueText::Description), "(1, \"a\")");
}

}  // namespace
}  // namespace pv
