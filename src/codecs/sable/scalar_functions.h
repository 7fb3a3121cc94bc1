// Scalar functions of the SABLE codec shared across its stages: base-2
// logarithm, sigmoid and square root, all approximations in fixed point.
#pragma once

#include <cstdint>

// About 128 × log2(x) (Q7) for x > 0.
int32_t SBL_lin2log(int32_t x);
// Sigmoid of x / 32 in Q15 (x in Q5): 16384 at 0, 0 at −192 and below,
// 32767 at 192 and above.
int32_t SBL_sigm_Q15(int32_t xQ5);
// About sqrt(x): Q(n/2) for x in Qn; 0 for x ≤ 0.
int32_t SBL_SQRT_APPROX(int32_t x);
