#include "regex/regex_operations.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "regex/regex_cache.h"
#include "regex/regex_cache_lock.h"
#include "regex/regex_replace.h"
#include "regex/regex_text.h"

namespace pv {
namespace {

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
void checkCaptures(const PVRRegexOpArgs& a, std::uint32_t code, const PVRRegexCacheEntry* e, PVRPending& pending) {
    if ((code == PVRFirstMatchRangeOp || code == PVRMatchedStringsOp) && (a.capture < 0 || a.capture > e->captureCount)) {
        pending.recordException(NSInvalidArgumentException, "The capture argument is not valid.");
        return;
    }
    if (code != PVRCaptureDictionaryOp && code != PVRCaptureDictionariesOp) return;
    for (std::size_t i = 0; i < a.keyCount; ++i) {
        const int capture = a.captures[i];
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
    r.findLimit = (code == PVRCapturesArrayOp || code == PVRCaptureDictionaryOp) ? 1 : NSNotFound;
    r.capture = a.capture;
    r.rangesScratchBuffer = &pvr_rangesScratchBuffer;
    PVRRegexResult result;
    if (!pvr_findRanges(e, a.op, r, &pending, status) && U_SUCCESS(*status)) {
        if (r.found == 0) result = emptyResult(a.op);
        else if (code == PVRCaptureDictionaryOp || code == PVRCaptureDictionariesOp)
            result = pvr_makeDictionary(e, a.op, r, a.keyCount, a.keys, a.captures);
        else result = pvr_makeArray(e, a.op, r);
    }
    std::free(pvr_rangesScratchBuffer);
    pvr_rangesScratchBuffer = nullptr;
    return result;
}

void firstMatchRange(const PVRRegexOpArgs& a, PVRRegexCacheEntry* e, UErrorCode* status) {
    NSRange search = *a.range;
    NSRange found = kNotFoundRange;
    if (pvr_search(e, &search, false, status)) {
        found = a.capture == 0 ? e->lastMatchRange : pvr_captureRange(e, static_cast<int32_t>(a.capture), status);
        if (U_FAILURE(*status)) found = kNotFoundRange;
    }
    if (a.matchRange) *a.matchRange = found;
    if (a.matchedString && found.location != NSNotFound)
        *a.matchedString = pvr_utf8Substring(reinterpret_cast<const char16_t*>(e->setToUniChar), found);
}

}  // namespace

PVRRegexResult pvr_performRegexOp(const PVRRegexOpArgs& a) {
    if (a.error) a.error->reset();
    const std::uint32_t code = a.op & PVRRegexOpMask;
    checkArguments(a, code);

    PVRPending pending;
    PVRRegexResult result;
    UErrorCode status = U_ZERO_ERROR;
    long replaced = -1;
    PVRCacheLockScope lock;
    lock.lock();
    std::size_t subjectLength = 0;
    PVRRegexCacheEntry* e = pvr_getCachedRegexSetToString(a.regex, a.options, a.subject, &subjectLength, a.range,
                                                          a.error, &pending, &status);
    if (!e) subjectLength = pvr_utf16Length(*a.subject);
    NSRange& range = *a.range;
    if (range.length == NSUIntegerMax) range.length = subjectLength;

    if (range.location > subjectLength || range.length > subjectLength - range.location)
        pending.recordException(NSRangeException, "Range or index out of bounds.");
    else if (subjectLength > 2147483646)
        pending.recordException(NSRangeException, "String length exceeds INT_MAX.");
    else if (e)
        checkCaptures(a, code, e, pending);

    if (e && !pending.any() && U_SUCCESS(status)) {
        switch (code) {
        case PVRFirstMatchRangeOp: firstMatchRange(a, e, &status); break;
        case PVRReplaceAllOp: {
            std::optional<std::string> text = pvr_replaceString(e, a.op, *a.replacement, &pending, &status, &replaced);
            if (text) result = std::move(*text);
            break;
        }
        case PVRSplitOp:
        case PVRMatchedStringsOp:
        case PVRAllCapturesOp:
        case PVRCapturesArrayOp:
        case PVRCaptureDictionaryOp:
        case PVRCaptureDictionariesOp: result = findAll(a, e, pending, &status); break;
        default:
            pending.recordAssertion(pvr_makeAssertDictionary(__func__, __FILE__, __LINE__, "Unknown regexOp code."));
            break;
        }
    }
    lock.unlock();

    if (U_FAILURE(status) && !pending.any()) pending.recordException(pvr_NSExceptionForRegex(a.regex, a.options, nullptr, status));
    pvr_handleDelayedAssert(a.caller, pending);

    if (code == PVRReplaceAllOp && a.replacedCount) *a.replacedCount = replaced;
    if ((a.op & PVRReplaceInPlaceFlag) && replaced > 0 && U_SUCCESS(status)) {
        if (const std::string* text = std::get_if<std::string>(&result)) pvr_replaceCharactersInRange(*a.mutableSubject, range, *text);
    }
    if (status < U_ZERO_ERROR && std::holds_alternative<std::monostate>(result) && a.error) {
        PVRErrorDetails d;
        d.flags = PVRErrorFlagSubjectRange | ((code == PVRReplaceAllOp && a.replacedCount) ? PVRErrorFlagReplacedCount : 0);
        d.expression = a.regex;
        d.options = a.options;
        d.status = status;
        d.subject = a.subject;
        d.subjectRange = range;
        d.replacement = a.replacement;
        d.replacedCount = replaced;
        const std::string description = "The ICU library returned an unexpected error.";
        *a.error = pvr_makeNSError(d, &description);
    }
    return result;
}

bool pvr_isRegexValid(const PVRCaller& caller, const std::string* regex, std::uint32_t options, long* captureCount,
                      std::optional<Error>* error) {
    if (error) error->reset();
    if (!regex) raiseNow(caller, NSInvalidArgumentException, "The regular expression argument is NULL.");
    PVRPending pending;
    PVRCacheLockScope lock;
    lock.lock();
    const PVRRegexCacheEntry* e = pvr_getCachedRegex(regex, options, error, &pending);
    const long count = e ? e->captureCount : -1;
    lock.unlock();
    if (captureCount) *captureCount = count;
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
