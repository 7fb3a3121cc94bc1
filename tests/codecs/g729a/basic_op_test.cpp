// The saturating operators at their edges: results saturate by sign and
// never wrap.
#include "codecs/g729a/basic_op.h"

#include <gtest/gtest.h>

namespace pv::g729a {
namespace {

// Each case pushes a 16-bit operator past the Word16 range and expects 32767 or -32768, chosen by
// the sign of the exact result.
TEST(G729aBasicOp, SixteenBitResultsSaturateBySign) {
    EXPECT_EQ(add(32767, 1), 32767);
    EXPECT_EQ(add(-32768, -1), -32768);
    EXPECT_EQ(sub(-32768, 1), -32768);
    EXPECT_EQ(sub(32767, -1), 32767);
    // mult is a Q15 product: (-32768 x -32768 x 2) >> 16 is 32768, one past the top, so it clamps.
    // 16384 x 16384 is 0.5 x 0.5, giving 8192.
    EXPECT_EQ(mult(-32768, -32768), 32767);
    EXPECT_EQ(mult(16384, 16384), 8192);
    EXPECT_EQ(mult_r(-32768, -32768), 32767);
    EXPECT_EQ(abs_s(-32768), 32767);
    EXPECT_EQ(negate(-32768), 32767);
    EXPECT_EQ(shl(16384, 1), 32767);
    EXPECT_EQ(shl(-16385, 1), -32768);
    EXPECT_EQ(shl(1, 20), 32767);
    EXPECT_EQ(shl(-1, 20), -32768);
    // Zero has no sign to saturate towards, so any left shift leaves it at 0.
    EXPECT_EQ(shl(0, 20), 0);
    // Right shifts are arithmetic: a negative value shifted far enough bottoms out at -1, not 0.
    EXPECT_EQ(shr(-1, 20), -1);
    EXPECT_EQ(shr(-32768, 15), -1);
    EXPECT_EQ(shr(100, -2), 400);  // negative counts shift the other way
}

TEST(G729aBasicOp, ThirtyTwoBitResultsSaturateBySign) {
    EXPECT_EQ(L_mult(-32768, -32768), MAX_32);
    EXPECT_EQ(L_mult(-32768, 32767), -2147418112);
    EXPECT_EQ(L_add(MAX_32, 1), MAX_32);
    EXPECT_EQ(L_add(MIN_32, -1), MIN_32);
    EXPECT_EQ(L_sub(MIN_32, 1), MIN_32);
    EXPECT_EQ(L_sub(0, MIN_32), MAX_32);
    // L_mult(1, 1) adds 2, which is one past MAX_32.
    EXPECT_EQ(L_mac(MAX_32 - 1, 1, 1), MAX_32);
    EXPECT_EQ(L_msu(MIN_32 + 1, 1, 1), MIN_32);
    EXPECT_EQ(L_shl(0x40000000, 1), MAX_32);
    EXPECT_EQ(L_shl(-0x40000001, 1), MIN_32);
    EXPECT_EQ(L_shl(1, 40), MAX_32);
    EXPECT_EQ(L_shr(MIN_32, 40), -1);
    EXPECT_EQ(L_shr_r(3, 1), 2);
    EXPECT_EQ(L_abs(MIN_32), MAX_32);
    EXPECT_EQ(L_negate(MIN_32), MAX_32);
    EXPECT_EQ(round16(MAX_32), 32767);
    // round16 adds 0x8000 and keeps the high half. 0x8000 becomes 0x10000, whose high half is 1.
    EXPECT_EQ(round16(0x00008000), 1);
    EXPECT_EQ(round16(-0x00008001), -1);
}

TEST(G729aBasicOp, NormalisationCounts) {
    EXPECT_EQ(norm_s(0), 0);
    // norm_s counts the left shifts needed to reach [16384, 32767] or [-32768, -16385]. -1 needs
    // 15 shifts to reach -32768.
    EXPECT_EQ(norm_s(-1), 15);
    EXPECT_EQ(norm_s(1), 14);
    EXPECT_EQ(norm_s(16384), 0);
    EXPECT_EQ(norm_s(-16384), 1);  // -16384 << 1 is still in range
    EXPECT_EQ(norm_s(-16385), 0);
    EXPECT_EQ(norm_s(-8192), 2);
    EXPECT_EQ(norm_l(0), 0);
    EXPECT_EQ(norm_l(-1), 31);
    EXPECT_EQ(norm_l(1), 30);
    EXPECT_EQ(norm_l(MIN_32), 0);
    EXPECT_EQ(norm_l(0x20000000), 1);
}

TEST(G729aBasicOp, DoublePrecisionRoundTrip) {
    for (Word32 v : {0, 1, -1, 12345678, -12345678, MAX_32, MIN_32}) {
        Word16 hi, lo;
        L_Extract(v, &hi, &lo);
        // lo holds bits 15 to 1 of v below hi, so it lies in [0, 32767].
        EXPECT_GE(lo, 0);
        EXPECT_LT(lo, 32768);
        EXPECT_EQ(L_Comp(hi, lo), v & ~1) << v;  // the low bit is not kept
    }
    Word16 hi, lo;
    L_Extract(MAX_32, &hi, &lo);
    EXPECT_EQ(hi, 32767);
    EXPECT_EQ(lo, 32767);
    L_Extract(MIN_32, &hi, &lo);
    EXPECT_EQ(hi, -32768);
    EXPECT_EQ(lo, 0);
    // 0.5 x 0.5 in Q31 through the double-precision product.
    L_Extract(0x40000000, &hi, &lo);
    // 0x40000000 is 0.5 in Q31 and 0.25 is 0x20000000. The tolerance of 2 allows for the
    // truncation in the split products.
    EXPECT_NEAR(Mpy_32(hi, lo, hi, lo), 0x20000000, 2);
    EXPECT_NEAR(Mpy_32_16(hi, lo, 16384), 0x20000000, 2);
}

}  // namespace
}  // namespace pv::g729a
