// Regular-expression methods of strings: matching, capture extraction,
// splitting, replacement and enumeration over ICU, with a shared cache of
// compiled expressions. Safe from any thread.
//
// Positions and lengths count UTF-16 units, as ICU does; the subject is
// UTF-8. Forms that leave arguments out use options 0, the whole subject
// ({0, NSUIntegerMax}), capture 0 and no error. An expression that does not
// compile gives "not found" (false, kNotFoundRange, nullopt, -1) and, when an
// error slot is given, the compile error in domain PVRICURegexErrorDomain.
// Bad arguments (a range outside the subject, a capture the expression does
// not have) raise RegexException with the platform's exception names; ICU
// failing during an operation (a match that exceeds the match time limit)
// raises RegexException named PVRICURegexException.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/value.h"
#include "regex/ns_range.h"
#include "regex/regex_errors.h"
#include "regex/regex_exception.h"
#include "regex/regex_types.h"

namespace pv {

using RegexErrorSlot = std::optional<Error>*;

// Capture groups of an expression; -1 when it does not compile.
long captureCountForRegex(const std::string& regex);
long captureCountForRegex(const std::string& regex, RegexOptions options, RegexErrorSlot error);
// The same with the expression as receiver.
long captureCount(const std::string& regex);
long captureCount(const std::string& regex, RegexOptions options, RegexErrorSlot error);
bool isRegexValid(const std::string& regex);
bool isRegexValid(const std::string& regex, RegexOptions options, RegexErrorSlot error);

bool isMatchedByRegex(const std::string& subject, const std::string& regex);
bool isMatchedByRegex(const std::string& subject, const std::string& regex, NSRange inRange);
bool isMatchedByRegex(const std::string& subject, const std::string& regex, RegexOptions options, NSRange inRange,
                      RegexErrorSlot error);

// The range of the chosen capture group of the first match.
NSRange rangeOfRegex(const std::string& subject, const std::string& regex);
NSRange rangeOfRegex(const std::string& subject, const std::string& regex, long capture);
NSRange rangeOfRegex(const std::string& subject, const std::string& regex, NSRange inRange);
NSRange rangeOfRegex(const std::string& subject, const std::string& regex, RegexOptions options, NSRange inRange,
                     long capture, RegexErrorSlot error);

// The text of that range; nullopt when nothing matched.
std::optional<std::string> stringByMatching(const std::string& subject, const std::string& regex);
std::optional<std::string> stringByMatching(const std::string& subject, const std::string& regex, long capture);
std::optional<std::string> stringByMatching(const std::string& subject, const std::string& regex, NSRange inRange);
std::optional<std::string> stringByMatching(const std::string& subject, const std::string& regex,
                                            RegexOptions options, NSRange inRange, long capture, RegexErrorSlot error);

// The pieces between matches, each followed by the match's capture strings.
// Trailing empty pieces are dropped; an empty range gives no pieces.
using RegexStrings = std::optional<std::vector<std::string>>;
RegexStrings componentsSeparatedByRegex(const std::string& subject, const std::string& regex);
RegexStrings componentsSeparatedByRegex(const std::string& subject, const std::string& regex, NSRange range);
RegexStrings componentsSeparatedByRegex(const std::string& subject, const std::string& regex, RegexOptions options,
                                        NSRange range, RegexErrorSlot error);

// The chosen capture group's text of every match ("" where it did not take part).
RegexStrings componentsMatchedByRegex(const std::string& subject, const std::string& regex);
RegexStrings componentsMatchedByRegex(const std::string& subject, const std::string& regex, long capture);
RegexStrings componentsMatchedByRegex(const std::string& subject, const std::string& regex, NSRange range);
RegexStrings componentsMatchedByRegex(const std::string& subject, const std::string& regex, RegexOptions options,
                                      NSRange range, long capture, RegexErrorSlot error);

// [match, group 1, ..., group n] of the first match; empty when none.
RegexStrings captureComponentsMatchedByRegex(const std::string& subject, const std::string& regex);
RegexStrings captureComponentsMatchedByRegex(const std::string& subject, const std::string& regex, NSRange range);
RegexStrings captureComponentsMatchedByRegex(const std::string& subject, const std::string& regex,
                                             RegexOptions options, NSRange range, RegexErrorSlot error);

// One such array per match.
using RegexStringArrays = std::optional<std::vector<std::vector<std::string>>>;
RegexStringArrays arrayOfCaptureComponentsMatchedByRegex(const std::string& subject, const std::string& regex);
RegexStringArrays arrayOfCaptureComponentsMatchedByRegex(const std::string& subject, const std::string& regex,
                                                         NSRange range);
RegexStringArrays arrayOfCaptureComponentsMatchedByRegex(const std::string& subject, const std::string& regex,
                                                         RegexOptions options, NSRange range, RegexErrorSlot error);

// Key -> capture text of the first match; a group that did not take part
// leaves its key out. The list forms use at most 62 pairs.
std::optional<Dictionary> dictionaryByMatchingRegex(const std::string& subject, const std::string& regex,
                                                    const std::vector<RegexKeyCapture>& withKeysAndCaptures);
std::optional<Dictionary> dictionaryByMatchingRegex(const std::string& subject, const std::string& regex,
                                                    NSRange range,
                                                    const std::vector<RegexKeyCapture>& withKeysAndCaptures);
std::optional<Dictionary> dictionaryByMatchingRegex(const std::string& subject, const std::string& regex,
                                                    RegexOptions options, NSRange range, RegexErrorSlot error,
                                                    const std::vector<RegexKeyCapture>& withKeysAndCaptures);
std::optional<Dictionary> dictionaryByMatchingRegex(const std::string& subject, const std::string& regex,
                                                    RegexOptions options, NSRange range, RegexErrorSlot error,
                                                    const std::string* withKeys, const int* forCaptures,
                                                    unsigned count);

// One such dictionary per match.
using RegexDictionaries = std::optional<std::vector<Dictionary>>;
RegexDictionaries arrayOfDictionariesByMatchingRegex(const std::string& subject, const std::string& regex,
                                                     const std::vector<RegexKeyCapture>& withKeysAndCaptures);
RegexDictionaries arrayOfDictionariesByMatchingRegex(const std::string& subject, const std::string& regex,
                                                     NSRange range,
                                                     const std::vector<RegexKeyCapture>& withKeysAndCaptures);
RegexDictionaries arrayOfDictionariesByMatchingRegex(const std::string& subject, const std::string& regex,
                                                     RegexOptions options, NSRange range, RegexErrorSlot error,
                                                     const std::vector<RegexKeyCapture>& withKeysAndCaptures);
RegexDictionaries arrayOfDictionariesByMatchingRegex(const std::string& subject, const std::string& regex,
                                                     RegexOptions options, NSRange range, RegexErrorSlot error,
                                                     const std::string* withKeys, const int* forCaptures,
                                                     unsigned count);

// The range's text with every match replaced by the template ("$n" is group
// n, a backslash escapes the next character).
std::optional<std::string> stringByReplacingOccurrencesOfRegex(const std::string& subject, const std::string& regex,
                                                               const std::string& withString);
std::optional<std::string> stringByReplacingOccurrencesOfRegex(const std::string& subject, const std::string& regex,
                                                               const std::string& withString, NSRange range);
std::optional<std::string> stringByReplacingOccurrencesOfRegex(const std::string& subject, const std::string& regex,
                                                               const std::string& withString, RegexOptions options,
                                                               NSRange range, RegexErrorSlot error);

// Calls the block for every match with its capture groups; true when the
// enumeration completed (also when the block stopped it).
bool enumerateStringsMatchedByRegex(const std::string& subject, const std::string& regex,
                                    const RegexMatchBlock& usingBlock);
bool enumerateStringsMatchedByRegex(const std::string& subject, const std::string& regex, RegexOptions options,
                                    NSRange inRange, RegexErrorSlot error,
                                    RegexEnumerationOptions enumerationOptions, const RegexMatchBlock& usingBlock);

// Calls the block for every piece of a split with the captures of the match
// that ends it; the trailing piece comes alone.
bool enumerateStringsSeparatedByRegex(const std::string& subject, const std::string& regex,
                                      const RegexMatchBlock& usingBlock);
bool enumerateStringsSeparatedByRegex(const std::string& subject, const std::string& regex, RegexOptions options,
                                      NSRange inRange, RegexErrorSlot error,
                                      RegexEnumerationOptions enumerationOptions, const RegexMatchBlock& usingBlock);

// The range's text with every match replaced by what the block returns.
std::optional<std::string> stringByReplacingOccurrencesOfRegex(const std::string& subject, const std::string& regex,
                                                               const RegexReplaceBlock& usingBlock);
std::optional<std::string> stringByReplacingOccurrencesOfRegex(const std::string& subject, const std::string& regex,
                                                               RegexOptions options, NSRange inRange,
                                                               RegexErrorSlot error,
                                                               RegexEnumerationOptions enumerationOptions,
                                                               const RegexReplaceBlock& usingBlock);

// Empties the shared cache of compiled expressions and subject copies.
void clearStringCache();
// Lets go of what the cache holds for this subject (call after changing it).
void flushCachedRegexData(const std::string& subject);

}  // namespace pv
