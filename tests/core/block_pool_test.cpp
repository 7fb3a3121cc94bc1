#include "core/block_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "core/value.h"

namespace pv {
namespace {

// A tree of every pooled kind: strings short and long, arrays, dictionaries
// large enough for their index, decimals kept as text.
Value tree(int seed) {
    Array items;
    for (int i = 0; i < 50; ++i) {
        Dictionary d;
        for (int k = 0; k < 14; ++k) d.set("key" + std::to_string(k), seed + i + k);
        d.set("name", std::string(static_cast<std::size_t>(i), 'n'));
        d.set("exact", Decimal{"12345678901234567890." + std::to_string(i)});
        items.push_back(Value(std::move(d)));
    }
    return Value(std::move(items));
}

TEST(BlockPool, BlocksOfEverySizeAreDistinctAlignedAndKeepTheirBytes) {
    std::vector<std::pair<unsigned char*, std::size_t>> blocks;
    for (int round = 0; round < 3; ++round)
        for (std::size_t size = 1; size <= block_pool::kMaxBlock + 64; size += 7) {
            auto* b = static_cast<unsigned char*>(block_pool::takeBlock(size));
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % alignof(std::max_align_t), 0u) << size;
            std::memset(b, static_cast<int>(size & 0xFF), size);
            blocks.emplace_back(b, size);
        }
    std::set<unsigned char*> distinct;
    for (const auto& [b, size] : blocks) {
        distinct.insert(b);
        for (std::size_t i = 0; i < size; ++i) ASSERT_EQ(b[i], static_cast<unsigned char>(size & 0xFF)) << size;
    }
    EXPECT_EQ(distinct.size(), blocks.size());
    for (const auto& [b, size] : blocks) block_pool::returnBlock(b, size);
}

TEST(BlockPool, BlocksTakenOnOneThreadAreGivenBackOnAnother) {
    // More blocks than a thread's batch, so lists travel through the depot.
    constexpr std::size_t kCount = 5000;
    for (int round = 0; round < 3; ++round) {
        std::vector<std::uint32_t*> blocks(kCount);
        std::thread taker([&] {
            for (std::size_t i = 0; i < kCount; ++i) {
                blocks[i] = static_cast<std::uint32_t*>(block_pool::takeBlock(sizeof(std::uint32_t) * (1 + i % 8)));
                *blocks[i] = static_cast<std::uint32_t>(i);
            }
        });
        taker.join();
        std::thread giver([&] {
            for (std::size_t i = 0; i < kCount; ++i) {
                ASSERT_EQ(*blocks[i], i);
                block_pool::returnBlock(blocks[i], sizeof(std::uint32_t) * (1 + i % 8));
            }
        });
        // Meanwhile this thread takes and gives back its own.
        for (std::size_t i = 0; i < kCount; ++i) block_pool::returnBlock(block_pool::takeBlock(24), 24);
        giver.join();
    }
}

TEST(BlockPool, TreesBuiltOnOneThreadAreFreedOnAnother) {
    // Replies are parsed on a worker and dropped on the main thread, and the
    // other way round; blocks change hands through the threads' caches.
    for (int round = 0; round < 4; ++round) {
        std::vector<Value> built(20);
        std::thread maker([&] {
            for (std::size_t i = 0; i < built.size(); ++i) built[i] = tree(static_cast<int>(i));
        });
        maker.join();
        std::thread dropper([&] {
            for (std::size_t i = 0; i < built.size(); ++i) {
                ASSERT_EQ(built[i][std::size_t{49}]["key13"], Value(static_cast<int>(i) + 49 + 13));
                built[i] = Value();
            }
        });
        // Meanwhile this thread builds and frees its own.
        for (int i = 0; i < 20; ++i) EXPECT_EQ(tree(i)[std::size_t{3}]["name"], Value("nnn"));
        dropper.join();
    }
}

TEST(BlockPool, ValuesOutliveTheThreadThatMadeThem) {
    Value kept;
    std::thread([&] {
        kept = tree(7);
        Value dropped = tree(8);  // freed into this thread's cache just before it ends
    }).join();
    EXPECT_EQ(kept[std::size_t{0}]["exact"], Value(Decimal{"12345678901234567890.0"}));
    Value copy = kept;
    copy.mutableArray().clear();
    EXPECT_EQ(kept.array().size(), 50u);
}

#if defined(__SANITIZE_ADDRESS__)
// The test build must still catch a tree used after it was freed.
TEST(BlockPoolDeathTest, AddressSanitizerCatchesAUseOfAFreedTree) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            const std::string* name = nullptr;
            {
                Value kept = tree(1);
                name = &kept[std::size_t{5}]["name"].string();
            }
            for (int i = 0; i < 100; ++i) (void)tree(i);  // blocks freed and taken again
            std::printf("%c\n", (*name)[0]);
        },
        "heap-use-after-free");
}

TEST(BlockPoolDeathTest, AddressSanitizerCatchesABlockUsedAfterItWasGivenBack) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto* block = static_cast<volatile char*>(block_pool::takeBlock(40));
            block[0] = 'x';
            block_pool::returnBlock(const_cast<char*>(block), 40);
            std::printf("%c\n", block[1]);
        },
        "use-after-poison");
}
#endif

}  // namespace
}  // namespace pv
