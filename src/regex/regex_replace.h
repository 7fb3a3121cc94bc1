// Replacing every match of a bound expression by a template in which "$n"
// stands for capture group n and a backslash escapes the next character.
#pragma once

#include <unicode/utypes.h>

#include <optional>
#include <string>

#include "regex/regex_cache.h"

namespace pv {

// The text of the bound range with every match replaced; in place mode only
// when something was replaced. *replacedCount receives the number of
// replacements, or -1 after a failure.
std::optional<std::string> pvr_replaceString(PVRRegexCacheEntry* entry, std::uint32_t op,
                                             const std::string& replacement, PVRPending* pending,
                                             UErrorCode* status, long* replacedCount);

struct PVRReplaceAllResult {
    int32_t written = 0;
    long count = 0;
    int64_t needed = 0;
};

// Writes the replaced text into out; status becomes U_BUFFER_OVERFLOW_ERROR
// when it did not fit, with the needed length still complete.
PVRReplaceAllResult pvr_replaceAll(PVRRegexCacheEntry* entry, const std::u16string& replacement, UChar* out,
                                   int32_t capacity, UErrorCode* status);

}  // namespace pv
