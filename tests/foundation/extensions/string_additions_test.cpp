/*
 * Checks the string and data helpers: MD5 digests as hex and as base64, unpadded base64 of raw
 * data, and upper-case UUID strings. It also covers two whitespace tests, a display weight counted
 * per UTF-16 code unit, query-string parsing and building, and version comparison.
 */
#include "foundation/extensions/string_additions.h"

#include <gtest/gtest.h>

#include <regex>

#include "foundation/extensions/data_additions.h"
#include "foundation/extensions/md5_util.h"
#include "foundation/extensions/uuid_util.h"

namespace pv {
namespace {

TEST(StringAdditions, PhoneNumberHashAndHexDigest) {
    EXPECT_EQ(md5HexDigestBase64("abc"), "kAFQmDzST7DWlj99KOF/cg==");
    EXPECT_EQ(md5HexDigest("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(md5Hash("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(md5HexDigest(""), "d41d8cd98f00b204e9800998ecf8427e");
    MD5Util util;
    EXPECT_EQ(util.md5HexDigest("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(util.md5HexDigestBase64("abc"), "kAFQmDzST7DWlj99KOF/cg==");
    // Every character counts: the caller normalises before hashing.
    EXPECT_NE(md5HexDigestBase64("13812345678"), md5HexDigestBase64("138 1234 5678"));
    // The base64 digest has 24 characters ending in ==: the 16 digest bytes make five full 3-byte
    // groups plus one byte, and that last byte is padded with two =.
    for (const char* number : {"", "+8613812345678", "\xe4\xb8\xad"}) {
        const std::string hash = md5HexDigestBase64(number);
        EXPECT_EQ(hash.size(), 24u);
        EXPECT_EQ(hash.substr(22), "==");
    }
}

TEST(StringAdditions, DataDigestAndUnpaddedBase64) {
    EXPECT_EQ(md5Hash(Data{'a', 'b', 'c'}), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(newStringInBase64FromData(Data{}), "");
    // No = padding is added, unlike base64encode in the string utilities: one byte gives two
    // characters, two bytes give three.
    EXPECT_EQ(newStringInBase64FromData(Data{'a'}), "YQ");
    EXPECT_EQ(newStringInBase64FromData(Data{'a', 'b'}), "YWI");
    EXPECT_EQ(newStringInBase64FromData(Data{'a', 'b', 'c'}), "YWJj");
    // 0xFB 0xFF brings out the two highest alphabet values, written + and /.
    EXPECT_EQ(newStringInBase64FromData(Data{0xFB, 0xFF}), "+/8");
}

TEST(StringAdditions, GuidsAreNewUpperCaseUuids) {
    const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    const std::string a = generateGuid(), b = UUIDUtil::stringWithUUID();
    EXPECT_TRUE(std::regex_match(a, form)) << a;
    EXPECT_TRUE(std::regex_match(b, form)) << b;
    EXPECT_NE(a, b);
    EXPECT_NE(a, generateGuid());
}

TEST(StringAdditions, WhitespaceTests) {
    struct Case {
        const char* text;
        bool emptyOrWhitespace;
        bool whitespaceAndNewlines;
    };
    // isEmptyOrWhitespace rejects any newline character, while isWhitespaceAndNewlines accepts
    // both kinds; neither accepts visible text.
    const Case cases[] = {
        {"", true, true},
        {" \t", true, true},
        {"\xe3\x80\x80\xc2\xa0", true, true},  // ideographic and no-break spaces
        {"\n", false, true},
        {" \r\n ", false, true},
        {"\xe2\x80\xa8", false, true},  // line separator
        {" a ", false, false},
        {"\xe4\xb8\xad", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(isEmptyOrWhitespace(c.text), c.emptyOrWhitespace);
        EXPECT_EQ(isWhitespaceAndNewlines(c.text), c.whitespaceAndNewlines);
    }
}

TEST(StringAdditions, DisplayWeightCountsNonZeroBytesOfCodeUnits) {
    struct Case {
        const char* text;
        std::size_t weight;
    };
    // The weight adds, for each UTF-16 code unit, how many of its two bytes are non-zero: U+4E2D
    // and U+6587 give 2 each, so 4, and a, U+4E2D, b gives 1 + 2 + 1.
    const Case cases[] = {
        {"", 0},
        {"ab", 2},
        {"\xe4\xb8\xad\xe6\x96\x87", 4},      // U+4E2D U+6587
        {"\xe4\xb8\x80", 1},                  // U+4E00: its low byte is zero
        {"\xc3\xa9", 1},                      // U+00E9
        {"\xf0\x9f\x98\x80", 3},              // D83D counts 2, DE00 only 1
        {"a\xe4\xb8\xad" "b", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(countNSStringLength(c.text), c.weight);
    }
}

TEST(StringAdditions, QueryDictionarySplitsAndUnescapesPairs) {
    // Pairs split on & and ;. A pair is dropped when it lacks =, has a second =, or holds an
    // escape that is malformed or decodes to broken UTF-8, as bad, d=1=2, %zz=1 and f=%C3 show.
    const Dictionary q = queryDictionaryUsingEncoding("a=1&b=x%20y;c=%E4%B8%AD&bad&d=1=2&a=3&e=&%zz=1&f=%C3");
    EXPECT_EQ(q, (Dictionary{{"a", "3"}, {"b", "x y"}, {"c", "\xe4\xb8\xad"}, {"e", ""}}));
    EXPECT_EQ(q.entries().front().first, "a");  // a later name replaces the value in place
    EXPECT_TRUE(queryDictionaryUsingEncoding("").empty());
    // A truncated escape makes the only pair unreadable, so nothing is returned.
    EXPECT_TRUE(queryDictionaryUsingEncoding("x=%4").empty());
}

TEST(StringAdditions, AddingAQueryDictionary) {
    const Dictionary q{{"q", "a=b?"}, {"n", 2}};
    // Values are percent-escaped, = and ? included; an existing query gets & before the new pairs,
    // and an empty dictionary still adds the ?.
    EXPECT_EQ(stringByAddingQueryDictionary("http://h/p", q), "http://h/p?q=a%3Db%3F&n=2");
    EXPECT_EQ(stringByAddingQueryDictionary("http://h/p?x=1", q), "http://h/p?x=1&q=a%3Db%3F&n=2");
    EXPECT_EQ(stringByAddingQueryDictionary("http://h/p", Dictionary{}), "http://h/p?");
}

TEST(StringAdditions, VersionCompare) {
    struct Case {
        const char* one;
        const char* two;
        int result;
    };
    const Case cases[] = {
        {"1.2", "1.2", 0},   {"1.2", "1.3", -1},    {"1.10", "1.9", -1},  // texts, not numbers
        {"1.2", "1.2a1", 1}, {"1.2a1", "1.2", -1},  {"1.2a2", "1.2a10", -1},
        {"1.2a10", "1.2a2", 1}, {"1.2a3", "1.2a3", 0}, {"", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.one) + " vs " + c.two);
        EXPECT_EQ(versionStringCompare(c.one, c.two), c.result);
    }
}

}  // namespace
}  // namespace pv
