/*
 * Checks the query helpers that run ICU regular expressions over UTF-8 strings, with every
 * position and length counted in UTF-16 units. A table of rangeOfRegex cases drives a
 * parameterised suite. Each row also checks that isMatchedByRegex agrees with whether group 0 of
 * the first match is found. Further tests cover the text of a match, the matches of one group,
 * whole capture lists, dictionaries that map keys to group numbers, and capture counting and
 * validity. A group that does not take part gives nothing from stringByMatching but an empty
 * string inside lists.
 */
#include <gtest/gtest.h>
#include <unicode/uregex.h>

#include "regex/string_regex_additions.h"

namespace pv {
namespace {

using Strings = std::vector<std::string>;

// One rangeOfRegex row: subject, expression, flags, search range, group number and the range
// expected for that group in the first match, or kNotFoundRange when there is no match or the
// group did not take part.
struct RangeCase {
    const char* name;
    std::string subject;
    std::string regex;
    // ICU uregex flags such as UREGEX_CASE_INSENSITIVE or UREGEX_MULTILINE, or 0 for none.
    RegexOptions options;
    // Search range in UTF-16 units. In "a😀b😀c" the range {3, 4} covers "b😀c", so the first emoji
    // at {1, 2} is skipped and the second is found at {4, 2}. "^" anchors at the range start:
    // "xxabc" with {2, 3} matches at 2.
    NSRange range;
    // 0 is the whole match. For "key=value" and "(\w+)=(\w+)", group 2 is "value" at {4, 5}.
    long capture;
    NSRange expected;
};

// "😀" is two UTF-16 units, "中" one: positions below count units.
const RangeCase kRangeCases[] = {
    {"ascii", "hello world", "o", 0, kWholeStringRange, 0, {4, 1}},
    {"caseInsensitive", "Hello", "hello", UREGEX_CASE_INSENSITIVE, kWholeStringRange, 0, {0, 5}},
    {"caseSensitiveMisses", "Hello", "hello", 0, kWholeStringRange, 0, kNotFoundRange},
    {"chinese", "你好世界你好", "世界", 0, kWholeStringRange, 0, {2, 2}},
    {"afterEmoji", "a😀b😀c", "b", 0, kWholeStringRange, 0, {3, 1}},
    {"emojiInRange", "a😀b😀c", "😀", 0, {3, 4}, 0, {4, 2}},
    {"captureGroup", "key=value", "(\\w+)=(\\w+)", 0, kWholeStringRange, 2, {4, 5}},
    {"captureCountIsValid", "ab", "(a)(b)", 0, kWholeStringRange, 2, {1, 1}},
    {"groupNotTakingPart", "ac", "a(b)?c", 0, kWholeStringRange, 1, kNotFoundRange},
    {"emptyMatch", "abc", "x*", 0, kWholeStringRange, 0, {0, 0}},
    {"rangeSkipsEarlierMatch", "abcabc", "abc", 0, {1, 5}, 0, {3, 3}},
    {"anchorAtRangeStart", "xxabc", "^abc", 0, {2, 3}, 0, {2, 3}},
    {"multiline", "a\nb", "^b$", UREGEX_MULTILINE, kWholeStringRange, 0, {2, 1}},
    {"notMultiline", "a\nb", "^b$", 0, kWholeStringRange, 0, kNotFoundRange},
    {"emptyRange", "abc", "b", 0, {1, 0}, 0, kNotFoundRange},
    {"invalidUtf8CountsAsOneUnit", "a\xff" "b", "b", 0, kWholeStringRange, 0, {2, 1}},
    {"truncatedSequenceAfterAscii", "ab\xe4\xb8" "c", "c", 0, kWholeStringRange, 0, {3, 1}},
};

class RangeOfRegex : public testing::TestWithParam<RangeCase> {};

// A bad byte counts as one unit, as does a truncated sequence. In "ab\xe4\xb8c" the "c" is at 3.
// An empty match such as {0, 0} still counts as matched, since only a location of NSNotFound means
// no match.
TEST_P(RangeOfRegex, FindsTheChosenGroupOfTheFirstMatchInUtf16Units) {
    const RangeCase& c = GetParam();
    std::optional<Error> error;
    EXPECT_EQ(rangeOfRegex(c.subject, c.regex, c.options, c.range, c.capture, &error), c.expected);
    // The error out-parameter stays empty for every valid expression in the table.
    EXPECT_FALSE(error);
    // A null error pointer is accepted.
    EXPECT_EQ(isMatchedByRegex(c.subject, c.regex, c.options, c.range, nullptr),
              rangeOfRegex(c.subject, c.regex, c.options, c.range, 0, nullptr).location != NSNotFound);
}

// Each instance is named after its row's name, so a failure points at the row.
INSTANTIATE_TEST_SUITE_P(Cases, RangeOfRegex, testing::ValuesIn(kRangeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Each query is repeated so that any state kept between calls has to give the same answer every
// time.
TEST(RangeOfRegex, RepeatedQueriesOverTheSameRangeGiveTheSameAnswer) {
    const std::string subject = "x😀y😀z";
    for (int i = 0; i < 3; ++i) {
        // In "x😀y😀z", x is at 0, the first emoji takes units 1–2, y is at 3, the second emoji
        // takes 4–5 and z is at 6.
        EXPECT_EQ(rangeOfRegex(subject, "😀"), NSMakeRange(1, 2));
        // The third argument of this short form is the group number.
        EXPECT_EQ(rangeOfRegex(subject, "(y)(😀)", 2), NSMakeRange(4, 2));
        // The range starts at unit 2, the second half of the first emoji, so only the second emoji
        // can match.
        EXPECT_EQ(rangeOfRegex(subject, "😀", NSMakeRange(2, 5)), NSMakeRange(4, 2));
    }
}

// An empty match gives "", which stays distinct from std::nullopt for no match or a group that did
// not take part.
TEST(StringByMatching, GivesTheTextOfTheRangeOrNothing) {
    EXPECT_EQ(stringByMatching("价格：128元", "\\d+"), "128");
    // \X takes a whole grapheme, so both UTF-16 units of the emoji come back as one string.
    EXPECT_EQ(stringByMatching("name=😀smile", "=(\\X)", 1), "😀");
    // The range {1, 6} starts after the "a" of "abc", so the first match is "abd".
    EXPECT_EQ(stringByMatching("abc abd", "ab.", NSMakeRange(1, 6)), "abd");
    EXPECT_EQ(stringByMatching("ac", "a(b)?c", 1), std::nullopt);
    EXPECT_EQ(stringByMatching("no digits", "\\d"), std::nullopt);
    EXPECT_EQ(stringByMatching("abc", "x*"), "");
}

TEST(ComponentsMatchedByRegex, ListsTheChosenGroupOfEveryMatch) {
    EXPECT_EQ(componentsMatchedByRegex("电话: 123, 手机: 456", "\\d+"), (Strings{"123", "456"}));
    EXPECT_EQ(componentsMatchedByRegex("😀a😀", "😀"), (Strings{"😀", "😀"}));
    // In this list a group that did not take part gives "", so the "b" match still has an entry.
    EXPECT_EQ(componentsMatchedByRegex("a1 b c3", "([a-z])(\\d)?", 2), (Strings{"1", "", "3"}));
    EXPECT_EQ(componentsMatchedByRegex("a1b2c3", "\\d", NSMakeRange(2, 3)), (Strings{"2"}));
    // An empty-matching expression advances one character per match.
    EXPECT_EQ(componentsMatchedByRegex("ab", "x*"), (Strings{"", "", ""}));
    // The emoji is stepped over as one character, so there are still three empty matches: at 0, at
    // 1 and at the end.
    EXPECT_EQ(componentsMatchedByRegex("a😀", "x*"), (Strings{"", "", ""}));
    // No match gives an empty list, which is not nullopt.
    EXPECT_EQ(componentsMatchedByRegex("none", "\\d"), Strings{});
}

// 5000 pairs of a digit and "中" give 5000 matches. The last digit is 4999 % 10 = 9.
TEST(ComponentsMatchedByRegex, CollectsMoreMatchesThanFitOnTheStack) {
    std::string subject;
    for (int i = 0; i < 5000; ++i) subject += std::to_string(i % 10) + "中";
    const auto matches = componentsMatchedByRegex(subject, "(\\d)(中)", 1);
    // Results are optional, so presence is asserted before they are indexed.
    ASSERT_TRUE(matches);
    ASSERT_EQ(matches->size(), 5000u);
    EXPECT_EQ((*matches)[4999], "9");
    const auto all = arrayOfCaptureComponentsMatchedByRegex(subject, "(\\d)(中)");
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 5000u);
    EXPECT_EQ(all->back(), (Strings{"9中", "9", "中"}));
}

TEST(CaptureComponents, FirstMatchWithItsGroups) {
    EXPECT_EQ(captureComponentsMatchedByRegex("mail john@example.com now", "(\\w+)@(\\w+)\\.com"),
              (Strings{"john@example.com", "john", "example"}));
    // The first match is "ac", so group 1 is "" and group 2 is "c".
    EXPECT_EQ(captureComponentsMatchedByRegex("ac ab", "a(b)?(c)?"), (Strings{"ac", "", "c"}));
    // The range {3, 4} is " y=2", which skips "x=1".
    EXPECT_EQ(captureComponentsMatchedByRegex("x=1 y=2", "(\\w)=(\\d)", NSMakeRange(3, 4)), (Strings{"y=2", "y", "2"}));
    EXPECT_EQ(captureComponentsMatchedByRegex("nothing", "(\\d)"), Strings{});
}

TEST(CaptureComponents, EveryMatchWithItsGroups) {
    using Arrays = std::vector<Strings>;
    // \w matches Chinese characters as word characters here.
    EXPECT_EQ(arrayOfCaptureComponentsMatchedByRegex("k1=v1;键=值", "(\\w+)=(\\w+)"),
              (Arrays{{"k1=v1", "k1", "v1"}, {"键=值", "键", "值"}}));
    EXPECT_EQ(arrayOfCaptureComponentsMatchedByRegex("a b1", "([a-z])(\\d)?"), (Arrays{{"a", "a", ""}, {"b1", "b", "1"}}));
    EXPECT_EQ(arrayOfCaptureComponentsMatchedByRegex("none", "(\\d)"), Arrays{});
}

// A group that did not take part leaves its key out, so "unit" is missing from the first result.
TEST(CaptureDictionaries, MapKeysToTheGroupsOfTheFirstMatch) {
    const std::string subject = "name: 张三, age: 30; name: 😀, age: 7";
    const std::string regex = "name: ([^,]+), age: (\\d+)( years)?";
    EXPECT_EQ(dictionaryByMatchingRegex(subject, regex, {{"name", 1}, {"age", 2}, {"unit", 3}}),
              (Dictionary{{"name", "张三"}, {"age", "30"}}));
    // Unit 18 is the space after ";". The emoji takes two units, so 17 units reach the final "7"
    // at unit 34.
    EXPECT_EQ(dictionaryByMatchingRegex(subject, regex, NSMakeRange(18, 17), {{"all", 0}, {"age", 2}}),
              (Dictionary{{"all", "name: 😀, age: 7"}, {"age", "7"}}));
    EXPECT_EQ(dictionaryByMatchingRegex("no match", regex, {{"name", 1}}), Dictionary{});

    // Parallel key and group arrays of the given count are another way to pass the same mapping.
    const std::string keys[] = {"who", "years"};
    const int captures[] = {1, 2};
    EXPECT_EQ(dictionaryByMatchingRegex(subject, regex, 0, kWholeStringRange, nullptr, keys, captures, 2),
              (Dictionary{{"who", "张三"}, {"years", "30"}}));
}

// "b=" has no digit, so its dictionary holds only "k".
TEST(CaptureDictionaries, OnePerMatch) {
    const std::string subject = "a=1 b= c=3";
    const std::string regex = "(\\w)=(\\d)?";
    EXPECT_EQ(arrayOfDictionariesByMatchingRegex(subject, regex, {{"k", 1}, {"v", 2}}),
              (std::vector<Dictionary>{{{"k", "a"}, {"v", "1"}}, {{"k", "b"}}, {{"k", "c"}, {"v", "3"}}}));
    const std::string keys[] = {"v"};
    const int captures[] = {2};
    // The range {4, 6} is "b= c=3". The first match gives an empty dictionary because only "v" is
    // asked for, and group 2 did not take part.
    EXPECT_EQ(arrayOfDictionariesByMatchingRegex(subject, regex, 0, NSMakeRange(4, 6), nullptr, keys, captures, 1),
              (std::vector<Dictionary>{{}, {{"v", "3"}}}));
    EXPECT_EQ(arrayOfDictionariesByMatchingRegex("", regex, {{"k", 1}}), std::vector<Dictionary>{});
}

// Nested groups count and (?:…) groups do not. An invalid expression such as the reversed class
// "[z-a]" gives -1.
TEST(CaptureCount, CountsGroupsOrAnswersMinusOne) {
    EXPECT_EQ(captureCount("(a)(b(c))?"), 3);
    EXPECT_EQ(captureCountForRegex("(a)(?:b)"), 1);
    EXPECT_EQ(captureCount("no groups"), 0);
    EXPECT_TRUE(isRegexValid("\\p{Han}+"));
    EXPECT_FALSE(isRegexValid("(unclosed"));
    EXPECT_EQ(captureCountForRegex("[z-a]"), -1);
}

}  // namespace
}  // namespace pv
