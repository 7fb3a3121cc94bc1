// Encoder pieces at their limits: the input filter's saturation, the LP
// analysis of silence and the fallback of an unstable recursion.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "codecs/g729a/filters.h"
#include "codecs/g729a/lpc_analysis.h"

namespace pv::g729a {
namespace {

// The same filter in double precision, without limits.
struct ExactHighPass {
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double run(double x) {
        const double y = (1899 * (x - 2 * x1 + x2)) / 4096.0 + y1 * 7807 / 4096.0 - y2 * 3733 / 4096.0;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

TEST(G729aEncoder, InputFilterSaturatesTowardsTheSignOfTheExcess) {
    pre_process_state st{};
    Init_Pre_Process(&st);
    ExactHighPass exact;
    int saturated = 0;
    for (int n = 0; n < 400; ++n) {
        // Full-scale square wave: its edges overshoot.
        const Word16 x = (n / 25) % 2 ? Word16(-32768) : Word16(32767);
        Word16 y;
        Pre_Process(&st, &x, &y, 1);
        const double e = exact.run(x);
        if (e > 32767.5) {
            EXPECT_EQ(y, 32767) << n;
            ++saturated;
        } else if (e < -32768.5) {
            EXPECT_EQ(y, -32768) << n;
            ++saturated;
        } else {
            EXPECT_NEAR(y, e, 4) << n;  // while in range the filter follows
        }
        // Once saturated the memories differ from the exact filter's.
        if (saturated) break;
    }
    EXPECT_GT(saturated, 0);
}

TEST(G729aEncoder, SilenceHasUnitEnergyAtLagZero) {
    const Word16 zeros[L_WINDOW] = {};
    Word16 r_h[MP1], r_l[MP1];
    Autocorr(zeros, M, r_h, r_l);
    EXPECT_EQ(L_Comp(r_h[0], r_l[0]), 1 << 30);  // 1, normalised
    for (int i = 1; i <= M; ++i) EXPECT_EQ(L_Comp(r_h[i], r_l[i]), 0);
}

TEST(G729aEncoder, UnstableRecursionKeepsThePreviousFilter) {
    // The autocorrelation of a pure tone: the second reflection coefficient
    // is +-1.
    Word16 r_h[MP1], r_l[MP1];
    for (int k = 0; k <= M; ++k) L_Extract(static_cast<Word32>(std::lround(0x3fffffff * std::cos(0.3 * k))), &r_h[k], &r_l[k]);
    Word16 old_A[MP1] = {4096, -3000, 1200, -400, 100, 0, 0, 0, 0, 0, 0};
    Word16 old_rc[2] = {-20000, 9000};
    Word16 A[MP1], rc[M];
    Levinson(r_h, r_l, A, rc, old_A, old_rc);
    EXPECT_EQ(std::memcmp(A, old_A, sizeof A), 0);
    EXPECT_EQ(rc[0], -20000);
    EXPECT_EQ(rc[1], 9000);
    EXPECT_EQ(old_A[1], -3000);  // left as it was

    // A stable one replaces it.
    for (int k = 0; k <= M; ++k) L_Extract(static_cast<Word32>(std::lround(0x3fffffff * std::pow(0.8, k))), &r_h[k], &r_l[k]);
    Levinson(r_h, r_l, A, rc, old_A, old_rc);
    EXPECT_NEAR(A[1], -0.8 * 4096, 8);  // first-order: A(z) = 1 - 0.8 z^-1
    EXPECT_NEAR(A[2], 0, 8);
    EXPECT_EQ(std::memcmp(old_A, A, sizeof A), 0);
    EXPECT_EQ(old_rc[0], rc[0]);
}

}  // namespace
}  // namespace pv::g729a
