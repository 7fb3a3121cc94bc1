#include "core/value.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace pv {
namespace {

TEST(Value, DictionaryKeepsInsertionOrderAndReplacesInPlace) {
    Dictionary d{{"b", 1}, {"a", 2}};
    d.set("c", 3);
    // Setting an existing key replaces its value at its old position, so the key order stays b, a,
    // c.
    d.set("b", "again");
    std::string keys;
    for (const auto& [k, v] : d) keys += k;
    EXPECT_EQ(keys, "bac");
    EXPECT_EQ(d["b"], Value("again"));
    EXPECT_TRUE(d["missing"].isNull());
}

TEST(Value, LargeDictionaryLookupsSurviveGrowthRemovalAndCopies) {
    // Past a dozen keys lookups go through an index; it must follow every change.
    Dictionary d;
    for (int i = 0; i < 100; ++i) d.set("k" + std::to_string(i), i);
    // The copy is taken after growth past the index threshold, so each side's index must follow
    // its own later changes without affecting the other.
    Dictionary copy = d;
    EXPECT_TRUE(d.remove("k10"));
    d.set("new", -1);
    copy.set("only-in-copy", 7);
    for (int i = 0; i < 100; ++i) {
        const auto key = "k" + std::to_string(i);
        EXPECT_EQ(copy[key], Value(i)) << key;
        if (i != 10) {
            EXPECT_EQ(d[key], Value(i)) << key;
        }
    }
    EXPECT_TRUE(d["k10"].isNull());
    EXPECT_EQ(d["new"], Value(-1));
    EXPECT_TRUE(d["only-in-copy"].isNull());
    // That is 100 original keys plus the one set only in the copy; the removal from d did not
    // reach it.
    EXPECT_EQ(copy.size(), 101u);
}

TEST(Value, DictionaryFromEntriesTakesThemAsSetWould) {
    // Sizes on both sides of the index, and repeats that bring a long list
    // back under it.
    for (const int distinct : {3, 11, 12, 13, 40}) {
        for (const int repeats : {0, 1, 5}) {
            std::vector<Dictionary::Entry> entries;
            Dictionary bySet;
            for (int i = 0; i < distinct; ++i) entries.emplace_back("k" + std::to_string(i), i);
            // Repeat keys follow r*2 mod distinct: for 3 keys and 5 repeats they are k0, k2, k1,
            // k0, k2. For 11 keys and 5 repeats, 16 entries shrink back to 11 keys, under the
            // index threshold.
            for (int r = 0; r < repeats; ++r) entries.emplace_back("k" + std::to_string(r * 2 % distinct), -r);
            for (const auto& [k, v] : entries) bySet.set(k, v);
            Dictionary d(entries);
            SCOPED_TRACE(std::to_string(distinct) + " keys, " + std::to_string(repeats) + " repeats");
            ASSERT_EQ(d.size(), bySet.size());
            for (std::size_t i = 0; i < d.size(); ++i) {
                EXPECT_EQ(d.entries()[i].first, bySet.entries()[i].first);
                EXPECT_EQ(d.entries()[i].second, bySet.entries()[i].second);
                // Lookup by key must agree with the position, which checks the index the
                // constructor built.
                EXPECT_EQ(d[bySet.entries()[i].first], bySet.entries()[i].second);
            }
            EXPECT_FALSE(d.contains("missing"));
            // It keeps growing like any other.
            for (int i = 0; i < 20; ++i) d.set("more" + std::to_string(i), i);
            EXPECT_EQ(d["more19"], Value(19));
            // A repeat changed k0's value, so it must equal the last value given, as with set.
            EXPECT_EQ(d["k0"], bySet["k0"]);
        }
    }
}

TEST(Value, CopiesShareUntilChanged) {
    Value a = Array{1, 2, 3};
    Value b = a;
    // b is expected to get its own array here, leaving a with its three elements.
    b.mutableArray().push_back(4);
    EXPECT_EQ(a.array().size(), 3u);
    EXPECT_EQ(b.array().size(), 4u);

    Value d = Dictionary{{"x", Dictionary{{"y", 1}}}};
    Value e = d;
    // Replacing x in e leaves d's nested dictionary as it was.
    e.mutableDictionary().set("x", 2);
    EXPECT_EQ(d["x"]["y"], Value(1));
    EXPECT_EQ(e["x"], Value(2));
}

TEST(Value, DeepEqualityComparesNumbersByValueAndDictionariesInAnyOrder) {
    EXPECT_EQ(Value(1), Value(1u));
    EXPECT_EQ(Value(1), Value(1.0));
    EXPECT_EQ(Value(Decimal{"150"}), Value(150));
    // Cast to unsigned long long, -1 becomes the largest unsigned value, so the two differ despite
    // the same bit pattern.
    EXPECT_NE(Value(-1), Value(static_cast<unsigned long long>(-1)));
    // A string never equals the number it spells, and null never equals zero.
    EXPECT_NE(Value("1"), Value(1));
    EXPECT_NE(Value(), Value(0));
    EXPECT_EQ(Value(Dictionary{{"a", 1}, {"b", Array{true, nullptr}}}),
              Value(Dictionary{{"b", Array{true, nullptr}}, {"a", 1}}));
    EXPECT_NE(Value(Dictionary{{"a", 1}}), Value(Dictionary{{"a", 1}, {"b", 2}}));
}

TEST(Value, LookupsOnTheWrongKindGiveNull) {
    const Value s = "text";
    EXPECT_TRUE(s["key"].isNull());
    EXPECT_TRUE(s[0].isNull());
    const Value a = Array{1};
    EXPECT_TRUE(a[1].isNull());
    EXPECT_EQ(a[0], Value(1));
    // Typed accessors throw on the wrong kind instead of giving null.
    EXPECT_THROW((void)s.integer(), std::bad_variant_access);
}

TEST(Value, NumericViews) {
    // Doubles truncate toward zero, 1e300 saturates at INT64_MAX, and a string gives 0 rather than
    // being parsed.
    EXPECT_EQ(Value(true).toInt64(), 1);
    EXPECT_EQ(Value(2.9).toInt64(), 2);
    EXPECT_EQ(Value(1e300).toInt64(), INT64_MAX);
    EXPECT_EQ(Value(Decimal{"-12.5"}).toDouble(), -12.5);
    EXPECT_EQ(Value("12").toInt64(), 0);
}

TEST(Value, InlineDecimalsAreTheDecimalsOfTheirText) {
    const auto inlined = [](bool negative, std::uint64_t mantissa, std::int64_t exponent) {
        // makeDecimal returns an optional; the lambda fails the test on an empty one and falls
        // back to null.
        const auto v = Value::makeDecimal(negative, mantissa, exponent);
        EXPECT_TRUE(v);
        return v.value_or(Value());
    };
    struct Case {
        Value value;
        std::string text;
    };
    // Trace: 1500 × 10^-1 and 15 × 10^1 both give the text 150, and 100 × 10^-130 equals 1 ×
    // 10^-128, so both print the same 128-place fraction.
    const std::vector<Case> cases = {
        {inlined(false, 15, 1), "150"},
        {inlined(false, 1500, -1), "150"},
        {inlined(true, 25, -2), "-0.25"},
        {inlined(true, 0, 5), "0"},
        {inlined(false, 123456789012345678, -9), "123456789.012345678"},
        {inlined(false, 1, -128), "0." + std::string(127, '0') + "1"},
        {inlined(false, 100, -130), "0." + std::string(127, '0') + "1"},
        {inlined(true, 999999999999999999, 127), "-999999999999999999" + std::string(127, '0')},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.type(), Value::Type::Decimal) << c.text;
        EXPECT_EQ(c.value.decimal().text, c.text);
        EXPECT_EQ(c.value, Value(Decimal{c.text})) << c.text;
        EXPECT_EQ(Value(Decimal{c.text}), c.value) << c.text;
        EXPECT_EQ(c.value.toDouble(), std::strtod(c.text.c_str(), nullptr)) << c.text;
    }
    EXPECT_EQ(inlined(false, 15, 1), Value(150));
    EXPECT_NE(inlined(false, 15, 1), inlined(true, 15, 1));
    EXPECT_NE(inlined(false, 15, 1), Value(Decimal{"151"}));
    // What the inline form cannot hold exactly stays with the caller.
    EXPECT_FALSE(Value::makeDecimal(false, 1234567890123456789, 0));
    EXPECT_FALSE(Value::makeDecimal(false, 1, -129));
    EXPECT_FALSE(Value::makeDecimal(false, 1, 128));
}

TEST(Value, DecimalsToDoubleRoundLikeStrtod) {
    // The quick product is taken only where it is exact; the rest goes by text.
    for (const auto& [mantissa, exponent] : std::vector<std::pair<std::uint64_t, int>>{
             {1, -1}, {3, -22}, {9007199254740993, 0}, {9007199254740991, 5}, {123456789, 22}, {7, -23}, {1, 100},
             {17976931348623157, 100}, {49406564584124654, -110}})
        for (const bool negative : {false, true}) {
            // The pairs mix values where a double product is exact with ones where it is not, such
            // as 2^53 + 1 or a power of ten above 10^22, and each is checked with both signs.
            const Value v = *Value::makeDecimal(negative, mantissa, exponent);
            const std::string text = v.decimal().text;
            EXPECT_EQ(v.toDouble(), std::strtod(text.c_str(), nullptr)) << text;
        }
}

}  // namespace
}  // namespace pv
