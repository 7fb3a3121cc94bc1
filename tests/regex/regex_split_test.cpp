/*
 * Tests splitting a UTF-16 range into the pieces between matches. The capture groups of each match
 * follow the piece before it, and a group that did not take part gives "". Trailing empty pieces
 * are dropped, leading and inner ones are kept, and an empty range or subject gives no pieces. The
 * same table checks that enumeration yields the same pieces. A last test checks the strings and
 * ranges each enumeration call receives.
 */
#include <gtest/gtest.h>

#include "regex/string_regex_additions.h"

namespace pv {
namespace {

using Strings = std::vector<std::string>;

// One split row: the expected list interleaves each piece with its match's groups.
struct SplitCase {
    const char* name;
    std::string subject;
    std::string regex;
    // For "a,b,c,d" the range {2, 3} is "b,c", giving "b" and "c".
    NSRange range;
    Strings expected;
};

const SplitCase kSplitCases[] = {
    {"trailingEmptyPiecesDropped", "a,b,,", ",", kWholeStringRange, {"a", "b"}},
    {"leadingEmptyPieceKept", ",a", ",", kWholeStringRange, {"", "a"}},
    {"innerEmptyPieceKept", "a,,b", ",", kWholeStringRange, {"a", "", "b"}},
    {"capturesFollowEachPiece", "a1b2c", "(\\d)", kWholeStringRange, {"a", "1", "b", "2", "c"}},
    {"groupNotTakingPartIsEmpty", "a1b", "(\\d)(x)?", kWholeStringRange, {"a", "1", "", "b"}},
    {"noMatchIsOnePiece", "abc", ",", kWholeStringRange, {"abc"}},
    {"emptyRangeHasNoPieces", "abc", ",", {1, 0}, {}},
    {"emptySubjectHasNoPieces", "", ",", kWholeStringRange, {}},
    {"emptyMatchesSplitEveryCharacter", "abc", "x*", kWholeStringRange, {"a", "b", "c"}},
    {"emptyMatchesKeepSurrogatePairs", "a😀b", "x*", kWholeStringRange, {"a", "😀", "b"}},
    {"chinese", "一，二，三", "，", kWholeStringRange, {"一", "二", "三"}},
    {"subRange", "a,b,c,d", ",", {2, 3}, {"b", "c"}},
    {"emojiSeparators", "x😀y😀", "😀", kWholeStringRange, {"x", "y"}},
};

class ComponentsSeparatedByRegex : public testing::TestWithParam<SplitCase> {};

TEST_P(ComponentsSeparatedByRegex, SplitsTheRange) {
    const SplitCase& c = GetParam();
    std::optional<Error> error;
    // The error stays empty for these valid expressions.
    EXPECT_EQ(componentsSeparatedByRegex(c.subject, c.regex, 0, c.range, &error), c.expected);
    EXPECT_FALSE(error);
}

// Enumerating the pieces one at a time gives the same pieces.
TEST_P(ComponentsSeparatedByRegex, EnumerationGivesTheSamePieces) {
    // Each call's first string is the piece. Any captures follow it and are not collected here.
    const SplitCase& c = GetParam();
    Strings pieces;
    EXPECT_TRUE(enumerateStringsSeparatedByRegex(c.subject, c.regex, 0, c.range, nullptr, 0,
                                                 [&](long, const std::string* strings, const NSRange*, bool*) {
                                                     pieces.push_back(strings[0]);
                                                 }));
    Strings expectedPieces;
    const long groups = captureCount(c.regex);
    // Every piece but the last is followed by its match's groups, so a stride of groups + 1 picks
    // the pieces. For "a1b2c" with one group, indices 0, 2 and 4 give a, b and c.
    for (std::size_t i = 0; i < c.expected.size(); i += static_cast<std::size_t>(groups) + 1) {
        expectedPieces.push_back(c.expected[i]);
    }
    EXPECT_EQ(pieces, expectedPieces);
}

INSTANTIATE_TEST_SUITE_P(Cases, ComponentsSeparatedByRegex, testing::ValuesIn(kSplitCases),
                         [](const auto& info) { return std::string(info.param.name); });

// In "ab1😀2c" the emoji takes units 3–4. Each of the first two calls gets a piece and its group.
// The trailing "c" comes alone with a count of 1.
TEST(EnumerateStringsSeparatedByRegex, HandsOverThePieceWithItsCapturesAndTheTrailingPieceAlone) {
    std::vector<std::pair<Strings, std::vector<NSRange>>> calls;
    EXPECT_TRUE(enumerateStringsSeparatedByRegex("ab1😀2c", "(\\d)", [&](long count, const std::string* strings,
                                                                        const NSRange* ranges, bool*) {
        calls.push_back({Strings(strings, strings + count), std::vector<NSRange>(ranges, ranges + count)});
    }));
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].first, (Strings{"ab", "1"}));
    EXPECT_EQ(calls[0].second, (std::vector<NSRange>{{0, 2}, {2, 1}}));
    EXPECT_EQ(calls[1].first, (Strings{"😀", "2"}));
    EXPECT_EQ(calls[1].second, (std::vector<NSRange>{{3, 2}, {5, 1}}));
    EXPECT_EQ(calls[2].first, (Strings{"c"}));
    EXPECT_EQ(calls[2].second, (std::vector<NSRange>{{6, 1}}));
}

}  // namespace
}  // namespace pv
