// The fixed-point operators every SABLE stage is written with. Products take
// 64-bit intermediates and results wrap to 32 bits, so that encoder and
// decoder compute the same integers on any platform. Internal to the codec
// library, so the short names stay global.
#pragma once

#include <cstdint>

#include "codecs/sable/sable_fixed_point.h"
#include "codecs/sable/scalar_functions.h"

inline std::int32_t wrap32(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

// Short names for the shared operators.
inline std::int32_t SMULWB(std::int32_t a, std::int32_t b) { return SBL_SMULWB(a, b); }
inline std::int32_t SMLAWB(std::int32_t c, std::int32_t a, std::int32_t b) { return SBL_SMLAWB(c, a, b); }
inline std::int32_t SMULWT(std::int32_t a, std::int32_t b) { return SBL_SMULWT(a, b); }
inline std::int32_t SMLAWT(std::int32_t c, std::int32_t a, std::int32_t b) { return wrap32(std::int64_t(c) + SBL_SMULWT(a, b)); }
inline std::int32_t SMULBB(std::int32_t a, std::int32_t b) { return SBL_SMULBB(a, b); }
inline std::int32_t SMLABB(std::int32_t c, std::int32_t a, std::int32_t b) { return SBL_SMLABB(c, a, b); }
inline std::int32_t SMULWW(std::int32_t a, std::int32_t b) { return SBL_SMULWW(a, b); }
inline std::int32_t SMLAWW(std::int32_t c, std::int32_t a, std::int32_t b) { return SBL_SMLAWW(c, a, b); }
inline std::int32_t SMMUL(std::int32_t a, std::int32_t b) { return SBL_SMMUL(a, b); }
inline std::int32_t RSHIFT_ROUND(std::int32_t x, int n) { return SBL_RSHIFT_ROUND(x, n); }
inline std::int64_t RSHIFT_ROUND64(std::int64_t x, int n) { return SBL_RSHIFT_ROUND64(x, n); }
inline std::int16_t SAT16(std::int32_t x) { return SBL_SAT16(x); }
inline std::int32_t ADD_SAT32(std::int32_t a, std::int32_t b) { return SBL_ADD_SAT32(a, b); }
inline std::int32_t SQRT_APPROX(std::int32_t x) { return SBL_SQRT_APPROX(x); }

inline std::int32_t ADD32(std::int32_t a, std::int32_t b) { return wrap32(std::int64_t(a) + b); }
inline std::int32_t SUB32(std::int32_t a, std::int32_t b) { return wrap32(std::int64_t(a) - b); }
inline std::int32_t MUL32(std::int32_t a, std::int32_t b) { return wrap32(std::int64_t(a) * b); }
inline std::int32_t LSHIFT32(std::int32_t a, int s) { return wrap32(static_cast<std::int64_t>(static_cast<std::uint32_t>(a)) << s); }

inline std::int32_t SAT32(std::int64_t x) {
    return static_cast<std::int32_t>(x > INT32_MAX ? INT32_MAX : (x < INT32_MIN ? INT32_MIN : x));
}
inline std::int32_t SUB_SAT32(std::int32_t a, std::int32_t b) { return SAT32(std::int64_t(a) - b); }
// a << s, saturating at the 32-bit limits
inline std::int32_t LSHIFT_SAT32(std::int32_t a, int s) {
    if (s <= 0) return a;
    if (s >= 31) return a > 0 ? INT32_MAX : (a < 0 ? INT32_MIN : 0);
    return SAT32(static_cast<std::int64_t>(a) << s);
}

template <typename T> inline T LIMIT(T x, T lo, T hi) {
    // Bounds may come in either order, as some limits are computed.
    if (lo > hi) { T t = lo; lo = hi; hi = t; }
    return x < lo ? lo : (x > hi ? hi : x);
}
template <typename T> inline T ABS(T x) { return x < 0 ? -x : x; }
template <typename T> inline T MIN(T a, T b) { return a < b ? a : b; }
template <typename T> inline T MAX(T a, T b) { return a > b ? a : b; }

inline std::int32_t ROR32(std::int32_t a, int rot) {
    std::uint32_t x = static_cast<std::uint32_t>(a);
    rot &= 31;
    if (rot == 0) return a;
    return static_cast<std::int32_t>((x >> rot) | (x << (32 - rot)));
}

// a32 / b32 with about 'Qres' fractional bits, for any signs.
std::int32_t DIV32_varQ(std::int32_t a32, std::int32_t b32, int Qres);
// 1 / b32 in Q(Qres).
std::int32_t INVERSE32_varQ(std::int32_t b32, int Qres);

// Multiplicative congruential generator shared by quantiser, decoder and concealment.
inline std::int32_t RAND(std::int32_t seed) { return wrap32(907633515LL + std::int64_t(seed) * 196314165LL); }

