/*
 * Decimates 16-bit samples by two through two three-stage all-pass chains: the even samples feed
 * one chain and the odd samples the other, and the two outputs are summed into each output sample.
 * Inputs are scaled by 1024 into 32-bit fixed point, and the stages run with wrapping arithmetic.
 * The sum is rounded, shifted down by 11 (the 1024 scale plus the halving of two summed branches)
 * and clamped to 16 bits.
 */
#include "voip/compress_frame.h"

#include <algorithm>

namespace {

// acc + d * c / 65536 with the low half multiplied unsigned, wrapping as
// 32-bit arithmetic does.
std::int32_t mulAccum(std::int32_t c, std::int32_t d, std::int32_t acc) {
    // The high 16 bits of d are multiplied signed. The low 16 bits are multiplied as an unsigned
    // 0..65535 value and shifted right by 16, so the fraction of the low product is dropped.
    const std::int64_t hi = static_cast<std::int64_t>(d >> 16) * c;
    const std::int64_t lo = (static_cast<std::int64_t>(static_cast<std::uint32_t>(d) & 0xFFFFu) * c) >> 16;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int64_t>(acc) + hi + lo));
}

std::int32_t wrapSub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

}  // namespace

void compress_frame(std::int16_t* out, const std::int16_t* in, std::size_t count, std::int32_t s[8]) {
    // With an odd count, the last input sample is never read.
    for (std::size_t i = 0; i < count / 2; ++i) {
        // Even samples through the first branch.
        std::int32_t x = static_cast<std::int32_t>(in[2 * i]) * 1024;
        std::int32_t t1 = mulAccum(12199, wrapSub(x, s[1]), s[0]);
        s[0] = x;
        std::int32_t t2 = mulAccum(37471, wrapSub(t1, s[2]), s[1]);
        s[1] = t1;
        s[3] = mulAccum(60255, wrapSub(t2, s[3]), s[2]);
        s[2] = t2;
        // Odd samples through the second.
        x = static_cast<std::int32_t>(in[2 * i + 1]) * 1024;
        t1 = mulAccum(3284, wrapSub(x, s[5]), s[4]);
        s[4] = x;
        t2 = mulAccum(24441, wrapSub(t1, s[6]), s[5]);
        s[5] = t1;
        s[7] = mulAccum(49528, wrapSub(t2, s[7]), s[6]);
        s[6] = t2;
        // Adding 1024 before the shift by 11 rounds to nearest: a sum of 2047 gives 3071 >> 11 =
        // 1.
        const std::int64_t y = (static_cast<std::int64_t>(s[3]) + s[7] + 1024) >> 11;
        out[i] = static_cast<std::int16_t>(std::clamp<std::int64_t>(y, -32768, 32767));
    }
}
