#include "codecs/sable/scalar_functions.h"

#include "codecs/sable/sable_fixed_point.h"

namespace {

constexpr int kSigmSegmentBits = 5;  // segments of 32 (Q5 input: 1.0 each)
constexpr int kSigmSegments = 6;
constexpr int32_t kSigmInputLimit = kSigmSegments << kSigmSegmentBits;  // +/- 6: the curve is flat beyond
constexpr int32_t kOne_Q7 = 1 << 7;
constexpr int32_t kLog2FracCurve_Q16 = 179;  // 0.0027 x f (128 - f): the bend of log2 between powers of two
constexpr int32_t kSqrtOfOne_Q15 = 32768;    // the root at an odd count of leading zeros ...
constexpr int32_t kSqrtOfTwo_Q15 = 46214;    // ... and at an even one (sqrt 2)
constexpr int32_t kSqrtFracSlope_Q16 = 213;  // 0.0033 x f: the rise up to the next power of two

// Bases and slopes of the sigmoid's six segments of 32 for x ≥ 0, then the
// bases for x < 0 (the mirror of the first six).
constexpr int16_t SBL_sigm_tab[4 * kSigmSegments] = {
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
    return (31 - z) * kOne_Q7 + f + SBL_SMULWB(f * (kOne_Q7 - f), kLog2FracCurve_Q16);
}

int32_t SBL_sigm_Q15(int32_t x) {
    if (x < 0) {
        if (x <= -kSigmInputLimit) return 0;
        const int32_t ax = -x;
        const int32_t seg = ax >> kSigmSegmentBits, frac = ax & ((1 << kSigmSegmentBits) - 1);
        return SBL_sigm_tab[2 * kSigmSegments + seg] - SBL_sigm_tab[3 * kSigmSegments + seg] * frac;
    }
    if (x >= kSigmInputLimit) return INT16_MAX;
    const int32_t seg = x >> kSigmSegmentBits, frac = x & ((1 << kSigmSegmentBits) - 1);
    return SBL_sigm_tab[seg] + SBL_sigm_tab[kSigmSegments + seg] * frac;
}

int32_t SBL_SQRT_APPROX(int32_t x) {
    if (x <= 0) return 0;
    const int32_t z = SBL_CLZ32(x);
    const int32_t f = fractionBelowLeadingOne(x, z);
    const int32_t y = (z & 1) ? kSqrtOfOne_Q15 >> (z >> 1) : kSqrtOfTwo_Q15 >> (z >> 1);
    return y + SBL_SMULWB(y, kSqrtFracSlope_Q16 * f);
}
