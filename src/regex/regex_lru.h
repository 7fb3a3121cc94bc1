// Least-recently-used order of four ways in one 16-bit word: four 4-bit rows,
// row w in bits 4w..4w+3, where bit (3 - k) of a row stands for way k. Using
// a way sets its row and clears its column; the least recently used way is
// the one whose row is all zero.
#pragma once

#include <cstdint>

namespace pv {

using PVRLRUCacheSet = std::uint16_t;

// Ways 3, 2, 1, 0 are chosen in that order from this state.
inline constexpr PVRLRUCacheSet kPVRLRUInitial = 0x0137;

inline void pvr_lruUse(PVRLRUCacheSet& word, int way) {
    const unsigned used = (word | (0xFu << (4 * way))) & ~(0x1111u << (3 - way));
    word = static_cast<PVRLRUCacheSet>(used & 0xFFFFu);
}

inline int pvr_lruVictim(PVRLRUCacheSet word) {
    for (int way = 3; way >= 0; --way) {
        if (((word >> (4 * way)) & 0xFu) == 0) return way;
    }
    return 3;  // not reachable from a word built by pvr_lruUse
}

}  // namespace pv
