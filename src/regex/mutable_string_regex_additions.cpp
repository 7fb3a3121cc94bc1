/*
 * Implements the methods that change a string in place with a regular expression. Template
 * replacements go to pvr_performRegexOp with the replace-all and in-place flags. Block
 * replacements run the replace enumeration and then write its result back into the subject. Each
 * public overload only supplies its selector name and its defaults (no options, the whole string,
 * no error slot, no enumeration options) and forwards the call.
 */
#include "regex/mutable_string_regex_additions.h"

#include "regex/block_enumeration.h"
#include "regex/regex_operations.h"
#include "regex/regex_text.h"

namespace pv {
namespace {

// This class name is the caller reported in exceptions and assertions.
constexpr const char* kMutableStringClass = "NSMutableString";

long replaceInPlace(const char* selector, std::string& subject, const std::string& regex,
                    const std::string& replacement, RegexOptions options, NSRange range, RegexErrorSlot error) {
    // Returned as is if the operation never writes through a.replacedCount.
    long replaced = -1;
    PVRRegexOpArgs a;
    a.caller = PVRCaller{kMutableStringClass, selector, false};
    a.op = PVRReplaceAllOp | PVRReplaceInPlaceFlag;
    a.regex = &regex;
    a.options = options;
    a.subject = &subject;
    // The same string is passed both as the subject read and the subject changed in place.
    a.mutableSubject = &subject;
    a.range = &range;
    a.replacement = &replacement;
    a.error = error;
    a.replacedCount = &replaced;
    pvr_performRegexOp(a);
    return replaced;
}

// Runs the replace enumeration; with at least one block call the new text
// replaces the range (the whole string when wholeString).
long replaceWithBlock(const char* selector, std::string& subject, const std::string& regex, RegexOptions options,
                      NSRange range, bool wholeString, RegexErrorSlot error,
                      RegexEnumerationOptions enumerationOptions, const RegexReplaceBlock& block) {
    // Resolves NSUIntegerMax to the rest of the string in UTF-16 units, for the write-back only.
    // a.range keeps the original so the enumeration can resolve and check it itself. For example,
    // with 12 units and location 5 the length becomes 7; a location past the end gives 0.
    NSRange target = range;
    if (target.length == NSUIntegerMax) {
        const std::size_t length = pvr_utf16Length(subject);
        target.length = target.location <= length ? length - target.location : 0;
    }
    long count = -1;
    bool completed = false;
    PVREnumerationArgs a;
    a.caller = PVRCaller{kMutableStringClass, selector, false};
    a.op = PVRCapturesArrayOp;
    a.regex = &regex;
    a.options = options;
    a.subject = &subject;
    a.range = range;
    a.blockOp = PVRBlockEnumerationReplaceOp;
    a.enumerationOptions = enumerationOptions;
    a.replacedCount = &count;
    a.completed = &completed;
    a.error = error;
    a.replaceBlock = &block;
    std::optional<std::string> result = pvr_performEnumerationUsingBlock(a);
    // The string is written back only after a completed run with at least one block call. With no
    // calls the enumeration returns the range unchanged, and the string is left as it is.
    // Otherwise the result either replaces the whole subject or is spliced into target.
    if (completed && count > 0 && result) {
        if (wholeString) subject = std::move(*result);
        else pvr_replaceCharactersInRange(subject, target, *result);
    }
    // This is -1 when the enumeration did not complete.
    return count;
}

}  // namespace

long replaceOccurrencesOfRegex(std::string& subject, const std::string& regex, const std::string& withString) {
    return replaceInPlace("replaceOccurrencesOfRegex:withString:", subject, regex, withString, 0, kWholeStringRange,
                          nullptr);
}
long replaceOccurrencesOfRegex(std::string& subject, const std::string& regex, const std::string& withString,
                               NSRange range) {
    return replaceInPlace("replaceOccurrencesOfRegex:withString:range:", subject, regex, withString, 0, range, nullptr);
}
long replaceOccurrencesOfRegex(std::string& subject, const std::string& regex, const std::string& withString,
                               RegexOptions options, NSRange range, RegexErrorSlot error) {
    return replaceInPlace("replaceOccurrencesOfRegex:withString:options:range:error:", subject, regex, withString,
                          options, range, error);
}

// Passes true, so the result replaces the subject outright.
long replaceOccurrencesOfRegex(std::string& subject, const std::string& regex, const RegexReplaceBlock& usingBlock) {
    return replaceWithBlock("replaceOccurrencesOfRegex:usingBlock:", subject, regex, 0, kWholeStringRange, true,
                            nullptr, 0, usingBlock);
}
// Passes false, so only inRange is replaced by the result.
long replaceOccurrencesOfRegex(std::string& subject, const std::string& regex, RegexOptions options,
                               NSRange inRange, RegexErrorSlot error, RegexEnumerationOptions enumerationOptions,
                               const RegexReplaceBlock& usingBlock) {
    return replaceWithBlock("replaceOccurrencesOfRegex:options:inRange:error:enumerationOptions:usingBlock:", subject,
                            regex, options, inRange, false, error, enumerationOptions, usingBlock);
}

}  // namespace pv
