// Small blocks for value trees (the shared blocks of strings, arrays and
// dictionaries), kept for reuse instead of going back to malloc one by one.
// A large reply parses into hundreds of thousands of them and frees them all
// at once, often on another thread than the one that parsed it: each thread
// keeps a cache per size and trades full or empty batches with a
// process-wide depot under one lock, so a block may be freed on any thread.
// The memory stays with the pool for the next tree.
#pragma once

#include <cstddef>
#include <new>

namespace pv::block_pool {

// Under AddressSanitizer every block comes from operator new: its quarantine
// and red zones then still catch a use after free or an overrun in a tree,
// which a pool reusing its blocks at once would hide.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kPooled = false;
#else
inline constexpr bool kPooled = true;
#endif

// Blocks up to this size come from the pool; larger ones from operator new.
inline constexpr std::size_t kMaxBlock = 256;

void* allocate(std::size_t bytes);
void deallocate(void* block, std::size_t bytes) noexcept;

// The pool itself, in every build (its own tests run it under the
// sanitizers, where blocks waiting in it are poisoned).
void* takeBlock(std::size_t bytes);
void returnBlock(void* block, std::size_t bytes) noexcept;

// For std::allocate_shared: the value and its reference counts in one pooled block.
template <typename T>
struct Allocator {
    using value_type = T;

    Allocator() = default;
    template <typename U>
    Allocator(const Allocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        static_assert(alignof(T) <= alignof(std::max_align_t), "pool blocks are aligned like malloc's");
        return static_cast<T*>(block_pool::allocate(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { block_pool::deallocate(p, n * sizeof(T)); }

    template <typename U>
    bool operator==(const Allocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace pv::block_pool
