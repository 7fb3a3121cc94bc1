// Fixed-point operators shared by the SABLE stages. Products use 64-bit
// intermediates and wrap to 32 bits, as every stage of the codec expects:
// results must be the same on every machine, so nothing here may round
// differently from the integer definition written beside it.
#pragma once

#include <cstdint>

// (a × low 16 bits of b as signed) >> 16
inline int32_t SBL_SMULWB(int32_t a, int32_t b) {
    return static_cast<int32_t>((static_cast<int64_t>(a) * static_cast<int16_t>(b)) >> 16);
}
inline int32_t SBL_SMLAWB(int32_t c, int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(c) + static_cast<uint32_t>(SBL_SMULWB(a, b)));
}
// (a × high 16 bits of b) >> 16
inline int32_t SBL_SMULWT(int32_t a, int32_t b) {
    return static_cast<int32_t>((static_cast<int64_t>(a) * (b >> 16)) >> 16);
}
// low 16 bits of a × low 16 bits of b, both signed
inline int32_t SBL_SMULBB(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<int16_t>(a)) *
           static_cast<int32_t>(static_cast<int16_t>(b));
}
inline int32_t SBL_SMLABB(int32_t c, int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(c) + static_cast<uint32_t>(SBL_SMULBB(a, b)));
}
// (a × b) >> 16 on full 32-bit values
inline int32_t SBL_SMULWW(int32_t a, int32_t b) {
    return static_cast<int32_t>((static_cast<int64_t>(a) * b) >> 16);
}
inline int32_t SBL_SMLAWW(int32_t c, int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(c) + static_cast<uint32_t>(SBL_SMULWW(a, b)));
}
// (a × b) >> 32
inline int32_t SBL_SMMUL(int32_t a, int32_t b) {
    return static_cast<int32_t>((static_cast<int64_t>(a) * b) >> 32);
}

// Right shift by n ≥ 1 with rounding: ((x >> (n − 1)) + 1) >> 1.
inline int32_t SBL_RSHIFT_ROUND(int32_t x, int n) {
    return ((x >> (n - 1)) + 1) >> 1;
}
inline int64_t SBL_RSHIFT_ROUND64(int64_t x, int n) {
    return ((x >> (n - 1)) + 1) >> 1;
}

inline int16_t SBL_SAT16(int32_t x) {
    return static_cast<int16_t>(x > 32767 ? 32767 : (x < -32768 ? -32768 : x));
}
// Sum limited to the 32-bit range instead of wrapping.
inline int32_t SBL_ADD_SAT32(int32_t a, int32_t b) {
    const int64_t sum = static_cast<int64_t>(a) + b;
    return static_cast<int32_t>(sum > INT32_MAX ? INT32_MAX : (sum < INT32_MIN ? INT32_MIN : sum));
}

// Leading zero bits; 16 and 32 for zero.
inline int32_t SBL_CLZ16(int16_t x) {
    const auto v = static_cast<uint16_t>(x);
    return v == 0 ? 16 : __builtin_clz(v) - 16;
}
inline int32_t SBL_CLZ32(int32_t x) {
    const auto v = static_cast<uint32_t>(x);
    return v == 0 ? 32 : __builtin_clz(v);
}
