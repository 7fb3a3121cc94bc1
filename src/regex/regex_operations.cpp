/*
 * Runs each regular-expression operation in three phases: argument checks that raise at once; a
 * locked phase that looks up the expression, binds and validates the subject and range, and runs
 * the work on the bound entry; and an unlocked phase that raises pending problems and fills the
 * error, the replaced count and the in-place result. OpState carries problems and the ICU status
 * across the lock, so problems found under it are thrown only after release.
 */
#include "regex/regex_operations.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "regex/regex_cache.h"
#include "regex/regex_cache_lock.h"
#include "regex/regex_replace.h"
#include "regex/regex_text.h"

namespace pv {
namespace {

// Argument errors are found before the lock is taken, so they pass through the pending path only
// to get the method-prefixed reason, and are thrown at once.
[[noreturn]] void raiseNow(const PVRCaller& caller, const char* name, const char* message) {
    PVRPending pending;
    pending.recordException(name, message);
    pvr_handleDelayedAssert(caller, pending);
    std::abort();  // not reached: a recorded exception always raises
}

void checkArguments(const PVRRegexOpArgs& a, std::uint32_t code) {
    if (!a.regex) raiseNow(a.caller, NSInvalidArgumentException, "The regular expression argument is NULL.");
    if (!a.subject) raiseNow(a.caller, NSInternalInconsistencyException, "The match string argument is NULL.");
    if (!a.range) raiseNow(a.caller, NSInternalInconsistencyException, "The match range argument is NULL.");
    // A null replacement matters only for replace-all, and null key or capture lists only for the
    // dictionary operations.
    if (code == PVRReplaceAllOp && !a.replacement)
        raiseNow(a.caller, NSInvalidArgumentException, "The replacement string argument is NULL.");
    if (code == PVRCaptureDictionaryOp || code == PVRCaptureDictionariesOp) {
        if (!a.keys) raiseNow(a.caller, NSInvalidArgumentException, "The keys argument is NULL.");
        if (!a.captures) raiseNow(a.caller, NSInvalidArgumentException, "The captures argument is NULL.");
    }
    if ((a.op & PVRReplaceInPlaceFlag) && !a.mutableSubject)
        raiseNow(a.caller, NSInternalInconsistencyException, "The match string argument is NULL.");
}

// Capture arguments are checked against the compiled expression.
void checkKeyCaptures(const PVRRegexOpArgs& a, const PVRRegexCacheEntry* e, PVRPending& pending);

template <typename Args>
inline void checkCaptures(const Args& a, std::uint32_t code, const PVRRegexCacheEntry* e, PVRPending& pending) {
    // Capture 0 is the whole match, so valid numbers run from 0 to captureCount inclusive: with 2
    // groups, 0 to 2 pass and 3 fails.
    if ((code == PVRFirstMatchRangeOp || code == PVRMatchedStringsOp) && (a.capture < 0 || a.capture > e->captureCount)) {
        pending.recordException(NSInvalidArgumentException, "The capture argument is not valid.");
        return;
    }
    if constexpr (std::is_same_v<Args, PVRRegexOpArgs>) {
        if (code == PVRCaptureDictionaryOp || code == PVRCaptureDictionariesOp) checkKeyCaptures(a, e, pending);
    }
}

void checkKeyCaptures(const PVRRegexOpArgs& a, const PVRRegexCacheEntry* e, PVRPending& pending) {
    for (std::size_t i = 0; i < a.keyCount; ++i) {
        const int capture = a.captures[i];
        // Stops at the first bad pair and names it by its 1-based position, e.g. "capture 2 of 3"
        // for index 1.
        if (capture < 0 || capture > e->captureCount) {
            char message[256];
            std::snprintf(message, sizeof message, "The capture argument %d (capture %lu of %lu) for key '%s' is not valid.",
                          capture, static_cast<unsigned long>(i + 1), static_cast<unsigned long>(a.keyCount),
                          a.keys[i].c_str());
            pending.recordException(NSInvalidArgumentException, message);
            return;
        }
    }
}

PVRRegexResult emptyResult(std::uint32_t op) {
    // With no match, each operation still returns the type it returns on success: an empty
    // dictionary or list rather than nothing.
    switch (op & PVRRegexOpMask) {
    case PVRCaptureDictionaryOp: return Dictionary();
    case PVRCaptureDictionariesOp: return std::vector<Dictionary>();
    default:
        if (op & PVRArrayPerMatchFlag) return std::vector<std::vector<std::string>>();
        return std::vector<std::string>();
    }
}

PVRRegexResult findAll(const PVRRegexOpArgs& a, PVRRegexCacheEntry* e, PVRPending& pending, UErrorCode* status) {
    NSRange stackRanges[kPVRStackRanges];
    const std::uint32_t code = a.op & PVRRegexOpMask;
    PVRFindAllRecord r;
    r.ranges = stackRanges;
    r.capacity = kPVRStackRanges;
    r.findInRange = *a.range;
    r.nextSearchRange = *a.range;
    r.previousEnd = a.range->location;
    // The captures-array and single-dictionary operations stop after one match; the rest are given
    // NSNotFound as their limit.
    r.findLimit = (code == PVRCapturesArrayOp || code == PVRCaptureDictionaryOp) ? 1 : NSNotFound;
    r.capture = a.capture;
    r.rangesScratchBuffer = &pvr_rangesScratchBuffer;
    PVRRegexResult result;
    // Results are built only when pvr_findRanges returns false with a successful status; otherwise
    // result stays monostate, which the caller treats as having no result.
    if (!pvr_findRanges(e, a.op, r, &pending, status) && U_SUCCESS(*status)) {
        if (r.found == 0) result = emptyResult(a.op);
        else if (code == PVRCaptureDictionaryOp || code == PVRCaptureDictionariesOp)
            result = pvr_makeDictionary(e, a.op, r, a.keyCount, a.keys, a.captures);
        else result = pvr_makeArray(e, a.op, r);
    }
    // Freed whether or not results were built, and reset to null so the next operation starts
    // without one.
    std::free(pvr_rangesScratchBuffer);
    pvr_rangesScratchBuffer = nullptr;
    return result;
}

void firstMatchRange(const PVRFirstMatchArgs& a, PVRRegexCacheEntry* e, UErrorCode* status) {
    NSRange search = *a.range;
    NSRange found = kNotFoundRange;
    if (pvr_search(e, &search, false, status)) {
        // Capture 0 is already held in lastMatchRange; other captures are asked of ICU, and a
        // failure there yields no range.
        found = a.capture == 0 ? e->lastMatchRange : pvr_captureRange(e, static_cast<int32_t>(a.capture), status);
        if (U_FAILURE(*status)) found = kNotFoundRange;
    }
    if (a.matchRange) *a.matchRange = found;
    // Cut from the bound UTF-16 copy of the subject, whose indices the range uses.
    if (a.matchedString && found.location != NSNotFound)
        *a.matchedString = pvr_utf8Substring(reinterpret_cast<const char16_t*>(e->setToUniChar), found);
}

// State of one operation carried from the locked part to the reporting part.
struct OpState {
    PVRPending pending;
    UErrorCode status = U_ZERO_ERROR;
    long replaced = -1;
};

// Binds subject and range under the lock and, when all is well, runs work on
// the bound entry, still under the lock.
template <typename Args, typename Work>
inline void runLocked(const Args& a, std::uint32_t code, OpState& s, Work&& work) {
    // The scope records both lock steps, so an exception thrown by the work before unlock is
    // recovered by its destructor.
    PVRCacheLockScope lock;
    lock.lock();
    std::size_t subjectLength = 0;
    PVRRegexCacheEntry* e = pvr_getCachedRegexSetToString(a.regex, a.options, a.subject, &subjectLength, a.range,
                                                          a.error, &s.pending, &s.status);
    // With no entry, the length is measured here so the range is still expanded and checked below.
    if (!e) subjectLength = pvr_utf16Length(*a.subject);
    NSRange& range = *a.range;
    // NSUIntegerMax becomes the whole length, e.g. 10 for a 10-unit subject, so only location 0
    // then passes the bounds check.
    if (range.length == NSUIntegerMax) range.length = subjectLength;

    // Comparing against subjectLength - location avoids overflow in location + length, and
    // location is checked first so the subtraction cannot wrap.
    if (range.location > subjectLength || range.length > subjectLength - range.location)
        s.pending.recordException(NSRangeException, "Range or index out of bounds.");
    else if (subjectLength > 2147483646)
        s.pending.recordException(NSRangeException, "String length exceeds INT_MAX.");
    else if (e)
        checkCaptures(a, code, e, s.pending);

    // The work runs only on a clean bind: nothing pending and no ICU failure.
    if (e && !s.pending.any() && U_SUCCESS(s.status)) work(e);
    lock.unlock();
}

// Raises what the locked part found and fills the error out-parameter; only
// reached when something went wrong or ICU warned.
void reportProblems(const PVRRegexOpArgs& a, std::uint32_t code, OpState& s, bool haveResult) {
    if (U_FAILURE(s.status) && !s.pending.any())
        s.pending.recordException(pvr_NSExceptionForRegex(a.regex, a.options, nullptr, s.status));
    pvr_handleDelayedAssert(a.caller, s.pending);
    // Any failure or pending problem has already thrown above, so the status here is U_ZERO_ERROR
    // or an ICU warning (a negative code); a warning with no result goes to the error
    // out-parameter.
    if (s.status < U_ZERO_ERROR && !haveResult && a.error) {
        PVRErrorDetails d;
        d.flags = PVRErrorFlagSubjectRange | ((code == PVRReplaceAllOp && a.replacedCount) ? PVRErrorFlagReplacedCount : 0);
        d.expression = a.regex;
        d.options = a.options;
        d.status = s.status;
        d.subject = a.subject;
        d.subjectRange = *a.range;
        d.replacement = a.replacement;
        d.replacedCount = s.replaced;
        const std::string description = "The ICU library returned an unexpected error.";
        *a.error = pvr_makeNSError(d, &description);
    }
}

// Widens first-match arguments so the shared check and reporting can read them.
PVRRegexOpArgs fullArgs(const PVRFirstMatchArgs& f) {
    PVRRegexOpArgs a;
    a.caller = f.caller;
    a.op = PVRFirstMatchRangeOp;
    a.regex = f.regex;
    a.options = f.options;
    a.capture = f.capture;
    a.subject = f.subject;
    a.range = f.range;
    a.error = f.error;
    a.matchRange = f.matchRange;
    a.matchedString = f.matchedString;
    return a;
}

}  // namespace

PVRRegexResult pvr_performRegexOp(const PVRRegexOpArgs& a) {
    const std::uint32_t code = a.op & PVRRegexOpMask;
    if (code == PVRFirstMatchRangeOp) {
        if (a.error) a.error->reset();
        checkArguments(a, code);
        pvr_performFirstMatchOp(PVRFirstMatchArgs{.caller = a.caller,
                                                  .regex = a.regex,
                                                  .options = a.options,
                                                  .capture = a.capture,
                                                  .subject = a.subject,
                                                  .range = a.range,
                                                  .error = a.error,
                                                  .matchRange = a.matchRange,
                                                  .matchedString = a.matchedString});
        return {};
    }
    if (a.error) a.error->reset();
    checkArguments(a, code);

    OpState s;
    PVRRegexResult result;
    runLocked(a, code, s, [&](PVRRegexCacheEntry* e) {
        switch (code) {
        case PVRReplaceAllOp: {
            std::optional<std::string> text = pvr_replaceString(e, a.op, *a.replacement, &s.pending, &s.status, &s.replaced);
            if (text) result = std::move(*text);
            break;
        }
        case PVRSplitOp:
        case PVRMatchedStringsOp:
        case PVRAllCapturesOp:
        case PVRCapturesArrayOp:
        case PVRCaptureDictionaryOp:
        case PVRCaptureDictionariesOp: result = findAll(a, e, s.pending, &s.status); break;
        default:
            s.pending.recordAssertion(pvr_makeAssertDictionary(__func__, __FILE__, __LINE__, "Unknown regexOp code."));
            break;
        }
    });
    // Reporting runs only when ICU returned something other than U_ZERO_ERROR or a problem is
    // pending.
    if (s.status != U_ZERO_ERROR || s.pending.any())
        reportProblems(a, code, s, !std::holds_alternative<std::monostate>(result));

    if (code == PVRReplaceAllOp && a.replacedCount) *a.replacedCount = s.replaced;
    // The subject is changed only after the lock is released, only when at least one replacement
    // was made and ICU succeeded, and only within the searched range.
    if ((a.op & PVRReplaceInPlaceFlag) && s.replaced > 0 && U_SUCCESS(s.status)) {
        if (const std::string* text = std::get_if<std::string>(&result)) pvr_replaceCharactersInRange(*a.mutableSubject, *a.range, *text);
    }
    return result;
}

void pvr_performFirstMatchOp(const PVRFirstMatchArgs& a) {
    if (a.error) a.error->reset();
    // Raises for the first null argument; it is skipped entirely when none is null.
    if (!a.regex || !a.subject || !a.range) checkArguments(fullArgs(a), PVRFirstMatchRangeOp);
    OpState s;
    runLocked(a, PVRFirstMatchRangeOp, s, [&](PVRRegexCacheEntry* e) { firstMatchRange(a, e, &s.status); });
    // First match has no result value, so any ICU warning reaches the error out-parameter.
    if (s.status != U_ZERO_ERROR || s.pending.any()) reportProblems(fullArgs(a), PVRFirstMatchRangeOp, s, false);
}

bool pvr_isRegexValid(const PVRCaller& caller, const std::string* regex, std::uint32_t options, long* captureCount,
                      std::optional<Error>* error) {
    if (error) error->reset();
    if (!regex) raiseNow(caller, NSInvalidArgumentException, "The regular expression argument is NULL.");
    PVRPending pending;
    PVRCacheLockScope lock;
    lock.lock();
    // A miss compiles, so validity is tested by the same path as matching, and a valid expression
    // stays cached.
    const PVRRegexCacheEntry* e = pvr_getCachedRegex(regex, options, error, &pending);
    const long count = e ? e->captureCount : -1;
    lock.unlock();
    if (captureCount) *captureCount = count;
    // Problems from the lookup are raised only after the lock is released.
    pvr_handleDelayedAssert(caller, pending);
    return e != nullptr;
}

PVRRegexResult pvr_performDictionaryVarArgsOp(PVRRegexOpArgs args, const std::vector<RegexKeyCapture>& keysAndCaptures) {
    constexpr std::size_t kMaxPairs = 62;
    const std::size_t count = std::min(keysAndCaptures.size(), kMaxPairs);
    std::vector<std::string> keys;
    std::vector<int> captures;
    keys.reserve(count + 1);  // never empty storage: an empty list is not a missing one
    captures.reserve(count + 1);
    for (std::size_t i = 0; i < count; ++i) {
        keys.push_back(keysAndCaptures[i].key);
        captures.push_back(keysAndCaptures[i].capture);
    }
    args.keyCount = count;
    args.keys = keys.data();
    args.captures = captures.data();
    return pvr_performRegexOp(args);
}

}  // namespace pv
