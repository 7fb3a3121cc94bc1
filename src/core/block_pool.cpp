#include "core/block_pool.h"

#include <cstdlib>
#include <mutex>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// A block waiting in the pool is poisoned, so that a use after it was given
// back is still reported until it is taken again.
#define PV_POOL_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define PV_POOL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define PV_POOL_POISON(p, n) ((void)(p), (void)(n))
#define PV_POOL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace pv::block_pool {

namespace {

constexpr std::size_t kGranule = 16;  // malloc's alignment, so every block keeps it
constexpr std::size_t kClasses = kMaxBlock / kGranule;
constexpr std::size_t kSlabBytes = 64 * 1024;
// Blocks a thread gathers before a full list goes to the depot: enough that
// a tree built and freed on one thread rarely takes the lock.
constexpr std::size_t kBatch = 1024;

struct FreeBlock {
    FreeBlock* next;
};

struct List {
    FreeBlock* head = nullptr;
    std::size_t count = 0;
};

std::size_t classOf(std::size_t bytes) { return bytes == 0 ? 0 : (bytes - 1) / kGranule; }
std::size_t blockSize(std::size_t sizeClass) { return (sizeClass + 1) * kGranule; }

void push(List& list, void* block, std::size_t size) {
    auto* b = static_cast<FreeBlock*>(block);
    b->next = list.head;
    PV_POOL_POISON(b, size);
    list.head = b;
    ++list.count;
}

void* pop(List& list, std::size_t size) {
    FreeBlock* b = list.head;
    PV_POOL_UNPOISON(b, size);
    list.head = b->next;
    --list.count;
    return b;
}

// The lists that threads handed back, and the slabs every block comes from
// (kept here so that leak checkers see them as reachable).
class Depot {
public:
    // A list of free blocks of the class: a handed-back one, else a new slab's.
    List take(std::size_t sizeClass) {
        const std::lock_guard lock(mutex_);
        auto& lists = lists_[sizeClass];
        if (!lists.empty()) {
            const List list = lists.back();
            lists.pop_back();
            return list;
        }
        return carve(sizeClass);
    }

    void give(std::size_t sizeClass, List list) {
        if (list.count == 0) return;
        const std::lock_guard lock(mutex_);
        lists_[sizeClass].push_back(list);
    }

private:
    List carve(std::size_t sizeClass) {
        const std::size_t size = blockSize(sizeClass);
        char* slab = static_cast<char*>(std::malloc(kSlabBytes));
        if (!slab) throw std::bad_alloc();
        slabs_.push_back(slab);
        List list;
        for (std::size_t offset = kSlabBytes / size * size; offset != 0;) {
            offset -= size;
            push(list, slab + offset, size);
        }
        return list;
    }

    std::mutex mutex_;
    std::vector<List> lists_[kClasses];
    std::vector<void*> slabs_;
};

Depot& depot() {
    // Never destroyed: blocks are still freed by static destructors at exit.
    static Depot* const instance = new Depot;
    return *instance;
}

// Per class, the list being used and one full list in reserve, so that a
// thread that frees and allocates in turn does not trade with the depot.
struct ThreadCache {
    List current[kClasses];
    List reserve[kClasses];
    ~ThreadCache();
};

// Set once the thread's cache is gone (blocks freed by later thread-exit
// or static destructors then go straight to the depot).
thread_local bool tCacheGone = false;
thread_local ThreadCache tCache;

ThreadCache::~ThreadCache() {
    tCacheGone = true;
    for (std::size_t c = 0; c < kClasses; ++c) {
        depot().give(c, current[c]);
        depot().give(c, reserve[c]);
    }
}

}  // namespace

void* allocate(std::size_t bytes) { return kPooled ? takeBlock(bytes) : ::operator new(bytes); }

void deallocate(void* block, std::size_t bytes) noexcept {
    if (kPooled) returnBlock(block, bytes);
    else ::operator delete(block);
}

void* takeBlock(std::size_t bytes) {
    if (bytes > kMaxBlock) return ::operator new(bytes);
    const std::size_t c = classOf(bytes);
    const std::size_t size = blockSize(c);
    if (tCacheGone) {
        List list = depot().take(c);
        void* block = pop(list, size);
        depot().give(c, list);
        return block;
    }
    ThreadCache& cache = tCache;
    List& current = cache.current[c];
    if (current.count == 0) {
        if (cache.reserve[c].count != 0) {
            current = cache.reserve[c];
            cache.reserve[c] = List{};
        } else {
            current = depot().take(c);
        }
    }
    return pop(current, size);
}

void returnBlock(void* block, std::size_t bytes) noexcept {
    if (!block) return;
    if (bytes > kMaxBlock) {
        ::operator delete(block);
        return;
    }
    const std::size_t c = classOf(bytes);
    const std::size_t size = blockSize(c);
    if (tCacheGone) {
        List single;
        push(single, block, size);
        depot().give(c, single);
        return;
    }
    ThreadCache& cache = tCache;
    List& current = cache.current[c];
    if (current.count >= kBatch) {
        depot().give(c, cache.reserve[c]);
        cache.reserve[c] = current;
        current = List{};
    }
    push(current, block, size);
}

}  // namespace pv::block_pool
