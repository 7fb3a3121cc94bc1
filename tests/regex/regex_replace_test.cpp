/*
 * Tests regex replacement over a UTF-16 range. stringByReplacingOccurrencesOfRegex returns only
 * the range's text with its matches replaced. replaceOccurrencesOfRegex edits the subject in place
 * over exactly that range and returns how many matches it replaced. One table drives both through
 * a parameterised suite. The replacement templates use $n group references and backslash escapes.
 * The last tests cover the short forms and an invalid expression, which leaves the subject
 * unchanged and reports -1, std::nullopt and an error.
 */
#include <gtest/gtest.h>

#include "regex/mutable_string_regex_additions.h"
#include "regex/string_regex_additions.h"

namespace pv {
namespace {

// Four matches of one character each become 40 characters, so "aaaa" grows to 160.
const std::string kLong(40, 'x');

// One replacement row, checked both as a returned string and as an in-place edit.
struct ReplaceCase {
    const char* name;
    std::string subject;
    std::string regex;
    std::string replacement;
    // UTF-16 units. In "😀1😀2" the range {3, 3} is "😀2", so only "2" is replaced.
    NSRange range;
    std::string replaced;  // the range's text after replacement
    std::string inPlace;   // the whole subject after replacing in place
    // The number of replacements the in-place call returns. Empty matches count, so "ab" with "x*"
    // gives 3.
    long count;
};

const ReplaceCase kReplaceCases[] = {
    {"everyMatch", "hello world", "o", "0", kWholeStringRange, "hell0 w0rld", "hell0 w0rld", 2},
    {"groupReferences", "John Smith", "(\\w+) (\\w+)", "$2, $1", kWholeStringRange, "Smith, John", "Smith, John", 1},
    {"escapedDollar", "cost 5", "(\\d)", "\\$$1", kWholeStringRange, "cost $5", "cost $5", 1},
    {"escapedBackslash", "a.b", "\\.", "\\\\", kWholeStringRange, "a\\b", "a\\b", 1},
    {"groupNotTakingPartIsEmpty", "ac", "a(b)?c", "[$1]", kWholeStringRange, "[]", "[]", 1},
    {"subRangeGivesOnlyItsText", "aaa aaa", "a", "b", {4, 3}, "bbb", "aaa bbb", 3},
    {"subRangeAfterEmoji", "😀1😀2", "\\d", "x", {3, 3}, "😀x", "😀1😀x", 1},
    {"noMatchGivesTheSubject", "unchanged", "\\d", "x", kWholeStringRange, "unchanged", "unchanged", 0},
    {"noMatchInRangeGivesTheRangeText", "1 abc 2", "\\d", "x", {2, 3}, "abc", "1 abc 2", 0},
    {"surrogatePairsAroundMatch", "😀x😀", "x", "中", kWholeStringRange, "😀中😀", "😀中😀", 1},
    {"wholeMatchReference", "a😀b", "😀", "$0$0", kWholeStringRange, "a😀😀b", "a😀😀b", 1},
    {"emptyMatches", "ab", "x*", "-", kWholeStringRange, "-a-b-", "-a-b-", 3},
    {"everythingRemoved", "abc", ".", "", kWholeStringRange, "", "", 3},
    {"outputLongerThanFirstGuess", "aaaa", "a", kLong, kWholeStringRange, kLong + kLong + kLong + kLong,
     kLong + kLong + kLong + kLong, 4},
};

class ReplaceOccurrences : public testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceOccurrences, ReturnsTheRangeTextWithMatchesReplaced) {
    const ReplaceCase& c = GetParam();
    std::optional<Error> error;
    // The expression is valid, so the error stays empty.
    EXPECT_EQ(stringByReplacingOccurrencesOfRegex(c.subject, c.regex, c.replacement, 0, c.range, &error), c.replaced);
    EXPECT_FALSE(error);
}

TEST_P(ReplaceOccurrences, InPlaceWritesBackOverExactlyTheRange) {
    const ReplaceCase& c = GetParam();
    std::string subject = c.subject;
    // A null error pointer is accepted.
    EXPECT_EQ(replaceOccurrencesOfRegex(subject, c.regex, c.replacement, 0, c.range, nullptr), c.count);
    EXPECT_EQ(subject, c.inPlace);
    // The cache must not answer from the text as it was before the change.
    EXPECT_EQ(stringByReplacingOccurrencesOfRegex(subject, "(?!)", "", 0, kWholeStringRange, nullptr), c.inPlace);
    // The edited subject must match exactly as a fresh copy of the expected text would.
    EXPECT_EQ(isMatchedByRegex(subject, c.regex), rangeOfRegex(c.inPlace, c.regex).location != NSNotFound);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplaceOccurrences, testing::ValuesIn(kReplaceCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReplaceOccurrences, ShortFormsUseTheWholeString) {
    std::string subject = "1 2 3";
    EXPECT_EQ(replaceOccurrencesOfRegex(subject, "\\d", "#"), 3);
    EXPECT_EQ(subject, "# # #");
    // The range {2, 3} is "# #" in "# # #", so only those two are replaced.
    EXPECT_EQ(replaceOccurrencesOfRegex(subject, "#", "0", NSMakeRange(2, 3)), 2);
    EXPECT_EQ(subject, "# 0 0");
    EXPECT_EQ(stringByReplacingOccurrencesOfRegex("a-b", "-", "+"), "a+b");
    // Only the range's text "b-c" comes back, with its match replaced.
    EXPECT_EQ(stringByReplacingOccurrencesOfRegex("a-b-c", "-", "+", NSMakeRange(2, 3)), "b+c");
}

TEST(ReplaceOccurrences, InvalidExpressionChangesNothing) {
    std::string subject = "abc";
    std::optional<Error> error;
    // An unbalanced "(" fails to compile. The call returns -1 and sets the error.
    EXPECT_EQ(replaceOccurrencesOfRegex(subject, "(", "x", 0, kWholeStringRange, &error), -1);
    EXPECT_EQ(subject, "abc");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, PVRICURegexErrorDomain);
    // The copying form reports the same failure as std::nullopt.
    EXPECT_EQ(stringByReplacingOccurrencesOfRegex(subject, "(", "x"), std::nullopt);
}

}  // namespace
}  // namespace pv
