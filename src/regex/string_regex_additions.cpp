/*
 * Implements the string regular-expression functions as thin forwarders. Each public overload
 * passes its own selector string plus its arguments, with fixed values where the short forms leave
 * them out, to a few private helpers. The helpers pack everything into the operation layer's
 * argument structs (PVRFirstMatchArgs, PVRRegexOpArgs, PVREnumerationArgs). They then call
 * pvr_isRegexValid, pvr_performFirstMatchOp, pvr_performRegexOp, pvr_performDictionaryVarArgsOp or
 * pvr_performEnumerationUsingBlock. A PVRRegexResult variant is narrowed by take to the one type
 * each function returns. No state is kept here; the last two functions forward to the cache layer.
 */
#include "regex/string_regex_additions.h"

#include "regex/block_enumeration.h"
#include "regex/regex_cache.h"
#include "regex/regex_operations.h"

namespace pv {
namespace {

// Every PVRCaller names this class. Each overload below passes a different selector string
// spelling its full argument list, so no two overloads share one.
constexpr const char* kStringClass = "NSString";

// The third field is the class-level flag: instanceCaller clears it and classCaller sets it. Only
// the captureCountForRegex overloads use classCaller.
PVRCaller instanceCaller(const char* selector) { return PVRCaller{kStringClass, selector, false}; }
PVRCaller classCaller(const char* selector) { return PVRCaller{kStringClass, selector, true}; }

// Asks for the capture count through a count slot and ignores pvr_isRegexValid's boolean result.
// count starts at -1 and is returned unchanged whenever the call stores nothing into it.
long validity(const PVRCaller& caller, const std::string& regex, RegexOptions options, RegexErrorSlot error) {
    long count = -1;
    pvr_isRegexValid(caller, &regex, options, &count, error);
    return count;
}

// Shared by isMatchedByRegex, rangeOfRegex and stringByMatching. It returns the range
// pvr_performFirstMatchOp writes into found. When text is not null it also receives the matched
// string; callers that only need the range pass nullptr.
NSRange firstMatch(const char* selector, const std::string& subject, const std::string& regex, RegexOptions options,
                   NSRange range, long capture, RegexErrorSlot error, std::optional<std::string>* text) {
    // Starting at kNotFoundRange means a call that writes nothing reads as no match. Callers test
    // only .location against NSNotFound.
    NSRange found = kNotFoundRange;
    // C++20 designated initializers must follow PVRFirstMatchArgs's member order, and unnamed
    // members take their default initialization. regex, subject and range point at this function's
    // parameters (range is a local copy), so the struct is good only for the call below.
    const PVRFirstMatchArgs a{.caller = instanceCaller(selector),
                              .regex = &regex,
                              .options = options,
                              .capture = capture,
                              .subject = &subject,
                              .range = &range,
                              .error = error,
                              .matchRange = &found,
                              .matchedString = text};
    pvr_performFirstMatchOp(a);
    return found;
}

// Narrows a PVRRegexResult to one alternative. A held T is moved out; any other alternative yields
// nullopt. get_if needs the exact type, so the op and T must agree. For example, a result holding
// std::vector<std::vector<std::string>> taken as std::vector<std::string> gives nullopt.
template <typename T>
std::optional<T> take(PVRRegexResult&& result) {
    if (T* value = std::get_if<T>(&result)) return std::move(*value);
    return std::nullopt;
}

// Builds PVRRegexOpArgs for the split, matched-strings and capture-array operations, with op
// choosing which. Split and capture-array callers always pass capture 0. Only
// componentsMatchedByRegex forwards a chosen group.
PVRRegexResult arrayOp(const char* selector, std::uint32_t op, const std::string& subject, const std::string& regex,
                       RegexOptions options, NSRange range, long capture, RegexErrorSlot error) {
    PVRRegexOpArgs a;
    a.caller = instanceCaller(selector);
    a.op = op;
    a.regex = &regex;
    a.options = options;
    a.capture = capture;
    a.subject = &subject;
    a.range = &range;
    a.error = error;
    return pvr_performRegexOp(a);
}

// Vector form of the capture-dictionary call. The key/capture pairs go beside the args to
// pvr_performDictionaryVarArgsOp rather than inside the struct. capture is not set, because each
// pair names its own group.
PVRRegexResult dictionaryOp(const char* selector, std::uint32_t op, const std::string& subject,
                            const std::string& regex, RegexOptions options, NSRange range, RegexErrorSlot error,
                            const std::vector<RegexKeyCapture>& keysAndCaptures) {
    PVRRegexOpArgs a;
    a.caller = instanceCaller(selector);
    a.op = op;
    a.regex = &regex;
    a.options = options;
    a.subject = &subject;
    a.range = &range;
    a.error = error;
    return pvr_performDictionaryVarArgsOp(a, keysAndCaptures);
}

// Parallel-array form of the same call. keys and captures, with count entries each, are stored in
// the args and sent through pvr_performRegexOp. Both arrays must hold count entries and stay alive
// during the call.
PVRRegexResult dictionaryOp(const char* selector, std::uint32_t op, const std::string& subject,
                            const std::string& regex, RegexOptions options, NSRange range, RegexErrorSlot error,
                            const std::string* keys, const int* captures, unsigned count) {
    PVRRegexOpArgs a;
    a.caller = instanceCaller(selector);
    a.op = op;
    a.regex = &regex;
    a.options = options;
    a.subject = &subject;
    a.range = &range;
    a.error = error;
    a.keyCount = count;
    a.keys = keys;
    a.captures = captures;
    return pvr_performRegexOp(a);
}

// Template replacement always uses PVRReplaceAllOp.
std::optional<std::string> replaceOp(const char* selector, const std::string& subject, const std::string& regex,
                                     const std::string& replacement, RegexOptions options, NSRange range,
                                     RegexErrorSlot error) {
    // Gives the operation somewhere to store the number of replacements. The count is then
    // dropped; only the string comes back, or nullopt when the result holds no std::string.
    long replaced = 0;
    PVRRegexOpArgs a;
    a.caller = instanceCaller(selector);
    a.op = PVRReplaceAllOp;
    a.regex = &regex;
    a.options = options;
    a.subject = &subject;
    a.range = &range;
    a.replacement = &replacement;
    a.error = error;
    a.replacedCount = &replaced;
    return take<std::string>(pvr_performRegexOp(a));
}

// Runs a match or split enumeration, with op PVRCapturesArrayOp or PVRSplitOp coming from the
// public functions. blockOp PVRBlockEnumerationMatchOp selects the matchBlock path.
bool enumerate(const char* selector, std::uint32_t op, const std::string& subject, const std::string& regex,
               RegexOptions options, NSRange range, RegexErrorSlot error, RegexEnumerationOptions enumerationOptions,
               const RegexMatchBlock& block) {
    // Returned as the function's result. Starting false means an enumeration that never stores
    // into the slot reports false.
    bool completed = false;
    PVREnumerationArgs a;
    a.caller = instanceCaller(selector);
    a.op = op;
    a.regex = &regex;
    a.options = options;
    a.subject = &subject;
    // PVREnumerationArgs takes the range by value, unlike PVRFirstMatchArgs and PVRRegexOpArgs,
    // which point at it.
    a.range = range;
    a.blockOp = PVRBlockEnumerationMatchOp;
    a.enumerationOptions = enumerationOptions;
    a.completed = &completed;
    a.error = error;
    // Holds the address of the caller's std::function, which lives for the whole call since it is
    // a const reference parameter.
    a.matchBlock = &block;
    pvr_performEnumerationUsingBlock(a);
    return completed;
}

// Block-driven replacement. It enumerates matches as PVRCapturesArrayOp, but
// PVRBlockEnumerationReplaceOp routes them to replaceBlock instead of matchBlock. No completed
// slot is given, so a block that stops early is not reported separately.
std::optional<std::string> replaceWithBlock(const char* selector, const std::string& subject,
                                            const std::string& regex, RegexOptions options, NSRange range,
                                            RegexErrorSlot error, RegexEnumerationOptions enumerationOptions,
                                            const RegexReplaceBlock& block) {
    PVREnumerationArgs a;
    a.caller = instanceCaller(selector);
    a.op = PVRCapturesArrayOp;
    a.regex = &regex;
    a.options = options;
    a.subject = &subject;
    a.range = range;
    a.blockOp = PVRBlockEnumerationReplaceOp;
    a.enumerationOptions = enumerationOptions;
    a.error = error;
    a.replaceBlock = &block;
    // The replaced string is exactly what pvr_performEnumerationUsingBlock returns; nothing is
    // narrowed here.
    return pvr_performEnumerationUsingBlock(a);
}

}  // namespace

// Class-level forms. Both read the count slot through validity; the short form passes options 0
// and no error slot.
long captureCountForRegex(const std::string& regex) {
    return validity(classCaller("captureCountForRegex:"), regex, 0, nullptr);
}
long captureCountForRegex(const std::string& regex, RegexOptions options, RegexErrorSlot error) {
    return validity(classCaller("captureCountForRegex:options:error:"), regex, options, error);
}
// Same count as captureCountForRegex. The only difference is an instance caller record, with its
// own selector.
long captureCount(const std::string& regex) { return validity(instanceCaller("captureCount"), regex, 0, nullptr); }
long captureCount(const std::string& regex, RegexOptions options, RegexErrorSlot error) {
    return validity(instanceCaller("captureCountWithOptions:error:"), regex, options, error);
}
// Validity only: the count slot is nullptr, so the result is pvr_isRegexValid's boolean alone.
bool isRegexValid(const std::string& regex) {
    return pvr_isRegexValid(instanceCaller("isRegexValid"), &regex, 0, nullptr, nullptr);
}
// The options and error slot are forwarded, so a compile error can be reported into error while
// false is returned.
bool isRegexValid(const std::string& regex, RegexOptions options, RegexErrorSlot error) {
    return pvr_isRegexValid(instanceCaller("isRegexValidWithOptions:error:"), &regex, options, nullptr, error);
}

// Only presence matters, so capture is 0 and no text slot is passed. A first match at {3, 2} has
// location 3, which is not NSNotFound, so the result is true.
bool isMatchedByRegex(const std::string& subject, const std::string& regex) {
    return firstMatch("isMatchedByRegex:", subject, regex, 0, kWholeStringRange, 0, nullptr, nullptr).location != NSNotFound;
}
bool isMatchedByRegex(const std::string& subject, const std::string& regex, NSRange inRange) {
    return firstMatch("isMatchedByRegex:inRange:", subject, regex, 0, inRange, 0, nullptr, nullptr).location != NSNotFound;
}
bool isMatchedByRegex(const std::string& subject, const std::string& regex, RegexOptions options, NSRange inRange,
                      RegexErrorSlot error) {
    return firstMatch("isMatchedByRegex:options:inRange:error:", subject, regex, options, inRange, 0, error, nullptr)
               .location != NSNotFound;
}

// Returns firstMatch's range unchanged. The four forms differ only in the options, range, capture
// and error slot they pass.
NSRange rangeOfRegex(const std::string& subject, const std::string& regex) {
    return firstMatch("rangeOfRegex:", subject, regex, 0, kWholeStringRange, 0, nullptr, nullptr);
}
NSRange rangeOfRegex(const std::string& subject, const std::string& regex, long capture) {
    return firstMatch("rangeOfRegex:capture:", subject, regex, 0, kWholeStringRange, capture, nullptr, nullptr);
}
NSRange rangeOfRegex(const std::string& subject, const std::string& regex, NSRange inRange) {
    return firstMatch("rangeOfRegex:inRange:", subject, regex, 0, inRange, 0, nullptr, nullptr);
}
NSRange rangeOfRegex(const std::string& subject, const std::string& regex, RegexOptions options, NSRange inRange,
                     long capture, RegexErrorSlot error) {
    return firstMatch("rangeOfRegex:options:inRange:capture:error:", subject, regex, options, inRange, capture, error,
                      nullptr);
}

// text starts as nullopt and is filled through firstMatch's matchedString pointer. The returned
// range is discarded.
std::optional<std::string> stringByMatching(const std::string& subject, const std::string& regex) {
    std::optional<std::string> text;
    firstMatch("stringByMatching:", subject, regex, 0, kWholeStringRange, 0, nullptr, &text);
    return text;
}
std::optional<std::string> stringByMatching(const std::string& subject, const std::string& regex, long capture) {
    std::optional<std::string> text;
    firstMatch("stringByMatching:capture:", subject, regex, 0, kWholeStringRange, capture, nullptr, &text);
    return text;
}
std::optional<std::string> stringByMatching(const std::string& subject, const std::string& regex, NSRange inRange) {
    std::optional<std::string> text;
    firstMatch("stringByMatching:inRange:", subject, regex, 0, inRange, 0, nullptr, &text);
    return text;
}
std::optional<std::string> stringByMatching(const std::string& subject, const std::string& regex,
                                            RegexOptions options, NSRange inRange, long capture, RegexErrorSlot error) {
    std::optional<std::string> text;
    firstMatch("stringByMatching:options:inRange:capture:error:", subject, regex, options, inRange, capture, error,
               &text);
    return text;
}

// take expects std::vector<std::string>, so a value comes back only when PVRSplitOp produces that
// alternative.
RegexStrings componentsSeparatedByRegex(const std::string& subject, const std::string& regex) {
    return take<std::vector<std::string>>(
        arrayOp("componentsSeparatedByRegex:", PVRSplitOp, subject, regex, 0, kWholeStringRange, 0, nullptr));
}
RegexStrings componentsSeparatedByRegex(const std::string& subject, const std::string& regex, NSRange range) {
    return take<std::vector<std::string>>(
        arrayOp("componentsSeparatedByRegex:range:", PVRSplitOp, subject, regex, 0, range, 0, nullptr));
}
RegexStrings componentsSeparatedByRegex(const std::string& subject, const std::string& regex, RegexOptions options,
                                        NSRange range, RegexErrorSlot error) {
    return take<std::vector<std::string>>(arrayOp("componentsSeparatedByRegex:options:range:error:", PVRSplitOp,
                                                  subject, regex, options, range, 0, error));
}

// Forms without a capture argument ask for group 0, the whole match; the capture forms forward the
// chosen group.
RegexStrings componentsMatchedByRegex(const std::string& subject, const std::string& regex) {
    return take<std::vector<std::string>>(arrayOp("componentsMatchedByRegex:", PVRMatchedStringsOp, subject, regex, 0,
                                                  kWholeStringRange, 0, nullptr));
}
RegexStrings componentsMatchedByRegex(const std::string& subject, const std::string& regex, long capture) {
    return take<std::vector<std::string>>(arrayOp("componentsMatchedByRegex:capture:", PVRMatchedStringsOp, subject,
                                                  regex, 0, kWholeStringRange, capture, nullptr));
}
RegexStrings componentsMatchedByRegex(const std::string& subject, const std::string& regex, NSRange range) {
    return take<std::vector<std::string>>(
        arrayOp("componentsMatchedByRegex:range:", PVRMatchedStringsOp, subject, regex, 0, range, 0, nullptr));
}
RegexStrings componentsMatchedByRegex(const std::string& subject, const std::string& regex, RegexOptions options,
                                      NSRange range, long capture, RegexErrorSlot error) {
    return take<std::vector<std::string>>(arrayOp("componentsMatchedByRegex:options:range:capture:error:",
                                                  PVRMatchedStringsOp, subject, regex, options, range, capture, error));
}

// capture stays 0 in every form, because the operation returns the whole capture array of the
// first match.
RegexStrings captureComponentsMatchedByRegex(const std::string& subject, const std::string& regex) {
    return take<std::vector<std::string>>(arrayOp("captureComponentsMatchedByRegex:", PVRCapturesArrayOp, subject,
                                                  regex, 0, kWholeStringRange, 0, nullptr));
}
RegexStrings captureComponentsMatchedByRegex(const std::string& subject, const std::string& regex, NSRange range) {
    return take<std::vector<std::string>>(arrayOp("captureComponentsMatchedByRegex:range:", PVRCapturesArrayOp,
                                                  subject, regex, 0, range, 0, nullptr));
}
RegexStrings captureComponentsMatchedByRegex(const std::string& subject, const std::string& regex,
                                             RegexOptions options, NSRange range, RegexErrorSlot error) {
    return take<std::vector<std::string>>(arrayOp("captureComponentsMatchedByRegex:options:range:error:",
                                                  PVRCapturesArrayOp, subject, regex, options, range, 0, error));
}

namespace {
// Bitwise OR of the all-captures op and the per-match array flag, asking for one capture array per
// match. The functions below accordingly take std::vector<std::vector<std::string>>.
constexpr std::uint32_t kAllCapturesPerMatch = PVRAllCapturesOp | PVRArrayPerMatchFlag;
}

// The three forms differ only in range, options and error slot; capture is always 0.
RegexStringArrays arrayOfCaptureComponentsMatchedByRegex(const std::string& subject, const std::string& regex) {
    return take<std::vector<std::vector<std::string>>>(arrayOp("arrayOfCaptureComponentsMatchedByRegex:",
                                                               kAllCapturesPerMatch, subject, regex, 0,
                                                               kWholeStringRange, 0, nullptr));
}
RegexStringArrays arrayOfCaptureComponentsMatchedByRegex(const std::string& subject, const std::string& regex,
                                                         NSRange range) {
    return take<std::vector<std::vector<std::string>>>(arrayOp("arrayOfCaptureComponentsMatchedByRegex:range:",
                                                               kAllCapturesPerMatch, subject, regex, 0, range, 0,
                                                               nullptr));
}
RegexStringArrays arrayOfCaptureComponentsMatchedByRegex(const std::string& subject, const std::string& regex,
                                                         RegexOptions options, NSRange range, RegexErrorSlot error) {
    return take<std::vector<std::vector<std::string>>>(
        arrayOp("arrayOfCaptureComponentsMatchedByRegex:options:range:error:", kAllCapturesPerMatch, subject, regex,
                options, range, 0, error));
}

// PVRCaptureDictionaryOp (singular) gives one Dictionary from the first match. The vector forms
// use the dictionaryOp overload that calls pvr_performDictionaryVarArgsOp.
std::optional<Dictionary> dictionaryByMatchingRegex(const std::string& subject, const std::string& regex,
                                                    const std::vector<RegexKeyCapture>& withKeysAndCaptures) {
    return take<Dictionary>(dictionaryOp("dictionaryByMatchingRegex:withKeysAndCaptures:", PVRCaptureDictionaryOp,
                                         subject, regex, 0, kWholeStringRange, nullptr, withKeysAndCaptures));
}
std::optional<Dictionary> dictionaryByMatchingRegex(const std::string& subject, const std::string& regex,
                                                    NSRange range,
                                                    const std::vector<RegexKeyCapture>& withKeysAndCaptures) {
    return take<Dictionary>(dictionaryOp("dictionaryByMatchingRegex:range:withKeysAndCaptures:",
                                         PVRCaptureDictionaryOp, subject, regex, 0, range, nullptr,
                                         withKeysAndCaptures));
}
std::optional<Dictionary> dictionaryByMatchingRegex(const std::string& subject, const std::string& regex,
                                                    RegexOptions options, NSRange range, RegexErrorSlot error,
                                                    const std::vector<RegexKeyCapture>& withKeysAndCaptures) {
    return take<Dictionary>(dictionaryOp("dictionaryByMatchingRegex:options:range:error:withKeysAndCaptures:",
                                         PVRCaptureDictionaryOp, subject, regex, options, range, error,
                                         withKeysAndCaptures));
}
// Parallel-array form: count pairs are read from withKeys and forCaptures through the
// PVRRegexOpArgs fields, then narrowed to Dictionary.
std::optional<Dictionary> dictionaryByMatchingRegex(const std::string& subject, const std::string& regex,
                                                    RegexOptions options, NSRange range, RegexErrorSlot error,
                                                    const std::string* withKeys, const int* forCaptures,
                                                    unsigned count) {
    return take<Dictionary>(dictionaryOp("dictionaryByMatchingRegex:options:range:error:withKeys:forCaptures:count:",
                                         PVRCaptureDictionaryOp, subject, regex, options, range, error, withKeys,
                                         forCaptures, count));
}

// PVRCaptureDictionariesOp (plural) is paired with take<std::vector<Dictionary>>. Using
// PVRCaptureDictionaryOp here would leave take returning nullopt.
RegexDictionaries arrayOfDictionariesByMatchingRegex(const std::string& subject, const std::string& regex,
                                                     const std::vector<RegexKeyCapture>& withKeysAndCaptures) {
    return take<std::vector<Dictionary>>(dictionaryOp("arrayOfDictionariesByMatchingRegex:withKeysAndCaptures:",
                                                      PVRCaptureDictionariesOp, subject, regex, 0, kWholeStringRange,
                                                      nullptr, withKeysAndCaptures));
}
RegexDictionaries arrayOfDictionariesByMatchingRegex(const std::string& subject, const std::string& regex,
                                                     NSRange range,
                                                     const std::vector<RegexKeyCapture>& withKeysAndCaptures) {
    return take<std::vector<Dictionary>>(dictionaryOp("arrayOfDictionariesByMatchingRegex:range:withKeysAndCaptures:",
                                                      PVRCaptureDictionariesOp, subject, regex, 0, range, nullptr,
                                                      withKeysAndCaptures));
}
RegexDictionaries arrayOfDictionariesByMatchingRegex(const std::string& subject, const std::string& regex,
                                                     RegexOptions options, NSRange range, RegexErrorSlot error,
                                                     const std::vector<RegexKeyCapture>& withKeysAndCaptures) {
    return take<std::vector<Dictionary>>(
        dictionaryOp("arrayOfDictionariesByMatchingRegex:options:range:error:withKeysAndCaptures:",
                     PVRCaptureDictionariesOp, subject, regex, options, range, error, withKeysAndCaptures));
}
RegexDictionaries arrayOfDictionariesByMatchingRegex(const std::string& subject, const std::string& regex,
                                                     RegexOptions options, NSRange range, RegexErrorSlot error,
                                                     const std::string* withKeys, const int* forCaptures,
                                                     unsigned count) {
    return take<std::vector<Dictionary>>(
        dictionaryOp("arrayOfDictionariesByMatchingRegex:options:range:error:withKeys:forCaptures:count:",
                     PVRCaptureDictionariesOp, subject, regex, options, range, error, withKeys, forCaptures, count));
}

// withString is the replacement template, stored by pointer in the args built by replaceOp.
std::optional<std::string> stringByReplacingOccurrencesOfRegex(const std::string& subject, const std::string& regex,
                                                               const std::string& withString) {
    return replaceOp("stringByReplacingOccurrencesOfRegex:withString:", subject, regex, withString, 0,
                     kWholeStringRange, nullptr);
}
std::optional<std::string> stringByReplacingOccurrencesOfRegex(const std::string& subject, const std::string& regex,
                                                               const std::string& withString, NSRange range) {
    return replaceOp("stringByReplacingOccurrencesOfRegex:withString:range:", subject, regex, withString, 0, range,
                     nullptr);
}
std::optional<std::string> stringByReplacingOccurrencesOfRegex(const std::string& subject, const std::string& regex,
                                                               const std::string& withString, RegexOptions options,
                                                               NSRange range, RegexErrorSlot error) {
    return replaceOp("stringByReplacingOccurrencesOfRegex:withString:options:range:error:", subject, regex,
                     withString, options, range, error);
}

// The short form passes enumeration options 0, PVRRegexEnumerationNoOptions, along with the whole
// range and no error slot.
bool enumerateStringsMatchedByRegex(const std::string& subject, const std::string& regex,
                                    const RegexMatchBlock& usingBlock) {
    return enumerate("enumerateStringsMatchedByRegex:usingBlock:", PVRCapturesArrayOp, subject, regex, 0,
                     kWholeStringRange, nullptr, 0, usingBlock);
}
bool enumerateStringsMatchedByRegex(const std::string& subject, const std::string& regex, RegexOptions options,
                                    NSRange inRange, RegexErrorSlot error,
                                    RegexEnumerationOptions enumerationOptions, const RegexMatchBlock& usingBlock) {
    return enumerate("enumerateStringsMatchedByRegex:options:inRange:error:enumerationOptions:usingBlock:",
                     PVRCapturesArrayOp, subject, regex, options, inRange, error, enumerationOptions, usingBlock);
}

// Same helper as the match enumeration, with PVRSplitOp as the operation.
bool enumerateStringsSeparatedByRegex(const std::string& subject, const std::string& regex,
                                      const RegexMatchBlock& usingBlock) {
    return enumerate("enumerateStringsSeparatedByRegex:usingBlock:", PVRSplitOp, subject, regex, 0,
                     kWholeStringRange, nullptr, 0, usingBlock);
}
bool enumerateStringsSeparatedByRegex(const std::string& subject, const std::string& regex, RegexOptions options,
                                      NSRange inRange, RegexErrorSlot error,
                                      RegexEnumerationOptions enumerationOptions, const RegexMatchBlock& usingBlock) {
    return enumerate("enumerateStringsSeparatedByRegex:options:inRange:error:enumerationOptions:usingBlock:",
                     PVRSplitOp, subject, regex, options, inRange, error, enumerationOptions, usingBlock);
}

// The short form passes enumeration options 0. The long form forwards them, for example
// PVRRegexEnumerationReuseCapturedStrings.
std::optional<std::string> stringByReplacingOccurrencesOfRegex(const std::string& subject, const std::string& regex,
                                                               const RegexReplaceBlock& usingBlock) {
    return replaceWithBlock("stringByReplacingOccurrencesOfRegex:usingBlock:", subject, regex, 0, kWholeStringRange,
                            nullptr, 0, usingBlock);
}
std::optional<std::string> stringByReplacingOccurrencesOfRegex(const std::string& subject, const std::string& regex,
                                                               RegexOptions options, NSRange inRange,
                                                               RegexErrorSlot error,
                                                               RegexEnumerationOptions enumerationOptions,
                                                               const RegexReplaceBlock& usingBlock) {
    return replaceWithBlock(
        "stringByReplacingOccurrencesOfRegex:options:inRange:error:enumerationOptions:usingBlock:", subject, regex,
        options, inRange, error, enumerationOptions, usingBlock);
}

// Forwards to pvr_clearStringCacheWithLock; this file holds no cache state of its own.
void clearStringCache() { pvr_clearStringCacheWithLock(); }

// Passes the subject to the cache layer so entries kept for that string can be dropped.
void flushCachedRegexData(const std::string& subject) { pvr_flushCachedRegexData(subject); }

}  // namespace pv
