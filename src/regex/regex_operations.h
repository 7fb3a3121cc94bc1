// The engine behind every non-block regular-expression method: checks the
// arguments, binds subject and range under the store's lock, searches,
// builds the result, releases the lock, and only then raises or changes the
// subject.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "regex/ns_range.h"
#include "regex/regex_errors.h"
#include "regex/regex_results.h"
#include "regex/regex_search.h"
#include "regex/regex_types.h"

namespace pv {

struct PVRRegexOpArgs {
    PVRCaller caller;
    std::uint32_t op = 0;
    const std::string* regex = nullptr;
    std::uint32_t options = 0;
    long capture = 0;
    const std::string* subject = nullptr;
    // The subject again, writable, for replacing in place.
    std::string* mutableSubject = nullptr;
    NSRange* range = nullptr;
    const std::string* replacement = nullptr;
    std::optional<Error>* error = nullptr;
    // Code 3: the range found, and when asked the text at it.
    NSRange* matchRange = nullptr;
    std::optional<std::string>* matchedString = nullptr;
    // Replace codes: the number of replacements.
    long* replacedCount = nullptr;
    // Codes 7 and 8: keys and the capture group each one names.
    std::size_t keyCount = 0;
    const std::string* keys = nullptr;
    const int* captures = nullptr;
};

PVRRegexResult pvr_performRegexOp(const PVRRegexOpArgs& args);

// Code 3 alone, the most frequent and the cheapest operation: only what it
// uses, every field given, and no result value.
struct PVRFirstMatchArgs {
    PVRCaller caller;
    const std::string* regex;
    std::uint32_t options;
    long capture;
    const std::string* subject;
    NSRange* range;
    std::optional<Error>* error;
    NSRange* matchRange;                            // may be null
    std::optional<std::string>* matchedString;  // may be null
};
void pvr_performFirstMatchOp(const PVRFirstMatchArgs& args);

// YES when the expression compiles; *captureCount gets its group count, or
// -1. A compile failure is reported only through *error.
bool pvr_isRegexValid(const PVRCaller& caller, const std::string* regex, std::uint32_t options, long* captureCount,
                      std::optional<Error>* error);

// Codes 7 and 8 from a list of (key, capture) pairs; at most the first 62
// pairs are used.
PVRRegexResult pvr_performDictionaryVarArgsOp(PVRRegexOpArgs args, const std::vector<RegexKeyCapture>& keysAndCaptures);

}  // namespace pv
