// Table functions, division, LSP conversions and LP filtering.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "codecs/g729a/filters.h"
#include "codecs/g729a/g729a_tables.h"
#include "codecs/g729a/lpc_analysis.h"
#include "codecs/g729a/lpc_math.h"
#include "codecs/g729a/lsp_quant_common.h"

namespace pv::g729a {
namespace {

// div_s gives num / den in Q15 for 0 <= num <= den. Equal operands saturate to 32767 rather than
// 32768.
TEST(G729aMath, DivisionEdgesAndAccuracy) {
    EXPECT_EQ(div_s(0, 1000), 0);
    EXPECT_EQ(div_s(1000, 1000), 32767);
    EXPECT_EQ(div_s(1, 2), 16384);
    // num steps through 1, 4, 13, 40, ... while below den, and each quotient must be within one
    // Q15 step of the exact value.
    for (Word16 den : {3, 77, 1000, 32767})
        for (int num = 1; num < den; num = num * 3 + 1) {
            EXPECT_NEAR(div_s(static_cast<Word16>(num), den), 32768.0 * num / den, 1.0) << num << "/" << den;
        }
    // 32-bit division: numerator below the normalised denominator.
    const Word32 den = 0x60000000;
    Word16 hi, lo;
    // Div_32 takes the denominator split into hi and lo. 0x30000000 / 0x60000000 is 0.5, read back
    // by dividing by 2^31.
    L_Extract(den, &hi, &lo);
    EXPECT_NEAR(Div_32(0x30000000, hi, lo) / 2147483648.0, 0.5, 1e-4);
    EXPECT_NEAR(Div_32(0x10000000, hi, lo) / 2147483648.0, 1.0 / 6, 1e-4);
}

TEST(G729aMath, LogPowerAndInverseSquareRoot) {
    Word16 e, f;
    // Log2 of a non-positive input returns an exponent and fraction of 0.
    Log2(0, &e, &f);
    EXPECT_EQ(e, 0);
    EXPECT_EQ(f, 0);
    Log2(-5, &e, &f);
    EXPECT_EQ(e, 0);
    EXPECT_EQ(f, 0);
    // Inv_sqrt of a non-positive input returns 0x3fffffff, just under 1.0 in Q30.
    EXPECT_EQ(Inv_sqrt(0), 0x3fffffff);
    EXPECT_EQ(Inv_sqrt(-7), 0x3fffffff);
    for (Word32 x : {1, 2, 3, 1000, 123456, 0x12345678, MAX_32}) {
        Log2(x, &e, &f);
        // e is the integer part and f a Q15 fraction. For 1000, log2 is about 9.966, so e is 9 and
        // f is about 31650.
        EXPECT_NEAR(e + f / 32768.0, std::log2(double(x)), 2e-4) << x;
        EXPECT_NEAR(Inv_sqrt(x) / (1073741824.0 / std::sqrt(double(x))), 1.0, 1e-3) << x;
    }
    for (Word16 frac : {0, 1000, 16384, 32767}) {
        // Pow2(e, f) approximates 2^e x 2^(f / 32768). frac 16384 at exponent 14 gives about 16384
        // x 1.4142 = 23170.
        EXPECT_NEAR(Pow2(14, frac) / (16384.0 * std::pow(2.0, frac / 32768.0)), 1.0, 2e-4) << frac;
        EXPECT_NEAR(Pow2(30, frac) / (1073741824.0 * std::pow(2.0, frac / 32768.0)), 1.0, 2e-4) << frac;
    }
}

TEST(G729aMath, LsfLspConversionsInvertEachOther) {
    const Word16 lsf[M] = {1000, 2500, 4000, 7000, 9000, 12000, 15000, 18000, 21000, 24000};
    Word16 lsp[M], back[M];
    // LSFs are taken in units of 1/8192 radian and LSPs as Q15 cosines. For example, 1000 maps to
    // 32768 x cos(0.122), about 32524.
    Lsf_lsp2(lsf, lsp, M);
    // Chords of 64 intervals: at most about 10 off near +-1.
    for (int i = 0; i < M; ++i) EXPECT_NEAR(lsp[i], 32768 * std::cos(lsf[i] / 8192.0), 11) << i;
    Lsp_lsf2(lsp, back, M);
    for (int i = 0; i < M; ++i) EXPECT_NEAR(back[i], lsf[i], 12) << i;
}

// A stable filter through its LSPs and back.
TEST(G729aMath, LpToLspToLpRoundTrip) {
    const Word16 a[MP1] = {4096, -6680, 3268, 75, 527, -2009, 1398, 443, 1165, -2838, 1437};
    const Word16 old_lsp[M] = {};
    Word16 lsp[M], back[MP1];
    // a is in Q12, where 4096 is 1.0. old_lsp is only returned if the root search fails, as the
    // next test shows.
    Az_lsp(a, lsp, old_lsp);
    // Increasing frequencies give decreasing cosines, so the LSPs come out strictly descending.
    for (int i = 1; i < M; ++i) EXPECT_LT(lsp[i], lsp[i - 1]) << "LSPs ordered";
    Lsp_Az(lsp, back);
    for (int i = 0; i < MP1; ++i) EXPECT_NEAR(back[i], a[i], 16) << i;
}

TEST(G729aMath, LspSearchFallsBackWhenRootsAreMissing) {
    // 1 + 1.95 z^-10 has its zeros outside the unit circle: its sum and
    // difference polynomials do not have ten roots on the circle.
    Word16 a[MP1] = {4096};
    a[10] = 8000;
    const Word16 old_lsp[M] = {30000, 26000, 21000, 15000, 8000, 0, -8000, -15000, -21000, -26000};
    Word16 lsp[M];
    Az_lsp(a, lsp, old_lsp);
    EXPECT_EQ(std::memcmp(lsp, old_lsp, sizeof lsp), 0);
}

TEST(G729aMath, SynthesisInPlaceEqualsSeparateArrays) {
    const Word16 a[MP1] = {4096, -6680, 3268, 75, 527, -2009, 1398, 443, 1165, -2838, 1437};
    std::mt19937 rng(5);
    Word16 x[40], y[40], mem1[M], mem2[M];
    for (auto& v : x) v = static_cast<Word16>(static_cast<int>(rng() % 2000) - 1000);
    for (int i = 0; i < M; ++i) mem1[i] = mem2[i] = static_cast<Word16>(i * 37 - 100);
    Syn_filt(a, x, y, 40, mem1, true);
    Syn_filt(a, x, x, 40, mem2, true);
    EXPECT_EQ(std::memcmp(x, y, sizeof x), 0);
    EXPECT_EQ(std::memcmp(mem1, mem2, sizeof mem1), 0);
    // With the update flag set, mem afterwards holds the last M outputs, y[30] to y[39].
    EXPECT_EQ(std::memcmp(mem1, &y[30], sizeof mem1), 0);
}

TEST(G729aMath, SynthesisOverflowIsReportedWithoutWriting) {
    // A resonant filter fed full scale.
    const Word16 a[MP1] = {4096, -8100, 4050, 0, 0, 0, 0, 0, 0, 0, 0};
    Word16 x[40], y[40], mem[M] = {};
    for (auto& v : x) v = 32767;
    for (auto& v : y) v = 7;
    // A return of 1 flags overflow: y keeps its 7s and mem its zeros.
    EXPECT_EQ(Syn_filt_overflow(a, x, y, 40, mem), 1);
    for (Word16 v : y) EXPECT_EQ(v, 7);
    for (Word16 v : mem) EXPECT_EQ(v, 0);
    for (auto& v : x) v = 10;
    // A small input returns 0 and writes y, but mem stays zero, so this function does not update
    // the memory.
    EXPECT_EQ(Syn_filt_overflow(a, x, y, 40, mem), 0);
    EXPECT_NE(y[39], 7);
    for (Word16 v : mem) EXPECT_EQ(v, 0);
}

TEST(G729aMath, ResidualSaturatesBySign) {
    // In Q12 a[1] is 7, so each output is x[n] + 7 x[n-1], saturated to 16 bits.
    const Word16 a[MP1] = {4096, 4096 * 7, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Word16 buf[M + 2] = {};
    buf[M - 1] = 32767;  // previous sample
    buf[M] = 32767;
    buf[M + 1] = -32768;
    Word16 y[2];
    Residu(a, buf + M, y, 2);
    EXPECT_EQ(y[0], 32767);   // 8 x 32767
    EXPECT_EQ(y[1], 32767);   // -32768 + 7 x 32767
    buf[M] = -32768;
    buf[M - 1] = -32768;
    Residu(a, buf + M, y, 1);
    EXPECT_EQ(y[0], -32768);
}

TEST(G729aMath, StabilityMakesOnePassThenEnforcesLimits) {
    Word16 buf[M] = {30000, 27000, 24000, 21000, 18000, 15000, 12000, 9000, 6000, 3000};
    // The limits are: first value at least 40, neighbours at least 321 apart, last value at most
    // 25681.
    Lsp_stability(buf);
    // One ordering pass moves only the largest value to the end.
    EXPECT_EQ(buf[M - 1], 25681);
    // The pass bubbles 30000 past every smaller value. That leaves 27000 first and the rest
    // shifted down one place.
    EXPECT_EQ(buf[0], 27000);
    for (int i = 1; i < M - 1; ++i) EXPECT_GE(buf[i] - buf[i - 1], 321) << i;

    Word16 low[M] = {10, 20, 30, 5000, 6000, 7000, 8000, 9000, 10000, 26000};
    Lsp_stability(low);
    // The first value is raised to 40, then each following one is pushed to 321 above its
    // predecessor: 40, 361, 682.
    EXPECT_EQ(low[0], 40);
    EXPECT_EQ(low[1], 361);
    EXPECT_EQ(low[2], 682);
    EXPECT_EQ(low[M - 1], 25681);
}

TEST(G729aMath, RearrangementMovesCloseNeighboursApart) {
    Word16 buf[M] = {100, 104, 2000, 3000, 3002, 5000, 6000, 7000, 8000, 9000};
    Lsp_expand_1_2(buf, GAP1);
    EXPECT_GE(buf[1] - buf[0], GAP1 - 1);
    EXPECT_GE(buf[4] - buf[3], GAP1 - 1);
    // Each close pair is pushed apart about its midpoint, so 100 and 104 keep their sum of 204.
    EXPECT_EQ(buf[0] + buf[1], 204);  // symmetric
    EXPECT_EQ(buf[5], 5000);
}

TEST(G729aMath, PitchInterpolationAtWholeDelaysCopies) {
    Word16 buf[200];
    for (int i = 0; i < 200; ++i) buf[i] = static_cast<Word16>((i * 731) % 2000 - 1000);
    Word16* exc = buf + 160;
    // exc starts 160 samples into buf, leaving history behind it. Fraction 0 copies the sample 50
    // back.
    Pred_lt_3(exc, 50, 0, 40);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(exc[i], exc[i - 50]) << i;
    // A fraction lands between its neighbours for a smooth signal.
    for (int i = 0; i < 200; ++i) buf[i] = static_cast<Word16>(i * 10);
    Pred_lt_3(exc, 50, 1, 10);  // delay 50 1/3
    // Delay 50 1/3 reads position 160 - 50.333 on the ramp i x 10, which is about 1096.7.
    EXPECT_NEAR(exc[0], (160 - 50 - 1.0 / 3) * 10, 3);
}

}  // namespace
}  // namespace pv::g729a
