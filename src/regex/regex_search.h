// Searching a bound expression: one search step, and the pass that records
// the ranges of every match (or of the first) for the result builders.
#pragma once

#include <unicode/uregex.h>
#include <unicode/utypes.h>

#include <cstddef>
#include <cstdint>

#include "regex/ns_range.h"
#include "regex/regex_cache.h"

namespace pv {

// Operation codes: the low four bits select the operation, higher bits are
// modifiers.
enum : std::uint32_t {
    PVRSplitOp = 1,
    PVRReplaceAllOp = 2,
    PVRFirstMatchRangeOp = 3,
    PVRMatchedStringsOp = 4,
    PVRAllCapturesOp = 5,
    PVRCapturesArrayOp = 6,
    PVRCaptureDictionaryOp = 7,
    PVRCaptureDictionariesOp = 8,
    PVRReplaceInPlaceFlag = 0x10,
    PVRArrayPerMatchFlag = 0x20,
    PVRRegexOpMask = 0x0F,
};

// Initial room of a range list kept on the caller's stack.
inline constexpr std::size_t kPVRStackRanges = 2048;

struct PVRFindAllRecord {
    NSRange* ranges = nullptr;
    NSRange findInRange = kNotFoundRange;
    NSRange nextSearchRange = kNotFoundRange;
    std::size_t capacity = 0;
    std::size_t found = 0;
    std::size_t findLimit = NSNotFound;
    long capture = 0;
    std::size_t addedSplitRanges = 0;
    // Where the piece before the next match starts. A split enumerated one
    // match at a time carries it from pass to pass, so that a piece after an
    // empty match is not lost to the one-unit step past that match.
    std::size_t previousEnd = 0;
    void** rangesScratchBuffer = nullptr;
};

// The position after a match from which the next search starts.
inline std::size_t pvr_nextStart(const PVRRegexCacheEntry* e, NSRange match) {
    const std::size_t end = NSMaxRange(match);
    return (match.length == 0 && end < NSMaxRange(e->setToRange)) ? end + 1 : end;
}

// One search from searchRange's location, in absolute positions. With
// advance, searchRange moves past the match (one unit past an empty one) or
// to its end when nothing matched. Inline: a single match is a few ICU calls.
inline bool pvr_search(PVRRegexCacheEntry* e, NSRange* searchRange, bool advance, UErrorCode* status) {
    bool found;
    const bool lastWasEmpty = e->lastMatchRange.length == 0 && e->lastMatchRange.location != NSNotFound;
    if (*searchRange == e->lastFindRange && !lastWasEmpty) {
        found = e->lastMatchRange.location != NSNotFound;
    } else {
        const std::size_t base = e->setToRange.location;
        if (e->lastMatchRange.location != NSNotFound && searchRange->location == pvr_nextStart(e, e->lastMatchRange)) {
            found = uregex_findNext(e->icu_regex, status);
        } else {
            found = uregex_find(e->icu_regex, static_cast<int32_t>(searchRange->location - base), status);
        }
        e->lastFindRange = *searchRange;
        if (found && U_SUCCESS(*status)) {
            const int64_t start = uregex_start64(e->icu_regex, 0, status);
            const int64_t end = uregex_end64(e->icu_regex, 0, status);
            e->lastMatchRange = (start == -1 || U_FAILURE(*status))
                                    ? kNotFoundRange
                                    : NSRange{base + static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)};
        }
        if (U_FAILURE(*status)) found = false;
        if (!found) {
            e->lastFindRange = kNotFoundRange;
            e->lastMatchRange = kNotFoundRange;
        }
    }
    if (advance) {
        const std::size_t end = NSMaxRange(*searchRange);
        std::size_t next = end;
        if (found) {
            next = pvr_nextStart(e, e->lastMatchRange);
            if (next > end) next = end;
        }
        *searchRange = NSRange{next, end - next};
    }
    return found;
}

// The absolute range of capture group k of ICU's current match;
// kNotFoundRange for a group that did not take part.
inline NSRange pvr_captureRange(PVRRegexCacheEntry* e, std::int32_t group, UErrorCode* status) {
    const int64_t start = uregex_start64(e->icu_regex, group, status);
    const int64_t end = uregex_end64(e->icu_regex, group, status);
    if (U_FAILURE(*status) || start == -1) return kNotFoundRange;
    return NSRange{e->setToRange.location + static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)};
}

// Records the ranges the operation needs from record.findInRange on; YES
// when the pass failed (memory, ICU, or an operation it cannot serve).
bool pvr_findRanges(PVRRegexCacheEntry* entry, std::uint32_t op, PVRFindAllRecord& record, PVRPending* pending,
                    UErrorCode* status);

// Grows the range list by an estimate of the matches still to come.
bool pvr_growFindRanges(PVRRegexCacheEntry* entry, std::size_t lastLocation, PVRFindAllRecord& record);

}  // namespace pv
