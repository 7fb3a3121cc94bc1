// The process-wide store of compiled expressions: a 13-set, 4-way cache of
// ICU expressions keyed by expression text and options, each entry bound to
// the subject it last searched, and two pools of UTF-16 copies of subjects
// (fixed storage below 2048 units, heap storage above) reused across calls.
// Everything here except the functions marked otherwise needs
// pvr_cacheSpinLock held.
#pragma once

#include <unicode/uregex.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "regex/ns_range.h"
#include "regex/regex_cache_lock.h"
#include "regex/regex_errors.h"
#include "regex/regex_text.h"

namespace pv {

inline constexpr int kPVRCacheSets = 13;
inline constexpr int kPVRCacheWays = 4;
inline constexpr int kPVRCacheEntries = kPVRCacheSets * kPVRCacheWays;
inline constexpr int kPVRBufferPoolSize = 4;
// Subjects shorter than this (in UTF-16 units) use the fixed buffers.
inline constexpr std::int32_t kPVRFixedBufferUnits = 2048;

// A UTF-16 copy of one subject. Subjects arrive as UTF-8, so ICU always works
// on such a copy; the UTF-8 text is kept to recognise the subject again. Both
// keep their storage when the buffer is refilled, so reuse never allocates.
struct PVRTextBuffer {
    std::string string;            // the subject's UTF-8 text, when holding
    bool holding = false;          // false when the buffer is empty
    std::uint32_t generation = 0;  // changes whenever the buffer is emptied or refilled
    const void* object = nullptr;  // the caller's string object, for flushing only
    std::int32_t length = 0;       // UTF-16 units
    UChar* uniChar = nullptr;
    std::size_t capacity = 0;  // units that fit in uniChar
    // ICU's view of all length units of uniChar, opened when the buffer is
    // filled: binding a whole subject then costs ICU no new wrapper.
    UText text = UTEXT_INITIALIZER;
    bool textOpen = false;

    bool holds(std::string_view subject) const {
        return holding && string.size() == subject.size() && pvr_sameBytes(string.data(), subject.data(), subject.size());
    }
};

struct PVRRegexCacheEntry {
    std::shared_ptr<const std::string> regexString;  // null for an empty entry
    std::uint32_t regexHash = 0;
    std::uint32_t options = 0;
    URegularExpression* icu_regex = nullptr;
    std::int32_t captureCount = -1;
    const void* setToObject = nullptr;  // the caller's string object, for flushing only
    std::int32_t setToLength = 0;
    const UChar* setToUniChar = nullptr;  // characters of the whole bound subject
    NSRange setToRange = kNotFoundRange;  // the part of it ICU sees as its text
    NSRange lastFindRange = kNotFoundRange;
    NSRange lastMatchRange = kNotFoundRange;
    // The buffer holding the bound subject's text and its generation when
    // bound: a buffer refilled since then leaves the entry unbound.
    PVRTextBuffer* buffer = nullptr;
    std::uint32_t bufferGeneration = 0;

    bool isBound() const { return buffer && buffer->holding && buffer->generation == bufferGeneration; }
    // The bound subject's text; only while bound.
    const std::string& setToString() const { return buffer->string; }
};

// Looks the expression up, compiling it on a miss. A compile failure leaves
// no entry, stores the compile error in *error when given and returns null.
PVRRegexCacheEntry* pvr_getCachedRegex(const std::string* expression, std::uint32_t options,
                                       std::optional<Error>* error, PVRPending* pending);

// Looks up and binds the subject and range: on success ICU's text is the
// range. Reports the subject's UTF-16 length and replaces a range length of
// NSUIntegerMax by it. A range that does not fit, or a subject too long to
// index, returns the entry unbound for the caller to report.
PVRRegexCacheEntry* pvr_getCachedRegexSetToString(const std::string* expression, std::uint32_t options,
                                                  const std::string* subject, std::size_t* subjectLength,
                                                  NSRange* range, std::optional<Error>* error, PVRPending* pending,
                                                  UErrorCode* status);

void pvr_clearCachedRegex(PVRRegexCacheEntry* entry);
// Unbinds the entry; ICU is given an empty text unless the caller is about
// to give it the next one anyway.
void pvr_clearCachedRegexSetTo(PVRRegexCacheEntry* entry, bool emptyIcuText = true);
void pvr_clearBuffer(PVRTextBuffer* buffer, bool freeStorage);
void pvr_clearStringCache();
// Before a subject is changed in place: drops its copies and the binding.
void pvr_discardBoundSubject(PVRRegexCacheEntry* entry);

// Growable storage for range lists that outgrow the stack, freed at the end
// of each operation.
extern void* pvr_rangesScratchBuffer;

// Locks by itself: unbinds every entry and empties every buffer that holds
// this string (the same object, or the same length and hash; the hashes of
// the copies are taken here rather than on every fill).
void pvr_flushCachedRegexData(const std::string& subject);
// Locks by itself.
void pvr_clearStringCacheWithLock();

// Receives the platform's low-memory warning: empties the store, or, when an
// operation holds the lock, tries again 0.1 s later on the current run loop.
struct PVRLowMemoryWarningObserver {
    static void lowMemoryWarning();
};
// Registers the observer once per process; answers whether this call did.
bool pvr_RegisterForLowMemoryNotifications();

// Upper bound on matching work, in ICU's time units (about 0.13 ms each on
// current hardware), so that an expression that backtracks catastrophically
// ends with an ICU error instead of hanging its caller. ICU counts from the
// moment it is given its text or reset, so the bound covers one operation's
// whole search. Applies to every compiled expression (locks by itself).
inline constexpr std::int32_t kPVRDefaultMatchTimeLimit = 20000;
void pvr_setMatchTimeLimit(std::int32_t limit);
std::int32_t pvr_matchTimeLimit();

// Diagnostics (lock taken inside).
int pvr_cachedRegexEntryIndex(const std::string& expression, std::uint32_t options);  // -1 when absent
std::uint64_t pvr_debugCompileCount();
enum class PVRBufferPool { None, Fixed, Dynamic };
PVRBufferPool pvr_bufferPoolHolding(const std::string& subject);

}  // namespace pv
