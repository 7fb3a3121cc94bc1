/*
 * Collects match ranges into a growable list for the result builders. pvr_findRanges steps through
 * the bound text with pvr_search and appends one range per match for code 4, or else the match or
 * split piece followed by every capture range. When room runs short, pvr_growFindRanges moves the
 * list into the realloc'd scratch buffer. The record carries the next search range and the split
 * position, so a pass can resume. pvr_findRanges returns true on failure, pvr_growFindRanges
 * false.
 */
#include "regex/regex_search.h"

#include <cstdlib>
#include <cstring>

namespace pv {

bool pvr_findRanges(PVRRegexCacheEntry* e, std::uint32_t op, PVRFindAllRecord& r, PVRPending* pending,
                    UErrorCode* status) {
    const std::uint32_t code = op & PVRRegexOpMask;
    if (code != PVRSplitOp && (code < PVRMatchedStringsOp || code > PVRCaptureDictionariesOp)) {
        pending->recordAssertion(pvr_makeAssertDictionary(__func__, __FILE__, __LINE__, "Unknown regexOp."));
        // Any other code, replace and first match included, is reported as an assertion and the
        // pass fails.
        return true;
    }
    const long n = e->captureCount;
    std::size_t previousEnd = r.previousEnd;
    std::size_t useful = r.found;
    NSRange search = r.findInRange;
    for (;;) {
        // Grows before a match could overflow the list; the signed comparison keeps a small
        // capacity from wrapping, and e.g. capacity 2048 with 3 groups grows at 2024 found.
        if (static_cast<long>(r.found) >= static_cast<long>(r.capacity) - 4 * n - 12 &&
            !pvr_growFindRanges(e, previousEnd, r))
            return true;
        if (!pvr_search(e, &search, true, status)) {
            r.nextSearchRange = search;
            break;
        }
        r.nextSearchRange = search;
        const NSRange match = e->lastMatchRange;
        // An empty match right where the last piece ended would give an empty piece; it is
        // skipped, and the search has already stepped one unit on.
        if (code == PVRSplitOp && match.length == 0 && match.location == previousEnd) continue;

        const std::size_t first = r.found;
        // Split records the text between the previous match end and this match: "a,b" split on ","
        // gives {0,1} here and {2,1} as the tail below.
        if (code == PVRSplitOp) r.ranges[r.found++] = NSRange{previousEnd, match.location - previousEnd};
        else if (code == PVRMatchedStringsOp) r.ranges[r.found++] = r.capture == 0 ? match : pvr_captureRange(e, static_cast<int32_t>(r.capture), status);
        else r.ranges[r.found++] = match;
        if (code != PVRMatchedStringsOp) {
            for (int32_t k = 1; k <= n; ++k) r.ranges[r.found++] = pvr_captureRange(e, k, status);
        }
        if (U_FAILURE(*status)) return true;

        // useful marks the end of the last group whose first range is non-empty; for split this
        // trims trailing empty pieces.
        if (r.ranges[first].length != 0) useful = r.found;
        previousEnd = NSMaxRange(match);
        // Stops at the caller's limit or when the list is full.
        if (r.found >= r.findLimit || r.found >= r.capacity) break;
    }
    r.previousEnd = previousEnd;
    if (U_SUCCESS(*status) && code == PVRSplitOp) {
        const std::size_t end = NSMaxRange(r.findInRange);
        // The text after the last match becomes the final piece when non-empty, counted in
        // addedSplitRanges.
        if (previousEnd != end) {
            r.ranges[r.found++] = NSRange{previousEnd, end - previousEnd};
            ++r.addedSplitRanges;
            useful = r.found;
        }
        r.found = useful;
    }
    return false;
}

bool pvr_growFindRanges(PVRRegexCacheEntry* e, std::size_t lastLocation, PVRFindAllRecord& r) {
    const long n = e->captureCount;
    const std::size_t a = r.capacity + r.capacity / 2;
    // Ranges per unit of subject so far predict the total: capacity 2048 and found 2030 at
    // location 999 in 10000 units give a = 3072 and b near 20310, so about 11691 plus 4n + 12.
    const float perMatch = static_cast<float>(lastLocation + 1) / static_cast<float>(r.found + 1);
    const std::size_t b = static_cast<std::size_t>(static_cast<float>(e->setToLength) / perMatch);
    const std::size_t capacity = (std::max(a, b) + a) / 2 + static_cast<std::size_t>(4 * n + 12);
    // While ranges points at a different buffer, realloc carries none of its contents, so the
    // found ranges are copied over after it.
    const bool onStack = r.ranges != *r.rangesScratchBuffer;
    void* grown = std::realloc(*r.rangesScratchBuffer, capacity * sizeof(NSRange));
    // On failure the scratch buffer is freed and the record emptied, so no pointer to it stays
    // behind.
    if (!grown) {
        std::free(*r.rangesScratchBuffer);
        *r.rangesScratchBuffer = nullptr;
        r.capacity = 0;
        r.ranges = nullptr;
        return false;
    }
    if (onStack) std::memcpy(grown, r.ranges, r.found * sizeof(NSRange));
    *r.rangesScratchBuffer = grown;
    r.ranges = static_cast<NSRange*>(grown);
    r.capacity = capacity;
    return true;
}

}  // namespace pv
