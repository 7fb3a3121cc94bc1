/*
 * Runs a regular expression over a range of a subject and hands each match, or each split piece,
 * to a caller's block, optionally building a new string from what a replacement block returns.
 * PVRBlockEnumerationHelper::create holds the store's lock only while it clones the cached
 * compiled expression. It then binds the clone to a private UTF-16 copy of the subject, so the
 * loop in pvr_performEnumerationUsingBlock calls the block without the lock. Each loop pass calls
 * pvr_findRanges, fills capture ranges and strings, and calls the block. Problems gather in a
 * PVRPending and are raised only after the helper is destroyed.
 */
#include "regex/block_enumeration.h"

#include <climits>
#include <cstdlib>
#include <vector>

#include "core/text.h"
#include "regex/regex_cache_lock.h"
#include "regex/regex_search.h"
#include "regex/regex_text.h"

namespace pv {
namespace {

// Rejects any bit outside the three known flags. It also rejects "captured strings not required"
// combined with "reuse captured strings", and "release replacement string" on anything but a
// replace. For example, CapturedStringsNotRequired | ReuseCapturedStrings returns false.
bool validEnumerationOptions(RegexEnumerationOptions o, int blockOp) {
    constexpr RegexEnumerationOptions known = PVRRegexEnumerationCapturedStringsNotRequired |
                                              PVRRegexEnumerationReleaseReplacementString |
                                              PVRRegexEnumerationReuseCapturedStrings;
    if (o & ~known) return false;
    if ((o & PVRRegexEnumerationCapturedStringsNotRequired) && (o & PVRRegexEnumerationReuseCapturedStrings)) return false;
    if ((o & PVRRegexEnumerationReleaseReplacementString) && blockOp != PVRBlockEnumerationReplaceOp) return false;
    return true;
}

// A match accepts the captures-array or split operation and needs a set match block and no replace
// block. A replace accepts only captures-array, with the opposite pair of blocks. Any other
// blockOp fails.
bool validCombination(const PVREnumerationArgs& a) {
    if (a.blockOp == PVRBlockEnumerationMatchOp)
        return (a.op == PVRCapturesArrayOp || a.op == PVRSplitOp) && a.matchBlock && *a.matchBlock && !a.replaceBlock;
    if (a.blockOp == PVRBlockEnumerationReplaceOp)
        return a.op == PVRCapturesArrayOp && a.replaceBlock && *a.replaceBlock && !a.matchBlock;
    return false;
}

// Appends the units in [from, to). An empty or reversed span appends nothing, so a match that
// begins where the previous one ended adds no text.
void appendUnits(std::u16string& out, const char16_t* characters, std::size_t from, std::size_t to) {
    if (to > from) out.append(characters + from, to - from);
}

}  // namespace

std::unique_ptr<PVRBlockEnumerationHelper> PVRBlockEnumerationHelper::create(const std::string* regex,
                                                                              std::uint32_t options,
                                                                              const std::string* subject, NSRange range,
                                                                              std::optional<Error>* error,
                                                                              PVRPending* pending) {
    std::unique_ptr<PVRBlockEnumerationHelper> self(new PVRBlockEnumerationHelper);
    PVRRegexCacheEntry& e = self->cachedRegex;
    UErrorCode status = U_ZERO_ERROR;
    {
        // The lock covers only reading the shared entry. The clone is private, so the shared entry
        // may be evicted or recompiled once the lock drops without affecting this helper.
        PVRCacheLockScope lock;
        lock.lock();
        // A null lookup leaves e.icu_regex null, which makes ok false below. The lookup itself
        // records compile failures in error or pending.
        if (const PVRRegexCacheEntry* cached = pvr_getCachedRegex(regex, options, error, pending)) {
            e.icu_regex = uregex_clone(cached->icu_regex, &status);
            e.regexString = cached->regexString;
            e.options = cached->options;
            e.captureCount = cached->captureCount;
            e.regexHash = cached->regexHash;
        }
        lock.unlock();
    }
    bool ok = e.icu_regex != nullptr && U_SUCCESS(status);
    // Gives the clone the current global match time limit.
    if (ok) uregex_setTimeLimit(e.icu_regex, pvr_matchTimeLimit(), &status);

    if (ok && U_SUCCESS(status)) {
        PVRTextBuffer& b = self->buffer;
        // The helper owns both the subject's bytes and its UTF-16 form in characters_.
        // buffer.uniChar points into that string, so its capacity is fixed at the converted size.
        b.string = *subject;
        b.holding = true;
        self->characters_ = text::utf8ToUtf16(b.string);
        b.length = static_cast<std::int32_t>(self->characters_.size());
        b.uniChar = reinterpret_cast<UChar*>(self->characters_.data());
        b.capacity = self->characters_.size();

        // Fills the same binding fields that the store's entries carry, but pointing at this
        // private buffer rather than a pooled one.
        e.setToObject = subject;
        e.setToLength = b.length;
        e.setToUniChar = b.uniChar;
        e.buffer = &b;
        e.bufferGeneration = b.generation;
        // The bounds are checked in UTF-16 units, written as length <= size - location so location
        // + length cannot overflow. The end must also stay below INT_MAX for ICU's int32 indices.
        // For example, with 10 units, range {8,5} fails because 5 > 10 - 8.
        ok = range.location <= self->characters_.size() && range.length <= self->characters_.size() - range.location &&
             NSMaxRange(range) < static_cast<std::size_t>(INT_MAX);
        if (ok) {
            e.lastMatchRange = kNotFoundRange;
            e.lastFindRange = kNotFoundRange;
            e.setToRange = range;
            // ICU receives a pointer already offset by range.location, so the positions it reports
            // count from the range's start.
            uregex_setText(e.icu_regex, e.setToUniChar + range.location, static_cast<int32_t>(range.length), &status);
        }
    }
    // A real failure becomes an exception unless one is already pending. A negative status is an
    // ICU warning; it fills *error, and the helper is still returned if ok holds.
    if (U_FAILURE(status) && !pending->any()) {
        pending->recordException(pvr_NSExceptionForRegex(regex, options, nullptr, status));
    } else if (status < U_ZERO_ERROR && error) {
        PVRErrorDetails d;
        d.flags = PVRErrorFlagSubjectRange;
        d.expression = regex;
        d.options = options;
        d.status = status;
        d.subject = subject;
        d.subjectRange = range;
        const std::string description = "The ICU library returned an unexpected error.";
        *error = pvr_makeNSError(d, &description);
    }
    // On failure the unique_ptr destroys the helper, and its destructor closes the clone.
    if (!ok || U_FAILURE(status)) return nullptr;
    return self;
}

PVRBlockEnumerationHelper::~PVRBlockEnumerationHelper() {
    // Closes the cloned ICU expression and resets the entry's fields. The entry is not one of the
    // store's slots, so the store's last-used pointer is unaffected.
    pvr_clearCachedRegex(&cachedRegex);
    buffer.uniChar = nullptr;  // owned by characters_
    pvr_clearBuffer(&buffer, false);
    // The find routine may have grown this list through r.rangesScratchBuffer. Freeing null is a
    // no-op.
    std::free(scratchBuffer);
}

std::optional<std::string> pvr_performEnumerationUsingBlock(const PVREnumerationArgs& a) {
    // Clears any earlier error so that the later check of a.error->has_value() sees only errors
    // from this call.
    if (a.error) a.error->reset();
    PVRPending pending;
    NSRange range = a.range;
    // The checks run in order, and only the first failing one records an exception.
    if (!a.regex) {
        pending.recordException(NSInvalidArgumentException, "The regular expression argument is NULL.");
    } else if (!a.subject) {
        pending.recordException(NSInternalInconsistencyException, "The match string argument is NULL.");
    } else if (!validEnumerationOptions(a.enumerationOptions, a.blockOp)) {
        pending.recordException(NSInvalidArgumentException, "The PVRRegexEnumerationOptions argument is not valid.");
    } else {
        const std::size_t length = pvr_utf16Length(*a.subject);
        // NSUIntegerMax means "to the end". For example, with 10 units, {3, NSUIntegerMax} becomes
        // {3, 7}.
        if (range.length == NSUIntegerMax) range.length = length;
        if (range.location > length || range.length > length - range.location)
            pending.recordException(NSRangeException, "Range or index out of bounds.");
        else if (length > 2147483646)
            pending.recordException(NSRangeException, "String length exceeds INT_MAX.");
    }
    // The block and operation pairing is checked only when the arguments are otherwise valid, and
    // it is recorded as an assertion rather than an exception.
    if (!pending.any() && !validCombination(a)) {
        pending.recordAssertion(pvr_makeAssertDictionary(
            __func__, __FILE__, __LINE__, "Invalid parameter not satisfying: the operation, its block and no other"));
    }

    const bool replacing = a.blockOp == PVRBlockEnumerationReplaceOp;
    const bool wantStrings = (a.enumerationOptions & PVRRegexEnumerationCapturedStringsNotRequired) == 0;
    bool completed = false;
    long count = 0;
    UErrorCode status = U_ZERO_ERROR;
    std::optional<std::string> result;
    // Keeps the helper's subject copy alive after the helper is destroyed, so the error details
    // can point at it.
    std::optional<std::string> subjectCopy;  // the text matched, for the error

    std::unique_ptr<PVRBlockEnumerationHelper> helper;
    // The helper is built only when nothing is pending, and create may itself record a failure.
    if (!pending.any()) helper = PVRBlockEnumerationHelper::create(a.regex, a.options, a.subject, range, a.error, &pending);
    if (helper) {
        PVRRegexCacheEntry* e = &helper->cachedRegex;
        const auto* characters = reinterpret_cast<const char16_t*>(helper->buffer.uniChar);
        // m counts the capture groups plus the whole match. For 2 groups, m = 3, strings holds 7
        // and ranges holds 35 NSNotFound pairs, which leaves the find routine spare room.
        const std::size_t m = static_cast<std::size_t>(e->captureCount) + 1;
        std::vector<std::string> strings(static_cast<std::size_t>(e->captureCount) + 5);
        std::vector<NSRange> ranges(5 * m + 20, NSRange{NSNotFound, NSNotFound});
        PVRFindAllRecord r;
        r.ranges = ranges.data();
        r.capacity = ranges.size();
        r.findInRange = range;
        r.nextSearchRange = range;
        r.previousEnd = range.location;
        r.findLimit = 1;
        r.capture = 0;
        r.rangesScratchBuffer = &helper->scratchBuffer;
        std::u16string replaced;
        // Starts as an empty match at the range's start, so the first copy-through appends the
        // text from range.location up to the first match.
        NSRange previousMatch{range.location, 0};

        for (;;) {
            // The record is reused on every pass, so its counts must be reset before each search.
            r.found = 0;
            r.addedSplitRanges = 0;
            const bool failed = pvr_findRanges(e, a.op, r, &pending, &status);
            // A failure, a pending problem or an ICU error leaves completed false, which triggers
            // the error report below.
            if (failed || pending.any() || U_FAILURE(status)) break;
            // No further match is the normal end of the enumeration.
            if (r.found == 0) {
                completed = true;
                break;
            }
            const NSRange first = r.ranges[0];
            // Copies the untouched text between the previous match's end and this match's start.
            // For example, with a previous match {2,3} and this match at 7, units 5 and 6 are
            // appended.
            if (replacing) appendUnits(replaced, characters, NSMaxRange(previousMatch), first.location);

            // Split pieces added beyond the match itself are not counted as entries handed to the
            // block.
            std::size_t entries = r.found - r.addedSplitRanges;
            if (a.op == PVRSplitOp && r.found == r.addedSplitRanges) {
                // Only the trailing piece is left; once handed over, the split is done.
                entries = 1;
                r.previousEnd = NSMaxRange(first);
            }
            // Slots beyond entries are reset to NSNotFound with empty strings, so the block never
            // sees values left over from an earlier pass. Empty ranges give empty strings without
            // any conversion.
            for (std::size_t i = 0; i < m; ++i) {
                if (i >= entries) {
                    r.ranges[i] = NSRange{NSNotFound, NSNotFound};
                    strings[i].clear();
                } else if (wantStrings) {
                    const NSRange piece = r.ranges[i];
                    if (piece.length == 0) strings[i].clear();
                    else strings[i] = pvr_utf8Substring(characters, piece);
                }
            }

            bool stop = false;
            // With CapturedStringsNotRequired the block receives a null strings pointer but still
            // gets the ranges.
            const std::string* passed = wantStrings ? strings.data() : nullptr;
            if (replacing) {
                // A nullopt replacement deletes the match: nothing is appended, and previousMatch
                // still moves past the matched text.
                std::optional<std::string> replacement = (*a.replaceBlock)(static_cast<long>(entries), passed, r.ranges, &stop);
                if (replacement) replaced += text::utf8ToUtf16(*replacement);
            } else {
                (*a.matchBlock)(static_cast<long>(entries), passed, r.ranges, &stop);
            }
            // count is the number of block calls, for match blocks as well as replace blocks.
            ++count;
            r.findInRange = r.nextSearchRange;
            previousMatch = first;
            // A stop from the block still counts as completion, so the replace result below is
            // still built, including the text after the last match.
            if (stop) {
                completed = true;
                break;
            }
        }
        // Only a replace that completed produces a result. With no matches the result is the
        // range's text unchanged. Otherwise the tail is appended; for example, with range {0,10}
        // and a last match {4,2}, units 6 to 9 are appended.
        if (replacing && completed) {
            if (count == 0) {
                result = pvr_utf8Substring(characters, range);
            } else {
                appendUnits(replaced, characters, NSMaxRange(previousMatch), NSMaxRange(range));
                result = text::utf16ToUtf8(replaced);
            }
        }
        // Moves the copy out before the helper is destroyed, because the error details below may
        // need it.
        subjectCopy = std::move(helper->buffer.string);
        helper.reset();
    }

    // ICU failing mid-way (an over-long match among them) is the caller's error too.
    if (U_FAILURE(status) && !pending.any())
        pending.recordException(pvr_NSExceptionForRegex(a.regex, a.options, nullptr, status));
    // Pending exceptions and assertions are handed over only after the helper and its clone are
    // gone.
    pvr_handleDelayedAssert(a.caller, pending);

    // An error object is built only when no earlier error was stored. It records the block calls
    // made so far and the subject copy when one exists.
    if ((!completed || (replacing && !result)) && a.error && !a.error->has_value()) {
        PVRErrorDetails d;
        d.flags = PVRErrorFlagSubjectRange | PVRErrorFlagEnumerationOptions | (replacing ? PVRErrorFlagReplacedCount : 0);
        d.expression = a.regex;
        d.options = a.options;
        d.status = status;
        d.subject = subjectCopy ? &*subjectCopy : a.subject;
        d.subjectRange = range;
        d.replacedString = (replacing && completed && result) ? &*result : nullptr;
        d.replacedCount = count;
        d.enumerationOptions = a.enumerationOptions;
        const std::string description = "An unexpected error occurred.";
        *a.error = pvr_makeNSError(d, &description);
    }
    // The count is -1 unless the enumeration completed; a completed run with no matches gives 0.
    if (a.replacedCount) *a.replacedCount = completed ? count : -1;
    if (a.completed) *a.completed = completed;
    return result;
}

}  // namespace pv
