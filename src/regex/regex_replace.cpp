/*
 * Replaces every match of a bound expression by a template. pvr_replaceAll runs ICU's find,
 * appendReplacement and appendTail loop into a caller's UTF-16 buffer, and still reports the full
 * needed length when the buffer is too small. pvr_replaceString sizes that buffer, retries once at
 * the reported size, and turns the output into the UTF-8 result. In place mode drops the bound
 * subject once something was replaced.
 */
#include "regex/regex_replace.h"

#include <algorithm>
#include <climits>

#include "core/text.h"
#include "regex/regex_search.h"
#include "regex/regex_text.h"

namespace pv {

PVRReplaceAllResult pvr_replaceAll(PVRRegexCacheEntry* e, const std::u16string& replacement, UChar* out,
                                   int32_t capacity, UErrorCode* status) {
    PVRReplaceAllResult result;
    // The loop below moves ICU's match position, so the cached match that pvr_search relies on is
    // cleared first; otherwise a later search could continue with findNext from the wrong place.
    e->lastMatchRange = kNotFoundRange;
    e->lastFindRange = kNotFoundRange;
    uregex_reset(e->icu_regex, 0, status);
    // A reset at 0 over an empty bound range is accepted despite ICU's out-of-bounds status; any
    // other error skips the loop.
    if (*status == U_INDEX_OUTOFBOUNDS_ERROR && e->setToRange.length == 0) *status = U_ZERO_ERROR;
    UChar* dest = out;
    int32_t room = capacity;
    bool overflow = false;
    const auto* templ = reinterpret_cast<const UChar*>(replacement.data());
    const auto templLength = static_cast<int32_t>(replacement.size());
    while (U_SUCCESS(*status) && uregex_findNext(e->icu_regex, status)) {
        ++result.count;
        // appendReplacement advances dest and shrinks room as it writes, and returns the length it
        // needs even when it could not write it all, so the sum is the full output size.
        result.needed += uregex_appendReplacement(e->icu_regex, templ, templLength, &dest, &room, status);
        // The overflow is cleared so the loop keeps counting matches and needed length; the flag
        // restores the error at the end.
        if (*status == U_BUFFER_OVERFLOW_ERROR) {
            overflow = true;
            *status = U_ZERO_ERROR;
        }
    }
    if (U_SUCCESS(*status)) {
        result.needed += uregex_appendTail(e->icu_regex, &dest, &room, status);
        if (*status == U_BUFFER_OVERFLOW_ERROR) {
            overflow = true;
            *status = U_ZERO_ERROR;
        }
    }
    // Output that exactly fills the buffer leaves no terminator and is reported as overflow too,
    // so the caller retries with more room.
    if (*status == U_STRING_NOT_TERMINATED_WARNING || (overflow && U_SUCCESS(*status))) *status = U_BUFFER_OVERFLOW_ERROR;
    result.written = static_cast<int32_t>(dest - out);
    return result;
}

std::optional<std::string> pvr_replaceString(PVRRegexCacheEntry* e, std::uint32_t op, const std::string& replacement,
                                             PVRPending* pending, UErrorCode* status, long* replacedCount) {
    // Set first so every failing return below leaves -1.
    if (replacedCount) *replacedCount = -1;
    const std::u16string templ = text::utf8ToUtf16(replacement);
    const std::int64_t L = e->setToLength;
    const std::int64_t R = static_cast<std::int64_t>(templ.size());
    // Rejects templates and subjects whose sizes would overflow the int32 lengths ICU takes.
    if (replacement.size() >= static_cast<std::size_t>(INT_MAX) || R > 2147483646 || !(L / 2 + 2 * R < 2147483647)) {
        pending->recordException(NSRangeException, "Replacement string length exceeds INT_MAX.");
        return std::nullopt;
    }
    // First guess: the subject plus half again plus twice the template, e.g. L 1000 and R 10 give
    // 1536 units.
    std::int64_t capacity = std::min<std::int64_t>(L + L / 2 + 2 * R + 16, INT_MAX);
    std::u16string out;
    PVRReplaceAllResult result;
    // At most two passes: the guess, then the first pass's needed length plus 8; an overflow on
    // the second pass stays in status and fails below.
    for (int attempt = 0; attempt < 2; ++attempt) {
        out.resize(static_cast<std::size_t>(capacity));
        *status = U_ZERO_ERROR;
        result = pvr_replaceAll(e, templ, reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(capacity), status);
        if (result.needed >= INT_MAX - 4) {
            pending->recordException(NSInternalInconsistencyException, "Replaced string length exceeds INT_MAX.");
            *status = U_ZERO_ERROR;
            return std::nullopt;
        }
        if (*status != U_BUFFER_OVERFLOW_ERROR) break;
        capacity = result.needed + 8;
    }
    if (U_FAILURE(*status)) return std::nullopt;

    const bool inPlace = (op & PVRReplaceInPlaceFlag) != 0;
    std::optional<std::string> text;
    if (result.written == 0) {
        text.emplace();
    } else if (result.count == 0 && result.written == e->setToLength) {
        if (!inPlace) text.emplace(e->setToString());
    } else {
        text.emplace(pvr_utf8Substring(out.data(), NSRange{0, static_cast<std::size_t>(result.written)}));
    }
    // The subject is about to change, so its binding to the cache entry must not be reused.
    if (inPlace && result.count > 0) pvr_discardBoundSubject(e);
    if (replacedCount) *replacedCount = result.count;
    return text;
}

}  // namespace pv
