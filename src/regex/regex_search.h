// Searching a bound expression: one search step, and the pass that records
// the ranges of every match (or of the first) for the result builders.
#pragma once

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

// One search from searchRange's location, in absolute positions. With
// advance, searchRange moves past the match (one unit past an empty one) or
// to its end when nothing matched.
bool pvr_search(PVRRegexCacheEntry* entry, NSRange* searchRange, bool advance, UErrorCode* status);

// The absolute range of capture group k of ICU's current match;
// kNotFoundRange for a group that did not take part.
NSRange pvr_captureRange(PVRRegexCacheEntry* entry, std::int32_t group, UErrorCode* status);

// Records the ranges the operation needs from record.findInRange on; YES
// when the pass failed (memory, ICU, or an operation it cannot serve).
bool pvr_findRanges(PVRRegexCacheEntry* entry, std::uint32_t op, PVRFindAllRecord& record, PVRPending* pending,
                    UErrorCode* status);

// Grows the range list by an estimate of the matches still to come.
bool pvr_growFindRanges(PVRRegexCacheEntry* entry, std::size_t lastLocation, PVRFindAllRecord& record);

}  // namespace pv
