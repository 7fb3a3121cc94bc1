#include "regex/regex_search.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace pv {
namespace {

bool isEmptyMatchAtRealLocation(NSRange r) { return r.length == 0 && r.location != NSNotFound; }

// The position after a match from which the next search starts.
std::size_t nextStart(const PVRRegexCacheEntry* e, NSRange match) {
    const std::size_t end = NSMaxRange(match);
    return (match.length == 0 && end < NSMaxRange(e->setToRange)) ? end + 1 : end;
}

}  // namespace

bool pvr_search(PVRRegexCacheEntry* e, NSRange* searchRange, bool advance, UErrorCode* status) {
    bool found;
    if (*searchRange == e->lastFindRange && !isEmptyMatchAtRealLocation(e->lastMatchRange)) {
        found = e->lastMatchRange.location != NSNotFound;
    } else {
        const std::size_t base = e->setToRange.location;
        if (e->lastMatchRange.location != NSNotFound && searchRange->location == nextStart(e, e->lastMatchRange)) {
            found = uregex_findNext(e->icu_regex, status);
        } else {
            found = uregex_find(e->icu_regex, static_cast<int32_t>(searchRange->location - base), status);
        }
        e->lastFindRange = *searchRange;
        if (found && U_SUCCESS(*status)) {
            const int32_t start = uregex_start(e->icu_regex, 0, status);
            const int32_t end = uregex_end(e->icu_regex, 0, status);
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
        const std::size_t next = found ? std::min(nextStart(e, e->lastMatchRange), end) : end;
        *searchRange = NSRange{next, end - next};
    }
    return found;
}

NSRange pvr_captureRange(PVRRegexCacheEntry* e, std::int32_t group, UErrorCode* status) {
    const int32_t start = uregex_start(e->icu_regex, group, status);
    const int32_t end = uregex_end(e->icu_regex, group, status);
    if (U_FAILURE(*status) || start == -1) return kNotFoundRange;
    return NSRange{e->setToRange.location + static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)};
}

bool pvr_findRanges(PVRRegexCacheEntry* e, std::uint32_t op, PVRFindAllRecord& r, PVRPending* pending,
                    UErrorCode* status) {
    const std::uint32_t code = op & PVRRegexOpMask;
    if (code != PVRSplitOp && (code < PVRMatchedStringsOp || code > PVRCaptureDictionariesOp)) {
        pending->recordAssertion(pvr_makeAssertDictionary(__func__, __FILE__, __LINE__, "Unknown regexOp."));
        return true;
    }
    const long n = e->captureCount;
    std::size_t previousEnd = r.previousEnd;
    std::size_t useful = r.found;
    NSRange search = r.findInRange;
    for (;;) {
        if (static_cast<long>(r.found) >= static_cast<long>(r.capacity) - 4 * n - 12 &&
            !pvr_growFindRanges(e, previousEnd, r))
            return true;
        if (!pvr_search(e, &search, true, status)) {
            r.nextSearchRange = search;
            break;
        }
        r.nextSearchRange = search;
        const NSRange match = e->lastMatchRange;
        if (code == PVRSplitOp && match.length == 0 && match.location == previousEnd) continue;

        const std::size_t first = r.found;
        if (code == PVRSplitOp) r.ranges[r.found++] = NSRange{previousEnd, match.location - previousEnd};
        else if (code == PVRMatchedStringsOp) r.ranges[r.found++] = r.capture == 0 ? match : pvr_captureRange(e, static_cast<int32_t>(r.capture), status);
        else r.ranges[r.found++] = match;
        if (code != PVRMatchedStringsOp) {
            for (int32_t k = 1; k <= n; ++k) r.ranges[r.found++] = pvr_captureRange(e, k, status);
        }
        if (U_FAILURE(*status)) return true;

        if (r.ranges[first].length != 0) useful = r.found;
        previousEnd = NSMaxRange(match);
        if (r.found >= r.findLimit || r.found >= r.capacity) break;
    }
    r.previousEnd = previousEnd;
    if (U_SUCCESS(*status) && code == PVRSplitOp) {
        const std::size_t end = NSMaxRange(r.findInRange);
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
    const float perMatch = static_cast<float>(lastLocation + 1) / static_cast<float>(r.found + 1);
    const std::size_t b = static_cast<std::size_t>(static_cast<float>(e->setToLength) / perMatch);
    const std::size_t capacity = (std::max(a, b) + a) / 2 + static_cast<std::size_t>(4 * n + 12);
    const bool onStack = r.ranges != *r.rangesScratchBuffer;
    void* grown = std::realloc(*r.rangesScratchBuffer, capacity * sizeof(NSRange));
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
