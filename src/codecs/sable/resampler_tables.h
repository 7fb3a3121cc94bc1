// Coefficients of the resampler's filters, computed by
// tools/sable/resampler_design.py (designs described in tools/sable/README.md).
//
// Formats:
// - All-pass sections (A(z) = (a + z^-1) / (1 + a z^-1)): a in Q16 when
//   a < 0.5, a − 1 in Q16 when a ≥ 0.5 (see resampler_allpass.h).
//   down2_0 / up2_lq_0 (a < 0.5) act on the undelayed branch (odd input
//   samples, even output samples), down2_1 / up2_lq_1 (a ≥ 0.5) on the
//   delayed one. up2_hq_0 (even outputs) and up2_hq_1 (odd outputs) hold two
//   cascaded sections each: first a < 0.5, then a ≥ 0.5.
// - up2_hq_notch: b1, A1, A2, gain in Q14 for
//   y[n] = x[n] + b1 x[n−1] + x[n−2] + A1 y[n−1] + A2 y[n−2], times gain.
// - Down-sampling FIR tables: AR2 coefficients A1, A2 in Q14 for
//   y[n] = x[n] + A1 y[n−1] + A2 y[n−2], then for each FIR phase the first
//   half of its taps in Q14 (the second half is a mirrored phase).
// - ARMA4 tables: input gain, then two sections of b1, A1, A2 (Q14) as the
//   notch above.
// - Fractional FIR: 144 phases of the first 3 of 6 taps, Q15; the last 3
//   taps of phase p are those of phase 143 − p, reversed.
#pragma once

#include <cstdint>

inline constexpr int32_t SBL_RESAMPLER_DOWN_ORDER_FS = 12;  // taps of the down-sampling FIR
inline constexpr int32_t SBL_RESAMPLER_ORDER_FIR_144 = 6;   // taps of the fractional FIR
inline constexpr int32_t SBL_RESAMPLER_FRAC_PHASES = 144;

extern const int16_t SBL_resampler_down2_0[1];
extern const int16_t SBL_resampler_down2_1[1];
extern const int16_t SBL_resampler_up2_lq_0[1];
extern const int16_t SBL_resampler_up2_lq_1[1];
extern const int16_t SBL_resampler_up2_hq_0[2];
extern const int16_t SBL_resampler_up2_hq_1[2];
extern const int16_t SBL_resampler_up2_hq_notch[4];

extern const int16_t SBL_Resampler_3_4_COEFS[2 + 3 * SBL_RESAMPLER_DOWN_ORDER_FS / 2];
extern const int16_t SBL_Resampler_2_3_COEFS[2 + 2 * SBL_RESAMPLER_DOWN_ORDER_FS / 2];
extern const int16_t SBL_Resampler_1_2_COEFS[2 + SBL_RESAMPLER_DOWN_ORDER_FS / 2];
extern const int16_t SBL_Resampler_3_8_COEFS[2 + 3 * SBL_RESAMPLER_DOWN_ORDER_FS / 2];
extern const int16_t SBL_Resampler_1_3_COEFS[2 + SBL_RESAMPLER_DOWN_ORDER_FS / 2];
extern const int16_t SBL_Resampler_2_3_COEFS_LQ[2 + 4];
extern const int16_t SBL_Resampler_1_3_COEFS_LQ[2 + 3];

extern const int16_t SBL_Resampler_80_441_ARMA4_COEFS[7];
extern const int16_t SBL_Resampler_120_441_ARMA4_COEFS[7];
extern const int16_t SBL_Resampler_160_441_ARMA4_COEFS[7];
extern const int16_t SBL_Resampler_240_441_ARMA4_COEFS[7];
extern const int16_t SBL_Resampler_320_441_ARMA4_COEFS[7];

extern const int16_t SBL_resampler_frac_FIR_144[SBL_RESAMPLER_FRAC_PHASES]
                                               [SBL_RESAMPLER_ORDER_FIR_144 / 2];
