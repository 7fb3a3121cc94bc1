/*
 * Tests the block-taking regex calls: enumerating matches, enumerating the pieces between matches,
 * building a string from what a block returns, and replacing in place. Each block call receives a
 * count, an array of that many strings (the whole match, then each group), a matching array of
 * ranges in UTF-16 units, and a stop flag. recorder turns a block's calls into Call records that
 * the tests compare after the enumeration has returned. The enumeration options decide whether
 * strings are passed at all, and whether one string array is reused across calls.
 */
#include <gtest/gtest.h>

#include "regex/mutable_string_regex_additions.h"
#include "regex/string_regex_additions.h"

namespace pv {
namespace {

using Strings = std::vector<std::string>;

// One block call: entry 0 is the whole match or piece and the following entries are the groups,
// with strings and ranges at matching indexes.
struct Call {
    Strings strings;
    std::vector<NSRange> ranges;
};

// The block holds calls by reference, so the vector must outlive the enumeration. With withStrings
// false it expects a null strings pointer instead of copying strings.
RegexMatchBlock recorder(std::vector<Call>& calls, bool withStrings = true) {
    return [&calls, withStrings](long count, const std::string* strings, const NSRange* ranges, bool*) {
        Call call;
        if (withStrings) call.strings.assign(strings, strings + count);
        else EXPECT_EQ(strings, nullptr);
        call.ranges.assign(ranges, ranges + count);
        calls.push_back(std::move(call));
    };
}

TEST(EnumerateStringsMatchedByRegex, HandsEachMatchWithItsGroupsAndUtf16Ranges) {
    std::vector<Call> calls;
    // In "a1 😀2 中" the emoji takes two UTF-16 units at 3–4, so the second match is {3,3} with
    // groups {3,2} and {5,1}, and 中 sits at 7. The optional second group does not match after 中,
    // so it comes back as an empty string with kNotFoundRange.
    EXPECT_TRUE(enumerateStringsMatchedByRegex("a1 😀2 中", "(\\S)(\\d)?", recorder(calls)));
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].strings, (Strings{"a1", "a", "1"}));
    EXPECT_EQ(calls[1].strings, (Strings{"😀2", "😀", "2"}));
    EXPECT_EQ(calls[1].ranges, (std::vector<NSRange>{{3, 3}, {3, 2}, {5, 1}}));
    EXPECT_EQ(calls[2].strings, (Strings{"中", "中", ""}));
    EXPECT_EQ(calls[2].ranges, (std::vector<NSRange>{{7, 1}, {7, 1}, kNotFoundRange}));
}

TEST(EnumerateStringsMatchedByRegex, StopFlagEndsAfterTheCallThatSetsIt) {
    int calls = 0;
    // The block sets the stop flag on its very first call.
    bool completed = enumerateStringsMatchedByRegex("a b c", "\\w", [&](long, const std::string*, const NSRange*, bool* stop) {
        ++calls;
        *stop = true;
    });
    // A stopped enumeration still counts as completed; false is kept for failures such as a bad
    // expression.
    EXPECT_TRUE(completed);
    EXPECT_EQ(calls, 1);
}

TEST(EnumerateStringsMatchedByRegex, OptionsChooseHowStringsArePassed) {
    std::vector<Call> without;
    // Strings are not required here, so recorder checks that the strings pointer is null; the
    // ranges still arrive.
    EXPECT_TRUE(enumerateStringsMatchedByRegex("x1y2", "\\d", 0, kWholeStringRange, nullptr,
                                               PVRRegexEnumerationCapturedStringsNotRequired, recorder(without, false)));
    ASSERT_EQ(without.size(), 2u);
    // In "x1y2" the second digit is at UTF-16 index 3.
    EXPECT_EQ(without[1].ranges, (std::vector<NSRange>{{3, 1}}));

    Strings seen;
    const std::string* previous = nullptr;
    bool reused = true;
    // Range (1,5) covers "1y2z3". With ReuseCapturedStrings each call should receive the same
    // array address, holding that call's match.
    EXPECT_TRUE(enumerateStringsMatchedByRegex("x1y2z3", "\\d", 0, NSMakeRange(1, 5), nullptr,
                                               PVRRegexEnumerationReuseCapturedStrings,
                                               [&](long, const std::string* strings, const NSRange*, bool*) {
                                                   // A single call that receives a different array
                                                   // address clears reused.
                                                   if (previous && previous != strings) reused = false;
                                                   previous = strings;
                                                   seen.push_back(strings[0]);
                                               }));
    EXPECT_EQ(seen, (Strings{"1", "2", "3"}));
    EXPECT_TRUE(reused);
}

TEST(EnumerateStringsMatchedByRegex, UnusedEntriesAreMarkedUpToTheGroupCount) {
    // Splitting "a,b" gives "a" and then the trailing "b". The trailing piece has count 1, yet the
    // arrays still hold entries for both groups of the expression: strings are empty and ranges
    // have NSNotFound for both location and length.
    EXPECT_TRUE(enumerateStringsSeparatedByRegex("a,b", "(,)(x)?", [](long count, const std::string* strings,
                                                                       const NSRange* ranges, bool*) {
        if (count == 1) {  // the trailing piece alone
            EXPECT_EQ(strings[0], "b");
            EXPECT_EQ(ranges[1], NSMakeRange(NSNotFound, NSNotFound));
            EXPECT_EQ(ranges[2], NSMakeRange(NSNotFound, NSNotFound));
            EXPECT_EQ(strings[1], "");
        }
    }));
}

TEST(EnumerateStringsMatchedByRegex, TheBlockMayChangeTheSubjectAndUseRegularExpressions) {
    std::string subject = "a1 b2 c3";
    Strings letters;
    EXPECT_TRUE(enumerateStringsMatchedByRegex(subject, "(\\w)(\\d)", [&](long, const std::string* strings,
                                                                          const NSRange*, bool*) {
        subject += " z9";  // the enumeration keeps to its own copy
        // The block may itself run other regex calls while the enumeration is active.
        letters.push_back(*stringByMatching(strings[0], "(\\w)(\\d)", 1));
        EXPECT_TRUE(isMatchedByRegex(subject, "(\\w)(\\d)"));
    }));
    // The block appends " z9" three times, yet there are only the three original matches, because
    // the subject grew only after the enumeration had started.
    EXPECT_EQ(letters, (Strings{"a", "b", "c"}));
}

TEST(EnumerateStringsMatchedByRegex, InvalidOptionsRaise) {
    const RegexMatchBlock block = [](long, const std::string*, const NSRange*, bool*) {};
    // The invalid options are: both string options together, the option that only the block
    // replacement accepts, and a bare bit value.
    for (RegexEnumerationOptions options :
         {PVRRegexEnumerationCapturedStringsNotRequired | PVRRegexEnumerationReuseCapturedStrings,
          RegexEnumerationOptions{PVRRegexEnumerationReleaseReplacementString}, RegexEnumerationOptions{0x1}}) {
        try {
            enumerateStringsMatchedByRegex("abc", "b", 0, kWholeStringRange, nullptr, options, block);
            ADD_FAILURE() << "options " << options << " accepted";
        } catch (const RegexException& e) {
            EXPECT_EQ(e.name(), NSInvalidArgumentException);
            EXPECT_EQ(e.reason(),
                      "*** -[NSString enumerateStringsMatchedByRegex:options:inRange:error:enumerationOptions:"
                      "usingBlock:]: The PVRRegexEnumerationOptions argument is not valid.");
        }
    }
    // An empty block is refused as well.
    EXPECT_THROW(enumerateStringsMatchedByRegex("abc", "b", RegexMatchBlock()), RegexException);
}

TEST(EnumerateStringsMatchedByRegex, InvalidExpressionIsNotCompleted) {
    std::optional<Error> error;
    bool called = false;
    // "[" does not compile, so the call returns false, fills the error slot and never calls the
    // block.
    EXPECT_FALSE(enumerateStringsMatchedByRegex("abc", "[", 0, kWholeStringRange, &error, 0,
                                                [&](long, const std::string*, const NSRange*, bool*) { called = true; }));
    EXPECT_FALSE(called);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->userInfo[kLocalizedDescriptionKey].string(), "There was an error compiling the regular expression.");
}

TEST(ReplaceWithBlock, BuildsTheRangeTextFromWhatTheBlockReturns) {
    const auto upperOrDelete = [](long, const std::string* strings, const NSRange*, bool*) -> std::optional<std::string> {
        if (strings[1] == "x") return std::nullopt;  // deletes the match
        return "<" + strings[1] + ">";
    };
    // "a" becomes "<a>", "x" is deleted so its two neighbouring spaces meet, and 中 and 😀 are
    // wrapped, which gives "<a>  <中> <😀>".
    EXPECT_EQ(stringByReplacingOccurrencesOfRegex("a x 中 😀", "(\\S)", upperOrDelete), "<a>  <中> <😀>");
    // Range (2,3) of "a b c d" is "b c", and the result holds only that range's text with its
    // matches replaced.
    EXPECT_EQ(stringByReplacingOccurrencesOfRegex("a b c d", "(\\w)", 0, NSMakeRange(2, 3), nullptr,
                                                  PVRRegexEnumerationReleaseReplacementString, upperOrDelete),
              "<b> <c>");
    // When nothing matches, the text comes back unchanged.
    EXPECT_EQ(stringByReplacingOccurrencesOfRegex("no match", "(\\d)", upperOrDelete), "no match");
    // The stop flag set on the first call keeps the "1" replacement and copies the rest of the
    // text as it was.
    EXPECT_EQ(stringByReplacingOccurrencesOfRegex("a b", "(\\w)", [](long, const std::string*, const NSRange*,
                                                                     bool* stop) -> std::optional<std::string> {
                  *stop = true;
                  return "1";
              }),
              "1 b");
}

TEST(ReplaceWithBlock, InPlaceFormsCountCallsAndReplaceTheirRange) {
    const auto stars = [](long, const std::string* strings, const NSRange*, bool*) -> std::optional<std::string> {
        return std::string(strings[0].size(), '*');
    };
    std::string subject = "pin 1234, code 99";
    // The in-place form returns how many matches it replaced.
    EXPECT_EQ(replaceOccurrencesOfRegex(subject, "\\d+", stars), 2);
    EXPECT_EQ(subject, "pin ****, code **");

    subject = "😀1 😀2 😀3";
    // Each emoji is two units, so range (4,3) is "😀2" and only the "2" is starred. The block's
    // star count comes from the match's byte size, which is 1 here.
    EXPECT_EQ(replaceOccurrencesOfRegex(subject, "\\d", 0, NSMakeRange(4, 3), nullptr, 0, stars), 1);
    EXPECT_EQ(subject, "😀1 😀* 😀3");

    subject = "nothing";
    EXPECT_EQ(replaceOccurrencesOfRegex(subject, "\\d", stars), 0);
    EXPECT_EQ(subject, "nothing");
    // An expression that does not compile gives -1 and leaves the subject untouched.
    EXPECT_EQ(replaceOccurrencesOfRegex(subject, "(", stars), -1);
    EXPECT_EQ(subject, "nothing");
}

}  // namespace
}  // namespace pv
