#include "core/value.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pv {
namespace {

TEST(Value, DictionaryKeepsInsertionOrderAndReplacesInPlace) {
    Dictionary d{{"b", 1}, {"a", 2}};
    d.set("c", 3);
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
            for (int r = 0; r < repeats; ++r) entries.emplace_back("k" + std::to_string(r * 2 % distinct), -r);
            for (const auto& [k, v] : entries) bySet.set(k, v);
            Dictionary d(entries);
            SCOPED_TRACE(std::to_string(distinct) + " keys, " + std::to_string(repeats) + " repeats");
            ASSERT_EQ(d.size(), bySet.size());
            for (std::size_t i = 0; i < d.size(); ++i) {
                EXPECT_EQ(d.entries()[i].first, bySet.entries()[i].first);
                EXPECT_EQ(d.entries()[i].second, bySet.entries()[i].second);
                EXPECT_EQ(d[bySet.entries()[i].first], bySet.entries()[i].second);
            }
            EXPECT_FALSE(d.contains("missing"));
            // It keeps growing like any other.
            for (int i = 0; i < 20; ++i) d.set("more" + std::to_string(i), i);
            EXPECT_EQ(d["more19"], Value(19));
            EXPECT_EQ(d["k0"], bySet["k0"]);
        }
    }
}

TEST(Value, CopiesShareUntilChanged) {
    Value a = Array{1, 2, 3};
    Value b = a;
    b.mutableArray().push_back(4);
    EXPECT_EQ(a.array().size(), 3u);
    EXPECT_EQ(b.array().size(), 4u);

    Value d = Dictionary{{"x", Dictionary{{"y", 1}}}};
    Value e = d;
    e.mutableDictionary().set("x", 2);
    EXPECT_EQ(d["x"]["y"], Value(1));
    EXPECT_EQ(e["x"], Value(2));
}

TEST(Value, DeepEqualityComparesNumbersByValueAndDictionariesInAnyOrder) {
    EXPECT_EQ(Value(1), Value(1u));
    EXPECT_EQ(Value(1), Value(1.0));
    EXPECT_EQ(Value(Decimal{"150"}), Value(150));
    EXPECT_NE(Value(-1), Value(static_cast<unsigned long long>(-1)));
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
    EXPECT_THROW((void)s.integer(), std::bad_variant_access);
}

TEST(Value, NumericViews) {
    EXPECT_EQ(Value(true).toInt64(), 1);
    EXPECT_EQ(Value(2.9).toInt64(), 2);
    EXPECT_EQ(Value(1e300).toInt64(), INT64_MAX);
    EXPECT_EQ(Value(Decimal{"-12.5"}).toDouble(), -12.5);
    EXPECT_EQ(Value("12").toInt64(), 0);
}

}  // namespace
}  // namespace pv
