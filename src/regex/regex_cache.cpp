/*
 * Keeps compiled ICU expressions in a set-associative cache with LRU replacement. It also keeps
 * UTF-16 conversions of recent subjects in two pools: static storage for short texts and heap
 * storage for longer ones. A lookup tries the last used entry, then a 64-slot lookaside keyed by
 * the expression object's address, then the ways of the set picked by hash and options, and
 * finally compiles into that set's LRU victim. pvr_getCachedRegexSetToString then binds the entry
 * to a buffer holding the subject. cachedRegex checks that pvr_cacheSpinLock is held, and the
 * maintenance functions here take the lock themselves.
 */
#include "regex/regex_cache.h"

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <unicode/ustring.h>

#include "core/memory_warning.h"
#include "core/run_loop.h"
#include "core/text.h"
#include "regex/regex_lru.h"
#include "regex/regex_text.h"

namespace pv {
namespace {

// Entries are grouped as kPVRCacheSets sets of kPVRCacheWays consecutive entries; entry number =
// set * kPVRCacheWays + way.
PVRRegexCacheEntry pvr_cachedRegexes[kPVRCacheEntries];
PVRLRUCacheSet pvr_cachedRegexCacheSets[kPVRCacheSets] = {
    kPVRLRUInitial, kPVRLRUInitial, kPVRLRUInitial, kPVRLRUInitial, kPVRLRUInitial,
    kPVRLRUInitial, kPVRLRUInitial, kPVRLRUInitial, kPVRLRUInitial, kPVRLRUInitial,
    kPVRLRUInitial, kPVRLRUInitial, kPVRLRUInitial};
// This last-hit shortcut is cleared whenever its entry is cleared.
PVRRegexCacheEntry* pvr_lastCachedRegex = nullptr;
// Each slot stores only an entry index. A stale index is harmless because every hit is verified by
// options and text.
std::uint8_t pvr_regexLookasideCache[64] = {};

// Each fixed buffer points at its own row here and is never reallocated.
UChar pvr_lruFixedUniChar[kPVRBufferPoolSize][kPVRFixedBufferUnits];
PVRTextBuffer pvr_lruFixedBuffer[kPVRBufferPoolSize] = {
    {.string = {}, .object = nullptr, .length = 0, .uniChar = pvr_lruFixedUniChar[0], .capacity = kPVRFixedBufferUnits},
    {.string = {}, .object = nullptr, .length = 0, .uniChar = pvr_lruFixedUniChar[1], .capacity = kPVRFixedBufferUnits},
    {.string = {}, .object = nullptr, .length = 0, .uniChar = pvr_lruFixedUniChar[2], .capacity = kPVRFixedBufferUnits},
    {.string = {}, .object = nullptr, .length = 0, .uniChar = pvr_lruFixedUniChar[3], .capacity = kPVRFixedBufferUnits}};
PVRLRUCacheSet pvr_lruFixedBufferCacheSet = kPVRLRUInitial;
// These buffers start without storage and grow with realloc in fillBuffer.
PVRTextBuffer pvr_lruDynamicBuffer[kPVRBufferPoolSize];
PVRLRUCacheSet pvr_lruDynamicBufferCacheSet = kPVRLRUInitial;

// ICU is pointed at this empty text when a binding is dropped, so it no longer refers to a buffer
// that may be refilled.
const UChar pvr_emptyUniCharString[1] = {0};

std::atomic<std::int32_t> pvr_HaveRegisteredForLowMemoryNotifications{0};
std::atomic<std::int32_t> pvr_timeLimit{kPVRDefaultMatchTimeLimit};
std::atomic<std::uint64_t> pvr_compileCount{0};

// A null held string never matches, and sizes are compared before any bytes.
bool sameText(const std::shared_ptr<const std::string>& held, const std::string& s) {
    return held && held->size() == s.size() && pvr_sameBytes(held->data(), s.data(), s.size());
}

// Computes the index by pointer difference; useEntry checks that it lies inside the array.
int entryNumber(const PVRRegexCacheEntry* e) { return static_cast<int>(e - pvr_cachedRegexes); }

int cacheSet(std::uint32_t hash, std::uint32_t options) { return static_cast<int>((hash ^ options) % kPVRCacheSets); }

// Uses the string object's address, not its text, so repeated calls with the same object hit the
// same slot. For example, address 0x1230 with options 2 gives (0x123 + 2 + 0) & 63 = 293 & 63 =
// 37.
std::size_t lookasideIndex(const std::string* expression, std::uint32_t options) {
    const auto address = reinterpret_cast<std::uintptr_t>(expression);
    return ((address >> 4) + options + (options >> 4)) & 63;
}

// Makes the entry the last used one and the lookaside's answer, and marks its
// way used in its set.
void useEntry(PVRRegexCacheEntry* e, std::size_t slot) {
    const int number = entryNumber(e);
    PVR_CHECK(number >= 0 && number < kPVRCacheEntries);
    const int set = cacheSet(e->regexHash, e->options);
    // The entry must sit in the set its hash and options select, which holds because compiles fill
    // only that set.
    PVR_CHECK(number / kPVRCacheWays == set);
    pvr_lastCachedRegex = e;
    pvr_regexLookasideCache[slot] = static_cast<std::uint8_t>(number);
    pvr_lruUse(pvr_cachedRegexCacheSets[set], number % kPVRCacheWays);
}

void useBuffer(PVRTextBuffer* b) {
    // The pool is found by pointer range; a buffer from neither pool fails the check.
    if (b >= pvr_lruFixedBuffer && b < pvr_lruFixedBuffer + kPVRBufferPoolSize) {
        pvr_lruUse(pvr_lruFixedBufferCacheSet, static_cast<int>(b - pvr_lruFixedBuffer));
    } else {
        PVR_CHECK(b >= pvr_lruDynamicBuffer && b < pvr_lruDynamicBuffer + kPVRBufferPoolSize);
        pvr_lruUse(pvr_lruDynamicBufferCacheSet, static_cast<int>(b - pvr_lruDynamicBuffer));
    }
}

// Recognised by the text itself: lengths differ for most other subjects, so
// the byte comparison rarely runs and no hash is needed.
PVRTextBuffer* findBuffer(const std::string& subject) {
    // Searches from the last index down and returns the first buffer holding the same text.
    for (int i = kPVRBufferPoolSize - 1; i >= 0; --i) {
        if (pvr_lruFixedBuffer[i].holds(subject)) return &pvr_lruFixedBuffer[i];
    }
    // A UTF-8 string never has more UTF-16 units than bytes.
    if (subject.size() < static_cast<std::size_t>(kPVRFixedBufferUnits)) return nullptr;
    for (int i = kPVRBufferPoolSize - 1; i >= 0; --i) {
        if (pvr_lruDynamicBuffer[i].holds(subject)) return &pvr_lruDynamicBuffer[i];
    }
    return nullptr;
}

// Converts the subject into the least recently used buffer of the pool its
// length calls for; null when memory runs out.
PVRTextBuffer* fillBuffer(const std::string& subject) {
    // A UTF-8 string never has more UTF-16 units than bytes.
    const std::size_t units = subject.size() < kPVRFixedBufferUnits ? subject.size() : pvr_utf16Length(subject);
    // The pool is chosen by UTF-16 length, and the victim is that pool's least recently used
    // buffer, whose old content is discarded.
    const bool fixed = units < static_cast<std::size_t>(kPVRFixedBufferUnits);
    PVRTextBuffer* b = fixed ? &pvr_lruFixedBuffer[pvr_lruVictim(pvr_lruFixedBufferCacheSet)]
                             : &pvr_lruDynamicBuffer[pvr_lruVictim(pvr_lruDynamicBufferCacheSet)];
    pvr_clearBuffer(b, false);
    // Only heap buffers grow, to exactly the units needed. If realloc fails, the old storage is
    // freed and the buffer is left empty.
    if (!fixed && b->capacity < units) {
        void* grown = std::realloc(b->uniChar, units * sizeof(UChar));
        if (!grown) {
            pvr_clearBuffer(b, true);
            return nullptr;
        }
        b->uniChar = static_cast<UChar*>(grown);
        b->capacity = units;
    }
    // Leading ASCII is widened here, unit for byte; ICU converts the rest.
    const std::size_t size = subject.size();
    const auto* bytes = reinterpret_cast<const unsigned char*>(subject.data());
    std::size_t ascii = 0;
    while (ascii < size && bytes[ascii] < 0x80) {
        b->uniChar[ascii] = bytes[ascii];
        ++ascii;
    }
    int32_t length = static_cast<int32_t>(ascii);
    UErrorCode status = U_ZERO_ERROR;
    if (ascii < size) {
        int32_t rest = 0;
        // The rest goes through ICU, with invalid sequences becoming U+FFFD, and rest receives the
        // units written. For example, "ab" followed by one two-byte character gives 2 + 1 = 3
        // units.
        u_strFromUTF8WithSub(b->uniChar + ascii, static_cast<int32_t>(b->capacity - ascii), &rest,
                             subject.data() + ascii, static_cast<int32_t>(size - ascii), 0xFFFD, nullptr, &status);
        length += rest;
    }
    if (U_FAILURE(status)) {
        pvr_clearBuffer(b, false);
        return nullptr;
    }
    UErrorCode textStatus = U_ZERO_ERROR;
    // The UText wrapper lets a whole-buffer binding skip re-wrapping, and textOpen records whether
    // it opened.
    utext_openUChars(&b->text, b->uniChar, length, &textStatus);
    b->textOpen = U_SUCCESS(textStatus);
    // The text is kept so that later calls can recognise the subject by content.
    b->string.assign(subject);
    b->holding = true;
    b->length = length;
    return b;
}

// Gives ICU the characters of the range from the buffer holding the bound
// subject; NO after an ICU failure.
bool pvr_setCachedRegexToString(PVRRegexCacheEntry* e, PVRTextBuffer* b, NSRange range, UErrorCode* status) {
    // Switching to another buffer's characters invalidates setToRange, so the equality shortcut
    // below cannot skip the new setText.
    if (e->setToUniChar != b->uniChar) {
        e->setToUniChar = b->uniChar;
        e->setToRange = kNotFoundRange;
    }
    e->buffer = b;
    useBuffer(b);
    // With the same characters and range ICU is already set up, and the cached find and match
    // ranges stay valid.
    if (e->setToRange == range) return true;
    e->lastFindRange = kNotFoundRange;
    e->lastMatchRange = kNotFoundRange;
    e->setToRange = range;
    if (range.location == 0 && range.length == static_cast<std::size_t>(b->length) && b->textOpen)
        uregex_setUText(e->icu_regex, &b->text, status);  // the same characters, already wrapped
    else
        uregex_setText(e->icu_regex, e->setToUniChar + range.location, static_cast<int32_t>(range.length), status);
    // On failure the binding is dropped, so the next call sets the text again.
    if (U_FAILURE(*status)) {
        e->buffer = nullptr;
        e->setToRange = kNotFoundRange;
        e->lastFindRange = kNotFoundRange;
        e->lastMatchRange = kNotFoundRange;
        return false;
    }
    return true;
}

}  // namespace

// Shared grown range list, freed by pvr_clearStringCache.
void* pvr_rangesScratchBuffer = nullptr;

namespace {

// Everything after the last-used entry: the lookaside, the set, a compile.
[[gnu::noinline]] PVRRegexCacheEntry* lookUpOrCompile(const std::string* expression, std::uint32_t options,
                                                      std::optional<Error>* error, PVRPending* pending) {
    // Cleared first so that a failed lookup leaves no last entry; useEntry sets it again on
    // success.
    pvr_lastCachedRegex = nullptr;

    const std::size_t slot = lookasideIndex(expression, options);
    PVRRegexCacheEntry* hit = &pvr_cachedRegexes[pvr_regexLookasideCache[slot]];
    if (hit->icu_regex && hit->options == options && sameText(hit->regexString, *expression)) {
        useEntry(hit, slot);
        return hit;
    }
    hit = nullptr;

    const std::uint32_t hash = pvr_stringHash(*expression);
    const int set = cacheSet(hash, options);
    // Checks the ways from highest to lowest; the hash is compared before the text.
    for (int way = kPVRCacheWays - 1; !hit && way >= 0; --way) {
        PVRRegexCacheEntry* e = &pvr_cachedRegexes[set * kPVRCacheWays + way];
        if (e->icu_regex && e->regexHash == hash && e->options == options && sameText(e->regexString, *expression))
            hit = e;
    }
    if (hit) {
        useEntry(hit, slot);
        return hit;
    }

    // On a miss the set's LRU way is cleared, closing its ICU object, before it is refilled.
    const int way = pvr_lruVictim(pvr_cachedRegexCacheSets[set]);
    PVR_CHECK(way >= 0 && way < kPVRCacheWays);
    PVRRegexCacheEntry* e = &pvr_cachedRegexes[set * kPVRCacheWays + way];
    pvr_clearCachedRegex(e);
    // ICU takes int32 lengths, so longer expressions are refused.
    if (expression->size() >= static_cast<std::size_t>(INT_MAX)) {
        pending->recordException(NSRangeException, "Regex string length exceeds INT_MAX");
        return nullptr;
    }
    // Held by shared_ptr, so clones such as the enumeration helper share the text without copying
    // it.
    e->regexString = std::make_shared<const std::string>(*expression);
    e->regexHash = hash;
    e->options = options;

    UParseError parseError{};
    parseError.line = -1;
    parseError.offset = -1;
    UErrorCode status = U_ZERO_ERROR;
    const std::u16string pattern = text::utf8ToUtf16(*expression);
    e->icu_regex = uregex_open(pattern.data(), static_cast<int32_t>(pattern.size()), options, &parseError, &status);
    // Counts every compile attempt, failed ones included; pvr_debugCompileCount reads it.
    pvr_compileCount.fetch_add(1, std::memory_order_relaxed);
    if (U_SUCCESS(status)) e->captureCount = uregex_groupCount(e->icu_regex, &status);
    if (U_SUCCESS(status)) uregex_setTimeLimit(e->icu_regex, pvr_timeLimit.load(std::memory_order_relaxed), &status);
    // Any failure clears the entry and returns null, building an error only when a slot was given.
    if (U_FAILURE(status)) {
        pvr_clearCachedRegex(e);
        pvr_lastCachedRegex = nullptr;
        if (error) {
            PVRErrorDetails details;
            details.expression = expression;
            details.options = options;
            details.parseError = &parseError;
            details.status = status;
            const std::string description = "There was an error compiling the regular expression.";
            *error = pvr_makeNSError(details, &description);
        }
        return nullptr;
    }
    useEntry(e, slot);
    return e;
}

// The same expression as last time is the common case and is kept inline.
inline PVRRegexCacheEntry* cachedRegex(const std::string* expression, std::uint32_t options,
                                       std::optional<Error>* error, PVRPending* pending) {
    PVR_CHECK(pvr_cacheSpinLock.isLocked());
    PVRRegexCacheEntry* last = pvr_lastCachedRegex;
    // Compares by text, so a different string object with the same text and options still takes
    // this path.
    if (last && last->icu_regex && last->options == options && sameText(last->regexString, *expression)) return last;
    return lookUpOrCompile(expression, options, error, pending);
}

}  // namespace

PVRRegexCacheEntry* pvr_getCachedRegex(const std::string* expression, std::uint32_t options,
                                       std::optional<Error>* error, PVRPending* pending) {
    return cachedRegex(expression, options, error, pending);
}

PVRRegexCacheEntry* pvr_getCachedRegexSetToString(const std::string* expression, std::uint32_t options,
                                                  const std::string* subject, std::size_t* subjectLength,
                                                  NSRange* range, std::optional<Error>* error, PVRPending* pending,
                                                  UErrorCode* status) {
    PVRRegexCacheEntry* e = cachedRegex(expression, options, error, pending);
    if (!e) return nullptr;

    // For subjects too long, the entry is returned unbound, with the length and range resolved, so
    // the caller can report the problem.
    if (subject->size() >= static_cast<std::size_t>(INT_MAX - 1)) {
        // Too long for ICU's indices; the caller reports it.
        *subjectLength = pvr_utf16Length(*subject);
        if (range->length == NSUIntegerMax) range->length = *subjectLength;
        return e;
    }

    // The subject the entry is bound to first, then the other copies, and
    // only then a conversion.
    const bool bound = e->isBound() && e->buffer->holds(*subject);
    PVRTextBuffer* b = bound ? e->buffer : findBuffer(*subject);
    if (!b) b = fillBuffer(*subject);
    if (!b) {
        pending->recordAssertion(pvr_makeAssertDictionary(__func__, __FILE__, __LINE__, "Failed to set up UTF16 buffer."));
        return nullptr;
    }
    // Remembers the caller's object, which pvr_flushCachedRegexData matches by identity.
    b->object = subject;

    const std::size_t length = static_cast<std::size_t>(b->length);
    *subjectLength = length;
    if (range->length == NSUIntegerMax) range->length = length;
    // An out-of-range request returns the entry without setting ICU's text; the caller checks the
    // range against *subjectLength.
    if (range->location > length || range->length > length - range->location) return e;

    // A different buffer means the old binding fields are reset without emptying ICU's text, and
    // the new length and generation are recorded.
    if (!bound) {
        pvr_clearCachedRegexSetTo(e, false);
        e->setToLength = b->length;
        e->bufferGeneration = b->generation;
    }
    e->setToObject = subject;
    if (!pvr_setCachedRegexToString(e, b, *range, status)) {
        pending->recordAssertion(pvr_makeAssertDictionary(__func__, __FILE__, __LINE__, "Failed to set up UTF16 buffer."));
        return nullptr;
    }
    return e;
}

// Drops the entry's binding; emptyIcuText decides whether ICU is also pointed at the empty string.
void pvr_clearCachedRegexSetTo(PVRRegexCacheEntry* e, bool emptyIcuText) {
    if (e->icu_regex && emptyIcuText) {
        UErrorCode status = U_ZERO_ERROR;
        uregex_setText(e->icu_regex, pvr_emptyUniCharString, 0, &status);
    }
    e->setToObject = nullptr;
    e->setToRange = kNotFoundRange;
    e->lastMatchRange = kNotFoundRange;
    e->lastFindRange = kNotFoundRange;
    e->setToUniChar = nullptr;
    e->setToLength = 0;
    e->buffer = nullptr;
    e->bufferGeneration = 0;
}

void pvr_clearCachedRegex(PVRRegexCacheEntry* e) {
    pvr_clearCachedRegexSetTo(e);
    if (pvr_lastCachedRegex == e) pvr_lastCachedRegex = nullptr;
    if (e->icu_regex) uregex_close(e->icu_regex);
    e->icu_regex = nullptr;
    e->captureCount = -1;
    e->regexString.reset();
    e->options = 0;
    e->regexHash = 0;
}

// Bumping generation makes any entry's stored bufferGeneration differ from the buffer's. Without
// freeStorage, the characters and the string's capacity are kept for reuse.
void pvr_clearBuffer(PVRTextBuffer* b, bool freeStorage) {
    // Kept storage keeps its wrapper too: it holds nothing, and the next fill
    // opens it again over the same characters.
    if (freeStorage && b->textOpen) utext_close(&b->text);
    b->textOpen = false;
    if (freeStorage) {
        std::free(b->uniChar);
        b->uniChar = nullptr;
        b->capacity = 0;
        std::string().swap(b->string);
    } else {
        b->string.clear();
    }
    b->holding = false;
    ++b->generation;
    b->object = nullptr;
    b->length = 0;
}

void pvr_clearStringCache() {
    pvr_lastCachedRegex = nullptr;
    std::free(pvr_rangesScratchBuffer);
    pvr_rangesScratchBuffer = nullptr;
    for (PVRRegexCacheEntry& e : pvr_cachedRegexes) pvr_clearCachedRegex(&e);
    for (PVRTextBuffer& b : pvr_lruFixedBuffer) {
        pvr_clearBuffer(&b, false);
        std::string().swap(b.string);  // the characters' storage is static, the text's is not
    }
    // Heap buffers are released entirely.
    for (PVRTextBuffer& b : pvr_lruDynamicBuffer) pvr_clearBuffer(&b, true);
}

// Clears every other pooled copy of the same text, then the bound buffer, then the binding itself.
void pvr_discardBoundSubject(PVRRegexCacheEntry* e) {
    if (e->isBound()) {
        PVRTextBuffer* bound = e->buffer;
        for (PVRTextBuffer* pool : {pvr_lruFixedBuffer, pvr_lruDynamicBuffer}) {
            for (int i = 0; i < kPVRBufferPoolSize; ++i) {
                if (&pool[i] != bound && pool[i].holds(bound->string)) pvr_clearBuffer(&pool[i], false);
            }
        }
        // Entries bound to the same copy see it refilled and bind afresh.
        pvr_clearBuffer(bound, false);
    }
    pvr_clearCachedRegexSetTo(e);
}

void pvr_clearStringCacheWithLock() {
    PVRCacheLockScope lock;
    lock.lock();
    pvr_clearStringCache();
    lock.unlock();
}

void pvr_flushCachedRegexData(const std::string& subject) {
    // The length and hash are computed before taking the lock. Entries and buffers match either by
    // object identity or by equal UTF-16 length and hash.
    const std::size_t length = pvr_utf16Length(subject);
    const std::uint32_t hash = pvr_stringHash(subject);
    auto matches = [&](const void* object, std::int32_t otherLength, const std::string& otherText) {
        return object == &subject ||
               (static_cast<std::size_t>(otherLength) == length && pvr_stringHash(otherText) == hash);
    };
    PVRCacheLockScope lock;
    lock.lock();
    for (PVRRegexCacheEntry& e : pvr_cachedRegexes) {
        if (e.isBound() && matches(e.setToObject, e.setToLength, e.setToString())) pvr_clearCachedRegexSetTo(&e);
    }
    for (PVRTextBuffer* pool : {pvr_lruFixedBuffer, pvr_lruDynamicBuffer}) {
        for (int i = 0; i < kPVRBufferPoolSize; ++i) {
            if (pool[i].holding && matches(pool[i].object, pool[i].length, pool[i].string)) pvr_clearBuffer(&pool[i], false);
        }
    }
    lock.unlock();
}

// Never waits for the lock: if it is busy, the clear is retried after 100 ms on the current run
// loop, or on the main one.
void PVRLowMemoryWarningObserver::lowMemoryWarning() {
    if (pvr_cacheSpinLock.try_lock()) {
        pvr_clearStringCache();
        pvr_cacheSpinLock.unlock();
        return;
    }
    RunLoop* loop = RunLoop::current();
    Timer::scheduled(loop ? *loop : RunLoop::main(), std::chrono::milliseconds(100), false,
                     [](Timer&) { lowMemoryWarning(); });
}

bool pvr_RegisterForLowMemoryNotifications() {
    std::int32_t expected = 0;
    // The compare-exchange lets only the first call add the handler; later calls return false.
    if (!pvr_HaveRegisteredForLowMemoryNotifications.compare_exchange_strong(expected, 1, std::memory_order_acq_rel))
        return false;
    addMemoryWarningHandler(&PVRLowMemoryWarningObserver::lowMemoryWarning);
    return true;
}

namespace {
// Registers during static initialisation.
[[maybe_unused]] const bool pvr_registeredAtLoad = pvr_RegisterForLowMemoryNotifications();
}  // namespace

// The new limit applies to existing entries and to later compiles; enumeration helpers already
// created keep the limit they received.
void pvr_setMatchTimeLimit(std::int32_t limit) {
    PVRCacheLockScope lock;
    lock.lock();
    pvr_timeLimit.store(limit, std::memory_order_relaxed);
    for (PVRRegexCacheEntry& e : pvr_cachedRegexes) {
        UErrorCode status = U_ZERO_ERROR;
        if (e.icu_regex) uregex_setTimeLimit(e.icu_regex, limit, &status);
    }
    lock.unlock();
}

std::int32_t pvr_matchTimeLimit() { return pvr_timeLimit.load(std::memory_order_relaxed); }

int pvr_cachedRegexEntryIndex(const std::string& expression, std::uint32_t options) {
    PVRCacheLockScope lock;
    lock.lock();
    int found = -1;
    // Linear scan under the lock, returning the first matching index, or -1.
    for (int i = 0; i < kPVRCacheEntries && found < 0; ++i) {
        const PVRRegexCacheEntry& e = pvr_cachedRegexes[i];
        if (e.icu_regex && e.options == options && sameText(e.regexString, expression)) found = i;
    }
    lock.unlock();
    return found;
}

std::uint64_t pvr_debugCompileCount() { return pvr_compileCount.load(std::memory_order_relaxed); }

PVRBufferPool pvr_bufferPoolHolding(const std::string& subject) {
    PVRCacheLockScope lock;
    lock.lock();
    PVRBufferPool pool = PVRBufferPool::None;
    for (const PVRTextBuffer& b : pvr_lruFixedBuffer)
        if (b.holds(subject)) pool = PVRBufferPool::Fixed;
    // Checked after the fixed pool, so Dynamic is reported if both pools hold the text.
    for (const PVRTextBuffer& b : pvr_lruDynamicBuffer)
        if (b.holds(subject)) pool = PVRBufferPool::Dynamic;
    lock.unlock();
    return pool;
}

}  // namespace pv
