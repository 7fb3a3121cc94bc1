/*
 * Tests how the regex calls report trouble. A bad expression becomes an Error in an optional slot,
 * with ICU's code and position details and never an exception. Bad ranges, captures or missing
 * arguments raise a RegexException whose reason names the calling method in Objective-C form.
 * Catastrophic backtracking ends in an ICU time-out exception once a lowered match time limit is
 * spent. Argument cases run from a table through a parameterized suite, and g_subject is shared so
 * the in-place case can be checked for leaving it unchanged.
 */
#include <gtest/gtest.h>
#include <unicode/uregex.h>

#include <functional>

#include "regex/mutable_string_regex_additions.h"
#include "regex/regex_cache.h"
#include "regex/regex_operations.h"
#include "regex/string_regex_additions.h"

namespace pv {
namespace {

TEST(RegexCompileError, CarriesLineOffsetContextsAndTheFailureReason) {
    std::optional<Error> error;
    // captureCount returns -1 when the expression does not compile.
    EXPECT_EQ(captureCount("价格(\\d+", 0, &error), -1);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, PVRICURegexErrorDomain);
    EXPECT_EQ(error->code, U_REGEX_MISMATCHED_PAREN);
    const Dictionary& info = error->userInfo;
    EXPECT_EQ(info[kLocalizedDescriptionKey].string(), "There was an error compiling the regular expression.");
    EXPECT_EQ(info[PVRICURegexRegexErrorKey].string(), "价格(\\d+");
    EXPECT_EQ(info[PVRICURegexRegexOptionsErrorKey].toInt64(), 0);
    EXPECT_EQ(info[PVRICURegexErrorCodeErrorKey].toInt64(), U_REGEX_MISMATCHED_PAREN);
    EXPECT_EQ(info[PVRICURegexErrorNameErrorKey].string(), "U_REGEX_MISMATCHED_PAREN");
    EXPECT_EQ(info[PVRICURegexLineErrorKey].toInt64(), 1);
    // 价格(\d+ is six UTF-16 units and the missing parenthesis is detected at its end, so the
    // pre-context is the whole text and the post-context is empty.
    EXPECT_EQ(info[PVRICURegexOffsetErrorKey].toInt64(), 6);  // UTF-16 units
    EXPECT_EQ(info[PVRICURegexPreContextErrorKey].string(), "价格(\\d+");
    EXPECT_EQ(info[PVRICURegexPostContextErrorKey].string(), "");
    // The failure reason places <<HERE>> at the offset, which is also reported as the column.
    EXPECT_EQ(info[kLocalizedFailureReasonKey].string(),
              "The error U_REGEX_MISMATCHED_PAREN occurred at line 1, column 6: 价格(\\d+<<HERE>>");
}

TEST(RegexCompileError, IsReportedByEveryOperationWithoutRaising) {
    const std::string bad = "a[";
    std::string mutableSubject = "abc";
    // Each lambda returns true when its operation gave that operation's failure value (false,
    // empty, kNotFoundRange or -1).
    const std::vector<std::pair<const char*, std::function<bool(RegexErrorSlot)>>> operations = {
        {"isMatched", [&](RegexErrorSlot e) { return !isMatchedByRegex("abc", bad, 0, kWholeStringRange, e); }},
        {"range", [&](RegexErrorSlot e) { return rangeOfRegex("abc", bad, 0, kWholeStringRange, 0, e) == kNotFoundRange; }},
        {"string", [&](RegexErrorSlot e) { return !stringByMatching("abc", bad, 0, kWholeStringRange, 0, e); }},
        {"split", [&](RegexErrorSlot e) { return !componentsSeparatedByRegex("abc", bad, 0, kWholeStringRange, e); }},
        {"matched", [&](RegexErrorSlot e) { return !componentsMatchedByRegex("abc", bad, 0, kWholeStringRange, 0, e); }},
        {"captures", [&](RegexErrorSlot e) { return !captureComponentsMatchedByRegex("abc", bad, 0, kWholeStringRange, e); }},
        {"allCaptures", [&](RegexErrorSlot e) { return !arrayOfCaptureComponentsMatchedByRegex("abc", bad, 0, kWholeStringRange, e); }},
        {"dictionary", [&](RegexErrorSlot e) { return !dictionaryByMatchingRegex("abc", bad, 0, kWholeStringRange, e, {{"k", 0}}); }},
        {"dictionaries", [&](RegexErrorSlot e) { return !arrayOfDictionariesByMatchingRegex("abc", bad, 0, kWholeStringRange, e, {{"k", 0}}); }},
        {"replace", [&](RegexErrorSlot e) { return !stringByReplacingOccurrencesOfRegex("abc", bad, "x", 0, kWholeStringRange, e); }},
        {"replaceInPlace", [&](RegexErrorSlot e) { return replaceOccurrencesOfRegex(mutableSubject, bad, "x", 0, kWholeStringRange, e) == -1; }},
        {"valid", [&](RegexErrorSlot e) { return !isRegexValid(bad, 0, e); }},
    };
    // Each operation runs twice: once with an error slot, which must come back filled, and once
    // with no slot, which must still not throw.
    for (const auto& [name, operation] : operations) {
        std::optional<Error> error;
        EXPECT_TRUE(operation(&error)) << name;
        ASSERT_TRUE(error) << name;
        EXPECT_EQ(error->code, U_REGEX_MISSING_CLOSE_BRACKET) << name;
        EXPECT_TRUE(operation(nullptr)) << name;  // no error slot: still no exception
    }
    EXPECT_EQ(mutableSubject, "abc");
    // An expression that fails to compile is not left in the cache.
    EXPECT_EQ(pvr_cachedRegexEntryIndex(bad, 0), -1);
}

// For an empty expression ICU reports U_ILLEGAL_ARGUMENT_ERROR with no position, so the reason
// names only the status and there is no line entry.
TEST(RegexCompileError, ErrorOfAnEmptyExpressionNamesTheStatusOnly) {
    std::optional<Error> error;
    EXPECT_FALSE(isRegexValid("", 0, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->userInfo[kLocalizedFailureReasonKey].string(), "The error U_ILLEGAL_ARGUMENT_ERROR occurred.");
    EXPECT_FALSE(error->userInfo.contains(PVRICURegexLineErrorKey));
}

// One expected throw: the case name also becomes the test name, and exceptionName and reason must
// match the raised exception.
struct ExceptionCase {
    const char* name;
    std::function<void()> operation;
    const char* exceptionName;
    const char* reason;
};

// Global so that a captureless lambda in the table can change it in place; every case then checks
// it is still "abc".
std::string g_subject = "abc";

// Ranges count UTF-16 units and must end within the subject: {2,10} and {1,3} pass 3, location 4
// lies past the end, 😀 has only two units, and {3,1} ends at 4. The range is checked even for "(",
// which cannot compile. A capture must lie between 0 and the group count. A "$3" template
// referring to a group the expression lacks surfaces as an ICU exception instead.
const ExceptionCase kExceptionCases[] = {
    {"rangePastTheEnd", [] { rangeOfRegex("abc", "b", 0, {2, 10}, 0, nullptr); }, NSRangeException,
     "*** -[NSString rangeOfRegex:options:inRange:capture:error:]: Range or index out of bounds."},
    {"locationPastTheEnd", [] { componentsSeparatedByRegex("abc", ",", {4, 0}); }, NSRangeException,
     "*** -[NSString componentsSeparatedByRegex:range:]: Range or index out of bounds."},
    {"rangeCountsUtf16Units", [] { isMatchedByRegex("😀", "a", {0, 3}); }, NSRangeException,
     "*** -[NSString isMatchedByRegex:inRange:]: Range or index out of bounds."},
    {"rangeOfInvalidExpressionStillChecked", [] { stringByMatching("abc", "(", {1, 5}); }, NSRangeException,
     "*** -[NSString stringByMatching:inRange:]: Range or index out of bounds."},
    {"captureAboveCount", [] { rangeOfRegex("ab", "(a)(b)", 3); }, NSInvalidArgumentException,
     "*** -[NSString rangeOfRegex:capture:]: The capture argument is not valid."},
    {"negativeCapture", [] { componentsMatchedByRegex("ab", "(a)", -1); }, NSInvalidArgumentException,
     "*** -[NSString componentsMatchedByRegex:capture:]: The capture argument is not valid."},
    {"dictionaryCapture", [] { dictionaryByMatchingRegex("ab", "(a)(b)", {{"a", 1}, {"b", 5}}); },
     NSInvalidArgumentException,
     "*** -[NSString dictionaryByMatchingRegex:withKeysAndCaptures:]: The capture argument 5 (capture 2 of 2) for "
     "key 'b' is not valid."},
    {"missingKeys", [] { const int c[] = {1}; dictionaryByMatchingRegex("ab", "(a)", 0, kWholeStringRange, nullptr, nullptr, c, 1); },
     NSInvalidArgumentException,
     "*** -[NSString dictionaryByMatchingRegex:options:range:error:withKeys:forCaptures:count:]: The keys argument is NULL."},
    {"missingCaptures", [] { const std::string k[] = {"k"}; arrayOfDictionariesByMatchingRegex("ab", "(a)", 0, kWholeStringRange, nullptr, k, nullptr, 1); },
     NSInvalidArgumentException,
     "*** -[NSString arrayOfDictionariesByMatchingRegex:options:range:error:withKeys:forCaptures:count:]: The captures "
     "argument is NULL."},
    {"templateNamesMissingGroup", [] { stringByReplacingOccurrencesOfRegex("ab", "(a)", "$3"); }, PVRICURegexException,
     "*** -[NSString stringByReplacingOccurrencesOfRegex:withString:]: ICU regular expression error #8, "
     "U_INDEX_OUTOFBOUNDS_ERROR."},
    {"inPlaceRange", [] { replaceOccurrencesOfRegex(g_subject, "b", "x", 0, {1, 3}, nullptr); }, NSRangeException,
     "*** -[NSMutableString replaceOccurrencesOfRegex:withString:options:range:error:]: Range or index out of bounds."},
    {"enumerationRange", [] { enumerateStringsSeparatedByRegex("abc", ",", 0, {3, 1}, nullptr, 0, [](long, const std::string*, const NSRange*, bool*) {}); },
     NSRangeException,
     "*** -[NSString enumerateStringsSeparatedByRegex:options:inRange:error:enumerationOptions:usingBlock:]: Range or "
     "index out of bounds."},
};

class RegexArgumentException : public testing::TestWithParam<ExceptionCase> {};

TEST_P(RegexArgumentException, NamesTheMethodInTheReason) {
    const ExceptionCase& c = GetParam();
    // The exception's what() must give the same text as reason().
    try {
        c.operation();
        FAIL() << "no exception";
    } catch (const RegexException& e) {
        EXPECT_EQ(e.name(), c.exceptionName);
        EXPECT_EQ(e.reason(), c.reason);
        EXPECT_STREQ(e.what(), c.reason);
    }
    EXPECT_EQ(g_subject, "abc");
}

// Each instance takes its case name as its test name, so the names must be unique and usable as
// identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, RegexArgumentException, testing::ValuesIn(kExceptionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// With two groups, capture 2 is the last valid index; in "ab" it is the "b" at {1,1}.
TEST(RegexArgumentException, CaptureEqualToTheCountIsValid) {
    EXPECT_EQ(rangeOfRegex("ab", "(a)(b)", 2), NSMakeRange(1, 1));
    EXPECT_EQ(componentsMatchedByRegex("ab", "(a)(b)", 2), (std::vector<std::string>{"b"}));
}

TEST(RegexArgumentException, MissingArgumentsAreNamedForClassAndInstanceMethods) {
    // The third field selects the prefix of the method name in the reason: "+[" for true, "-[" for
    // false.
    const PVRCaller classMethod{"NSString", "captureCountForRegex:", true};
    const PVRCaller instanceMethod{"NSString", "rangeOfRegex:", false};
    try {
        pvr_isRegexValid(classMethod, nullptr, 0, nullptr, nullptr);
        FAIL();
    } catch (const RegexException& e) {
        EXPECT_EQ(e.name(), NSInvalidArgumentException);
        EXPECT_EQ(e.reason(), "*** +[NSString captureCountForRegex:]: The regular expression argument is NULL.");
    }
    NSRange range = kWholeStringRange;
    const std::string regex = "a";
    // The arguments deliberately leave out the string to match. This surfaces as an internal
    // inconsistency, not as an invalid argument.
    PVRRegexOpArgs args;
    args.caller = instanceMethod;
    args.op = PVRFirstMatchRangeOp;
    args.regex = &regex;
    args.range = &range;
    try {
        pvr_performRegexOp(args);
        FAIL();
    } catch (const RegexException& e) {
        EXPECT_EQ(e.name(), NSInternalInconsistencyException);
        EXPECT_EQ(e.reason(), "*** -[NSString rangeOfRegex:]: The match string argument is NULL.");
    }
    // A caller with no fields set still formats, using placeholders for the class and the method.
    EXPECT_EQ(pvr_stringFromClassAndMethod(PVRCaller{}, "m"), "*** -[<NULL> :NULL:]: m");
    EXPECT_EQ(pvr_makeNSError(PVRErrorDetails{}, nullptr).userInfo[PVRICURegexRegexErrorKey].string(), "<NULL regex>");
}

// Expressions that backtrack catastrophically end with an ICU error once the
// match time limit is spent, instead of hanging the caller.
class CatastrophicBacktracking : public testing::Test {
protected:
    // The limit is lowered so that every operation times out quickly; TearDown restores the
    // default so later tests keep it.
    void SetUp() override { pvr_setMatchTimeLimit(200); }
    void TearDown() override { pvr_setMatchTimeLimit(kPVRDefaultMatchTimeLimit); }

    const std::string regex = "(a+)+$";
    // The nested quantifiers in (a+)+$ try every way of splitting the forty "a"s, because the
    // final "b" keeps $ from ever matching.
    const std::string subject = std::string(40, 'a') + "b";
};

TEST_F(CatastrophicBacktracking, EndsWithTheIcuExceptionInEveryKindOfOperation) {
    std::string mutableSubject = subject;
    const std::vector<std::pair<const char*, std::function<void()>>> operations = {
        {"isMatched", [&] { isMatchedByRegex(subject, regex); }},
        {"matched", [&] { componentsMatchedByRegex(subject, regex); }},
        {"split", [&] { componentsSeparatedByRegex(subject, regex); }},
        {"replace", [&] { stringByReplacingOccurrencesOfRegex(subject, regex, "x"); }},
        {"replaceInPlace", [&] { replaceOccurrencesOfRegex(mutableSubject, regex, "x"); }},
        {"enumerate", [&] { enumerateStringsMatchedByRegex(subject, regex, [](long, const std::string*, const NSRange*, bool*) {}); }},
        {"replaceWithBlock", [&] {
             replaceOccurrencesOfRegex(mutableSubject, regex, [](long, const std::string*, const NSRange*, bool*) {
                 return std::optional<std::string>("x");
             });
         }},
    };
    // Every kind of operation must end with PVRICURegexException, giving U_REGEX_TIME_OUT in both
    // its reason and its code, and carrying the expression.
    for (const auto& [name, operation] : operations) {
        try {
            operation();
            ADD_FAILURE() << name << ": no exception";
        } catch (const RegexException& e) {
            EXPECT_EQ(e.name(), PVRICURegexException) << name;
            EXPECT_NE(e.reason().find("U_REGEX_TIME_OUT"), std::string::npos) << name << ": " << e.reason();
            EXPECT_EQ(e.userInfo()[PVRICURegexErrorCodeErrorKey].toInt64(), U_REGEX_TIME_OUT) << name;
            EXPECT_EQ(e.userInfo()[PVRICURegexRegexErrorKey].string(), regex) << name;
        }
    }
    // Neither in-place replacement changed the subject before it threw.
    EXPECT_EQ(mutableSubject, subject);
    // The same expression still answers promptly on harmless subjects.
    EXPECT_EQ(rangeOfRegex("aaa", regex), NSMakeRange(0, 3));
}

// Outside this fixture the time limit is the default, and that default is positive.
TEST(MatchTimeLimit, IsOnByDefault) {
    EXPECT_GT(kPVRDefaultMatchTimeLimit, 0);
    EXPECT_EQ(pvr_matchTimeLimit(), kPVRDefaultMatchTimeLimit);
}

}  // namespace
}  // namespace pv
