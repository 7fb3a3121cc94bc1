#include <gtest/gtest.h>
#include <unicode/uregex.h>

#include <chrono>

#include "core/memory_warning.h"
#include "core/run_loop.h"
#include "regex/mutable_string_regex_additions.h"
#include "regex/regex_cache.h"
#include "regex/regex_lru.h"
#include "regex/regex_text.h"
#include "regex/string_regex_additions.h"

namespace pv {
namespace {

using namespace std::chrono_literals;

class RegexCache : public testing::Test {
protected:
    void SetUp() override { clearStringCache(); }

    // Distinct expressions that fall into one cache set.
    static std::vector<std::string> expressionsInSet(int set, RegexOptions options, std::size_t count) {
        std::vector<std::string> out;
        for (int i = 0; out.size() < count; ++i) {
            std::string e = "e" + std::to_string(i) + "\\d";
            if (static_cast<int>((pvr_stringHash(e) ^ options) % kPVRCacheSets) == set) out.push_back(e);
        }
        return out;
    }

    // Looks the text up through a fresh string object, so that neither the
    // last-used entry nor the lookaside slot can recognise it by address.
    static void use(const std::string& expression, RegexOptions options = 0) {
        const std::string copy(expression.data(), expression.size());
        ASSERT_TRUE(isRegexValid(copy, options, nullptr));
    }
};

TEST(RegexLru, ChoosesWaysThreeToZeroFromTheInitialStateThenTheLeastRecentlyUsed) {
    PVRLRUCacheSet word = kPVRLRUInitial;
    std::vector<int> order;
    for (int i = 0; i < 4; ++i) {
        order.push_back(pvr_lruVictim(word));
        pvr_lruUse(word, order.back());
    }
    EXPECT_EQ(order, (std::vector<int>{3, 2, 1, 0}));
    EXPECT_EQ(pvr_lruVictim(word), 3);
    pvr_lruUse(word, 3);
    pvr_lruUse(word, 1);
    EXPECT_EQ(pvr_lruVictim(word), 2);
}

TEST_F(RegexCache, FullSetEvictsItsLeastRecentlyUsedExpression) {
    const int set = 5;
    const auto e = expressionsInSet(set, 0, 6);
    const std::uint64_t compiled = pvr_debugCompileCount();
    for (int i = 0; i < 4; ++i) use(e[i]);
    EXPECT_EQ(pvr_debugCompileCount(), compiled + 4);
    std::set<int> slots;
    for (int i = 0; i < 4; ++i) {
        const int slot = pvr_cachedRegexEntryIndex(e[i], 0);
        EXPECT_EQ(slot / kPVRCacheWays, set) << e[i];
        slots.insert(slot);
    }
    EXPECT_EQ(slots.size(), 4u);

    // Each way is found again without compiling, whatever entry was used last.
    for (int i : {3, 1, 0, 2, 3}) use(e[i]);
    EXPECT_EQ(pvr_debugCompileCount(), compiled + 4);

    // e[1] is now the least recently used: the fifth expression takes its way.
    const int e1Slot = pvr_cachedRegexEntryIndex(e[1], 0);
    use(e[4]);
    EXPECT_EQ(pvr_debugCompileCount(), compiled + 5);
    EXPECT_EQ(pvr_cachedRegexEntryIndex(e[1], 0), -1);
    EXPECT_EQ(pvr_cachedRegexEntryIndex(e[4], 0), e1Slot);
    use(e[0]);
    use(e[2]);
    use(e[3]);
    EXPECT_EQ(pvr_debugCompileCount(), compiled + 5);
    use(e[1]);  // evicted, so compiled again, in place of e[4]
    EXPECT_EQ(pvr_debugCompileCount(), compiled + 6);
    EXPECT_EQ(pvr_cachedRegexEntryIndex(e[4], 0), -1);
}

TEST_F(RegexCache, SameTextWithOtherOptionsIsAnotherEntry) {
    const std::uint64_t compiled = pvr_debugCompileCount();
    EXPECT_EQ(rangeOfRegex("ABC", "b", 0, kWholeStringRange, 0, nullptr), kNotFoundRange);
    EXPECT_EQ(rangeOfRegex("ABC", "b", UREGEX_CASE_INSENSITIVE, kWholeStringRange, 0, nullptr), NSMakeRange(1, 1));
    EXPECT_EQ(pvr_debugCompileCount(), compiled + 2);
    EXPECT_NE(pvr_cachedRegexEntryIndex("b", 0), pvr_cachedRegexEntryIndex("b", UREGEX_CASE_INSENSITIVE));
    EXPECT_EQ(rangeOfRegex("xBx", "b", 0, kWholeStringRange, 0, nullptr), kNotFoundRange);
    EXPECT_EQ(pvr_debugCompileCount(), compiled + 2);
}

TEST_F(RegexCache, SubjectsBelow2048UnitsUseFixedBuffersAndLongerOnesHeapBuffers) {
    std::string han2047, han2048, emoji2047, emoji2048;
    for (int i = 0; i < 2047; ++i) han2047 += "中";
    han2048 = han2047 + "中";
    for (int i = 0; i < 1023; ++i) emoji2047 += "😀";
    emoji2048 = emoji2047 + "😀";
    emoji2047 += "a";
    for (const std::string* s : {&han2047, &han2048, &emoji2047, &emoji2048}) {
        EXPECT_TRUE(isMatchedByRegex(*s, "\\S$"));
    }
    EXPECT_EQ(pvr_bufferPoolHolding(han2047), PVRBufferPool::Fixed);
    EXPECT_EQ(pvr_bufferPoolHolding(emoji2047), PVRBufferPool::Fixed);
    EXPECT_EQ(pvr_bufferPoolHolding(han2048), PVRBufferPool::Dynamic);
    EXPECT_EQ(pvr_bufferPoolHolding(emoji2048), PVRBufferPool::Dynamic);
    EXPECT_EQ(rangeOfRegex(emoji2048, "😀$"), NSMakeRange(2046, 2));
    EXPECT_EQ(rangeOfRegex(emoji2047, "a$"), NSMakeRange(2046, 1));
}

TEST_F(RegexCache, ManySubjectsInTurnStillGiveTheirOwnAnswers) {
    // More subjects than buffers, of both pool sizes, alternating.
    std::vector<std::string> subjects;
    for (int i = 0; i < 10; ++i) subjects.push_back(std::string(i % 2 ? 3000 : 10, 'x') + "#" + std::to_string(i));
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(stringByMatching(subjects[i], "#(\\d+)", 1), std::to_string(i));
        }
    }
}

TEST_F(RegexCache, ChangedSubjectIsReboundEvenWithEqualLengthAndHash) {
    std::string subject(300, 'a');
    subject[60] = '1';
    EXPECT_EQ(rangeOfRegex(subject, "\\d"), NSMakeRange(60, 1));
    const std::uint32_t hashBefore = pvr_stringHash(subject);
    subject[60] = 'a';
    subject[61] = '7';  // outside the sampled parts of the hash
    ASSERT_EQ(pvr_stringHash(subject), hashBefore);
    EXPECT_EQ(rangeOfRegex(subject, "\\d"), NSMakeRange(61, 1));
    subject += "22";
    EXPECT_EQ(componentsMatchedByRegex(subject, "\\d+"), (std::vector<std::string>{"7", "22"}));
}

TEST_F(RegexCache, BindingFollowsRangesReplacementsAndCopiesReused) {
    std::string subject = "id 42, 中文 7 😀 x9";
    // One entry bound to the whole subject, then to a part (ICU's text is the
    // part, so ^ anchors at its start), then to the whole again.
    EXPECT_EQ(rangeOfRegex(subject, "^\\d"), kNotFoundRange);
    EXPECT_EQ(rangeOfRegex(subject, "^\\d", NSMakeRange(4, 5)), NSMakeRange(4, 1));
    EXPECT_EQ(rangeOfRegex(subject, "^\\d"), kNotFoundRange);

    // A replacement on the binding a search left.
    EXPECT_TRUE(isMatchedByRegex(subject, "\\d+"));
    EXPECT_EQ(stringByReplacingOccurrencesOfRegex(subject, "\\d+", "<$0>"), "id <42>, 中文 <7> 😀 x<9>");

    // Changed in place through one expression: another expression bound to
    // the old text answers for the new one.
    EXPECT_EQ(rangeOfRegex(subject, "\\p{Han}+"), NSMakeRange(7, 2));
    EXPECT_EQ(replaceOccurrencesOfRegex(subject, "\\d+", "#"), 3);
    EXPECT_EQ(subject, "id #, 中文 # 😀 x#");
    EXPECT_EQ(rangeOfRegex(subject, "\\p{Han}+"), NSMakeRange(6, 2));

    // The copy an entry is bound to is handed to other subjects meanwhile.
    const std::string first = "a1";
    EXPECT_EQ(stringByMatching(first, "\\d"), "1");
    for (int i = 2; i < 7; ++i) EXPECT_EQ(stringByMatching("b" + std::to_string(i), "[a-z]"), "b");
    EXPECT_EQ(stringByMatching(std::string("b6"), "\\d"), "6");
    EXPECT_EQ(stringByMatching(first, "\\d"), "1");
}

TEST_F(RegexCache, FlushForgetsTheStringsCopiesByObjectOrContent) {
    std::string subject = "subject 1";
    EXPECT_TRUE(isMatchedByRegex(subject, "\\d"));
    ASSERT_EQ(pvr_bufferPoolHolding(subject), PVRBufferPool::Fixed);
    flushCachedRegexData(subject);
    EXPECT_EQ(pvr_bufferPoolHolding(subject), PVRBufferPool::None);
    EXPECT_TRUE(isMatchedByRegex(subject, "\\d"));

    // Changed since it was matched: the copy of the old text goes with the object.
    const std::string before = subject;
    subject = "changed 2";
    flushCachedRegexData(subject);
    EXPECT_EQ(pvr_bufferPoolHolding(before), PVRBufferPool::None);
    EXPECT_EQ(stringByMatching(subject, "\\d"), "2");
}

TEST_F(RegexCache, ClearingEmptiesEntriesAndBuffers) {
    const std::string subject = "x1";
    EXPECT_TRUE(isMatchedByRegex(subject, "\\d"));
    const std::uint64_t compiled = pvr_debugCompileCount();
    clearStringCache();
    EXPECT_EQ(pvr_cachedRegexEntryIndex("\\d", 0), -1);
    EXPECT_EQ(pvr_bufferPoolHolding(subject), PVRBufferPool::None);
    EXPECT_TRUE(isMatchedByRegex(subject, "\\d"));
    EXPECT_EQ(pvr_debugCompileCount(), compiled + 1);
}

TEST_F(RegexCache, LowMemoryWarningEmptiesTheCache) {
    const std::string subject = "x1";
    EXPECT_TRUE(isMatchedByRegex(subject, "\\d"));
    postMemoryWarning();
    EXPECT_EQ(pvr_cachedRegexEntryIndex("\\d", 0), -1);
    EXPECT_EQ(pvr_bufferPoolHolding(subject), PVRBufferPool::None);
}

TEST_F(RegexCache, LowMemoryWarningDuringAnOperationFlushesATenthOfASecondLater) {
    RunLoop& loop = RunLoop::main();
    loop.useVirtualClock(true);
    loop.advance(1s);  // retries left by earlier warnings run now, not mid-test
    const std::string subject = "x1";
    EXPECT_TRUE(isMatchedByRegex(subject, "\\d"));

    pvr_cacheSpinLock.lock();  // as an operation on another thread would
    postMemoryWarning();
    pvr_cacheSpinLock.unlock();
    EXPECT_NE(pvr_cachedRegexEntryIndex("\\d", 0), -1);

    pvr_cacheSpinLock.lock();
    loop.advance(100ms);  // busy again: tries once more later
    pvr_cacheSpinLock.unlock();
    EXPECT_NE(pvr_cachedRegexEntryIndex("\\d", 0), -1);

    loop.advance(99ms);
    EXPECT_NE(pvr_cachedRegexEntryIndex("\\d", 0), -1);
    loop.advance(1ms);
    EXPECT_EQ(pvr_cachedRegexEntryIndex("\\d", 0), -1);
    EXPECT_EQ(pvr_bufferPoolHolding(subject), PVRBufferPool::None);
    loop.useVirtualClock(false);
}

}  // namespace
}  // namespace pv
