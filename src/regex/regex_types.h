// Types the regular-expression string methods share with their callers.
// Expression options are ICU's URegexpFlag bits (case-insensitive 2,
// comments 4, multiline 8, dot-all 32, Unicode word boundaries 256).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "regex/ns_range.h"

namespace pv {

using RegexOptions = std::uint32_t;
using RegexEnumerationOptions = std::uint32_t;

enum : RegexEnumerationOptions {
    PVRRegexEnumerationNoOptions = 0,
    // The block gets no strings (a null array), only ranges.
    PVRRegexEnumerationCapturedStringsNotRequired = 0x200,
    // Replacement only: accepted for callers written against the platform,
    // where it handed the returned string's ownership over; nothing to do here.
    PVRRegexEnumerationReleaseReplacementString = 0x400,
    // The same string objects are refilled for every match; copy what you keep.
    PVRRegexEnumerationReuseCapturedStrings = 0x800,
};

// A block gets the number of entries, the strings (null with
// PVRRegexEnumerationCapturedStringsNotRequired) and ranges of the match and
// its capture groups, and a flag to set to stop after this call. The arrays
// are valid only during the call; entries past the count, up to capture
// count + 1, hold {NSNotFound, NSNotFound} and an empty string.
using RegexMatchBlock =
    std::function<void(long captureCount, const std::string* capturedStrings, const NSRange* capturedRanges, bool* stop)>;
// Returns the text that replaces the match; nullopt deletes it.
using RegexReplaceBlock = std::function<std::optional<std::string>(
    long captureCount, const std::string* capturedStrings, const NSRange* capturedRanges, bool* stop)>;

// One key of a capture dictionary and the capture group whose text it maps to.
struct RegexKeyCapture {
    std::string key;
    int capture = 0;
};

}  // namespace pv
