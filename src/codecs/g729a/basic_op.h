// Saturating 16/32-bit fixed-point arithmetic of the codec, as inline code.
// Every 16-bit result saturates by sign to [-32768, 32767] and every 32-bit
// result to [-2^31, 2^31 - 1]; nothing wraps and there is no overflow flag:
// code that must react to an overflow checks for it where it happens.
#pragma once

#include <cstdint>

namespace pv::g729a {

using Word16 = std::int16_t;
using Word32 = std::int32_t;

constexpr Word16 MAX_16 = 32767;
constexpr Word16 MIN_16 = -32768;
constexpr Word32 MAX_32 = 0x7fffffff;
constexpr Word32 MIN_32 = static_cast<Word32>(0x80000000u);

inline Word16 sat16(Word32 v) {
    return v > MAX_16 ? MAX_16 : (v < MIN_16 ? MIN_16 : static_cast<Word16>(v));
}
inline Word32 sat32(std::int64_t v) {
    return v > MAX_32 ? MAX_32 : (v < MIN_32 ? MIN_32 : static_cast<Word32>(v));
}

inline Word16 add(Word16 a, Word16 b) { return sat16(Word32(a) + b); }
inline Word16 sub(Word16 a, Word16 b) { return sat16(Word32(a) - b); }
inline Word16 abs_s(Word16 a) { return a == MIN_16 ? MAX_16 : (a < 0 ? Word16(-a) : a); }
inline Word16 negate(Word16 a) { return a == MIN_16 ? MAX_16 : Word16(-a); }
inline Word16 extract_h(Word32 v) { return static_cast<Word16>(v >> 16); }
inline Word16 extract_l(Word32 v) { return static_cast<Word16>(v); }
inline Word32 L_deposit_h(Word16 v) { return static_cast<Word32>(static_cast<std::uint32_t>(v) << 16); }
inline Word32 L_deposit_l(Word16 v) { return v; }

// Q15 product: only -1 x -1 leaves the range.
inline Word16 mult(Word16 a, Word16 b) { return sat16((Word32(a) * b) >> 15); }
inline Word16 mult_r(Word16 a, Word16 b) { return sat16((Word32(a) * b + 0x4000) >> 15); }
inline Word32 L_mult(Word16 a, Word16 b) {
    const Word32 p = Word32(a) * b;
    return p == 0x40000000 ? MAX_32 : p * 2;
}

inline Word32 L_add(Word32 a, Word32 b) { return sat32(std::int64_t(a) + b); }
inline Word32 L_sub(Word32 a, Word32 b) { return sat32(std::int64_t(a) - b); }
inline Word32 L_mac(Word32 acc, Word16 a, Word16 b) { return L_add(acc, L_mult(a, b)); }
inline Word32 L_msu(Word32 acc, Word16 a, Word16 b) { return L_sub(acc, L_mult(a, b)); }
inline Word32 L_abs(Word32 v) { return v == MIN_32 ? MAX_32 : (v < 0 ? -v : v); }
inline Word32 L_negate(Word32 v) { return v == MIN_32 ? MAX_32 : -v; }

inline Word16 shr(Word16 a, Word16 n);
inline Word16 shl(Word16 a, Word16 n) {
    if (n < 0) return shr(a, Word16(-n));
    if (n > 15) return a == 0 ? 0 : (a > 0 ? MAX_16 : MIN_16);
    return sat16(Word32(a) << n);
}
inline Word16 shr(Word16 a, Word16 n) {
    if (n < 0) return shl(a, Word16(-n));
    if (n > 15) return a < 0 ? -1 : 0;
    return Word16(a >> n);
}
inline Word32 L_shr(Word32 v, Word16 n);
inline Word32 L_shl(Word32 v, Word16 n) {
    if (n <= 0) return L_shr(v, Word16(-n));
    if (n > 31) return v == 0 ? 0 : (v > 0 ? MAX_32 : MIN_32);
    return sat32(std::int64_t(v) << n);
}
inline Word32 L_shr(Word32 v, Word16 n) {
    if (n < 0) return L_shl(v, Word16(-n));
    if (n > 30) return v < 0 ? -1 : 0;
    return v >> n;
}
// Shift right with rounding of the last bit shifted out.
inline Word32 L_shr_r(Word32 v, Word16 n) {
    if (n <= 0 || n > 31) return L_shr(v, n);
    return Word32((std::int64_t(v) + (std::int64_t(1) << (n - 1))) >> n);
}
inline Word16 shr_r(Word16 a, Word16 n) {
    if (n <= 0 || n > 15) return shr(a, n);
    return Word16((Word32(a) + (1 << (n - 1))) >> n);
}

// High word of the sum with 0x8000, saturated.
inline Word16 round16(Word32 v) { return extract_h(L_add(v, 0x8000)); }

// Left shifts that normalise the value (0 for 0, 15 or 31 for -1).
inline Word16 norm_s(Word16 a) {
    if (a == 0) return 0;
    if (a == -1) return 15;
    std::uint16_t u = static_cast<std::uint16_t>(a < 0 ? ~a : a);
    Word16 n = 0;
    while (u < 0x4000) {
        u = static_cast<std::uint16_t>(u << 1);
        ++n;
    }
    return n;
}
inline Word16 norm_l(Word32 v) {
    if (v == 0) return 0;
    if (v == -1) return 31;
    const std::uint32_t u = static_cast<std::uint32_t>(v < 0 ? ~v : v);
    return static_cast<Word16>(__builtin_clz(u) - 1);
}

// Double precision: value = hi * 2^16 + lo * 2 with 0 <= lo < 2^15.
inline void L_Extract(Word32 v, Word16* hi, Word16* lo) {
    *hi = extract_h(v);
    *lo = static_cast<Word16>((v >> 1) - (Word32(*hi) << 15));
}
inline Word32 L_Comp(Word16 hi, Word16 lo) { return L_mac(L_deposit_h(hi), lo, 1); }
inline Word32 Mpy_32(Word16 hi1, Word16 lo1, Word16 hi2, Word16 lo2) {
    Word32 v = L_mult(hi1, hi2);
    v = L_mac(v, mult(hi1, lo2), 1);
    return L_mac(v, mult(lo1, hi2), 1);
}
inline Word32 Mpy_32_16(Word16 hi, Word16 lo, Word16 n) {
    return L_mac(L_mult(hi, n), mult(lo, n), 1);
}

}  // namespace pv::g729a
