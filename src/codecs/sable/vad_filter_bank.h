// Two-band analysis filter bank of the voice-activity detector: a half-band
// split into a low and a high band at half the rate.
#pragma once

#include <cstdint>

// All-pass coefficients of the two branches (Q16; the second is a − 1).
inline constexpr int16_t A_fb1_20 = 10788;
inline constexpr int16_t A_fb1_21 = -24290;

// in: n samples (n even); state: 2 words; low and high: n / 2 samples each.
void SBL_ana_filt_bank_1(const int16_t* in, int32_t* state, int16_t* low, int16_t* high, int32_t n);
