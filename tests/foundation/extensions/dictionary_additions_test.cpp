/*
 * Tests the typed getters that read a reply Dictionary holding values of mixed kinds. kReply has
 * one entry for each kind the getters meet: null, texts, numbers of several widths and signs, a
 * flag, containers, data, a date and a decimal. Each test reads keys from it and checks the
 * conversion, the clamping or the default. Taken together, the cases separate a null entry, a
 * missing key and a value with no conversion, which the getters each treat differently.
 */
#include "foundation/extensions/dictionary_additions.h"

#include <gtest/gtest.h>

#include <limits>

namespace pv {
namespace {

const Dictionary kReply{
    {"null", nullptr},
    {"text12", "12"},
    {"padded", "  -7 apples"},
    {"letters", "abc"},
    {"huge", "99999999999"},
    {"hugeNegative", "-99999999999"},
    {"one", 1},
    {"real", 3.9},
    {"negativeReal", -3.9},
    {"wide", 4294967297LL},
    {"big", 1e300},
    {"flag", true},
    {"array", Array{1, 2}},
    {"object", Dictionary{{"a", 1}}},
    {"data", Data{1, 2}},
    {"date", Date{5}},
    {"decimal", Decimal{"12345678901234567890"}},
};

TEST(DictionaryAdditions, NullGivesTheDefault) {
    // A null entry gives the default to the number, text and flag getters alike.
    EXPECT_EQ(getIntValueForKey(kReply, "null", -1), -1);
    EXPECT_EQ(getLongLongValueValueForKey(kReply, "null", -2), -2);
    EXPECT_EQ(getStringValueForKey(kReply, "null", Value("")), Value(""));
    EXPECT_FALSE(getBoolValueForKey(kReply, "null", false));
    EXPECT_TRUE(getBoolValueForKey(kReply, "null", true));
    // The time getter reads null as the empty text, which matches no form.
    EXPECT_EQ(getTimeValueForKey(kReply, "null", 77), 0);
}

// A missing key reads as nothing at all: 0 and NO for the number and flag
// getters, whatever the default; the text and time getters give the default.
TEST(DictionaryAdditions, AMissingKeyReadsZeroForNumbersAndFlags) {
    EXPECT_EQ(getIntValueForKey(kReply, "missing", -1), 0);
    EXPECT_EQ(getLongLongValueValueForKey(kReply, "missing", -2), 0);
    EXPECT_FALSE(getBoolValueForKey(kReply, "missing", true));
    EXPECT_EQ(getStringValueForKey(kReply, "missing", Value("")), Value(""));
    EXPECT_EQ(getTimeValueForKey(kReply, "missing", 77), 77);
}

TEST(DictionaryAdditions, StringGetterHandsBackTheValueUnchecked) {
    // The text getter returns the stored value whatever its kind, be it a number or an array.
    EXPECT_EQ(getStringValueForKey(kReply, "one", Value("")), Value(1));
    EXPECT_EQ(getStringValueForKey(kReply, "text12", Value("")), Value("12"));
    EXPECT_EQ(getStringValueForKey(kReply, "array", Value("")), Value(Array{1, 2}));
}

TEST(DictionaryAdditions, IntegerGettersConvertLikeThePlatform) {
    struct Case {
        const char* key;
        std::int32_t asInt;
        std::int64_t asLongLong;
    };
    constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
    const Case cases[] = {
        {"text12", 12, 12},
        {"padded", -7, -7},
        {"letters", 0, 0},
        {"huge", kMax, 99999999999LL},
        {"hugeNegative", kMin, -99999999999LL},
        {"one", 1, 1},
        {"real", 3, 3},
        {"negativeReal", -3, -3},
        {"wide", 1, 4294967297LL},  // a wide number keeps its low 32 bits
        {"big", kMax, std::numeric_limits<std::int64_t>::max()},
        {"flag", 1, 1},
        {"decimal", kMax, std::numeric_limits<std::int64_t>::max()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(getIntValueForKey(kReply, c.key, -1), c.asInt);
        EXPECT_EQ(getLongLongValueValueForKey(kReply, c.key, -1), c.asLongLong);
    }
}

TEST(DictionaryAdditions, ValuesWithoutConversionGiveTheDefault) {
    // None of these kinds converts: the number getters give their default and the flag getter
    // keeps true, while the time getter gives 0.
    for (const char* key : {"array", "object", "data", "date"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(getIntValueForKey(kReply, key, -1), -1);
        EXPECT_EQ(getLongLongValueValueForKey(kReply, key, -1), -1);
        EXPECT_TRUE(getBoolValueForKey(kReply, key, true));
        EXPECT_EQ(getTimeValueForKey(kReply, key, 5), 0);
    }
}

TEST(DictionaryAdditions, BoolGetterReadsNumbersAndTexts) {
    struct Case {
        Value value;
        bool expected;
    };
    const Case cases[] = {
        {1, true},       {0, false},       {0.0, false},       {0.5, true},     {true, true},
        {"YES", true},   {"yes", true},    {"true", true},     {"T", true},     {"no", false},
        {"false", false}, {"0", false},    {"007", true},      {"  -1", true},  {"", false},
        {"0.5", false},  {"+00", false},   {Decimal{"0.5"}, true}, {Decimal{"0"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.debugDescription());
        // The default passed is the opposite of the expected result, so a case cannot pass by
        // falling back to the default.
        EXPECT_EQ(getBoolValueForKey(Dictionary{{"k", c.value}}, "k", !c.expected), c.expected);
    }
}

TEST(DictionaryAdditions, TimeGetterParsesTheServiceForms) {
    const Dictionary user{{"created_at", "Tue Nov 02 12:30:45 +0800 2010"},
                          {"rfc822", "Tue, 02 Nov 2010 12:30:45 +0800"},
                          {"garbage", "yesterday"}};
    // Both forms name the same instant, 12:30:45 at UTC+8, so both give the same seconds.
    EXPECT_EQ(getTimeValueForKey(user, "created_at", -1), 1288672245);
    EXPECT_EQ(getTimeValueForKey(user, "rfc822", -1), 1288672245);
    // A text matching neither form gives 0, not the default.
    EXPECT_EQ(getTimeValueForKey(user, "garbage", -1), 0);
}

}  // namespace
}  // namespace pv
