#include "codecs/sable/scalar_functions.h"

#include "codecs/sable/sable_fixed_point.h"

namespace {

// Bases and slopes of the sigmoid's six segments of 32 for x ≥ 0, then the
// bases for x < 0 (the mirror of the first six).
constexpr int16_t SBL_sigm_tab[24] = {
    16384, 23955, 28861, 31213, 32178, 32548,  // bases, x ≥ 0
    237,   153,   73,    30,    12,    7,      // slopes
    16384, 8812,  3906,  1554,  589,   219,    // bases, x < 0
    237,   153,   73,    30,    12,    7,      // slopes (negated when used)
};

// The 7 bits below the leading one of x (rotated into place).
int32_t fractionBelowLeadingOne(int32_t x, int32_t leadingZeros) {
    const auto v = static_cast<uint32_t>(x);
    const int rotate = 24 - leadingZeros;
    uint32_t r;
    if (rotate == 0) {
        r = v;
    } else if (rotate > 0) {
        r = (v >> rotate) | (v << (32 - rotate));
    } else {
        r = (v << -rotate) | (v >> (32 + rotate));
    }
    return static_cast<int32_t>(r & 0x7F);
}

}  // namespace

int32_t SBL_lin2log(int32_t x) {
    const int32_t z = SBL_CLZ32(x);
    const int32_t f = fractionBelowLeadingOne(x, z);
    return (31 - z) * 128 + f + SBL_SMULWB(f * (128 - f), 179);
}

int32_t SBL_sigm_Q15(int32_t x) {
    if (x < 0) {
        if (x <= -192) return 0;
        const int32_t ax = -x;
        return SBL_sigm_tab[12 + (ax >> 5)] - SBL_sigm_tab[18 + (ax >> 5)] * (ax & 31);
    }
    if (x >= 192) return 32767;
    return SBL_sigm_tab[x >> 5] + SBL_sigm_tab[6 + (x >> 5)] * (x & 31);
}

int32_t SBL_SQRT_APPROX(int32_t x) {
    if (x <= 0) return 0;
    const int32_t z = SBL_CLZ32(x);
    const int32_t f = fractionBelowLeadingOne(x, z);
    const int32_t y = (z & 1) ? 32768 >> (z >> 1) : 46214 >> (z >> 1);
    return y + SBL_SMULWB(y, 213 * f);
}
