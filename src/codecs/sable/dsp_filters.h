// Filters, windows, correlations and inner products shared by the SABLE
// encoder and decoder.
#pragma once

#include <cstdint>

// Second-order section, direct form II transposed, Q13 coefficients.
void SBL_biquad(const std::int16_t* in, const std::int16_t B[3], const std::int16_t A[2], std::int32_t S[2],
                std::int16_t* out, int len);
// Second-order section with Q28 coefficients (A holds a1, a2).
void SBL_biquad_alt(const std::int16_t* in, const std::int32_t B_Q28[3], const std::int32_t A_Q28[2],
                    std::int32_t S[2], std::int16_t* out, int len);

// Prediction error with Q12 coefficients; the first 'order' outputs are 0.
void SBL_LPC_analysis_filter(const std::int16_t* in, const std::int16_t* B_Q12, std::int16_t* out, int len,
                             int order);
// The same with a carried state of 'order' values.
void SBL_MA_Prediction(const std::int16_t* in, const std::int16_t* B_Q12, std::int32_t* S, std::int16_t* out,
                       int len, int order);
void SBL_MA_Prediction_Q13(const std::int16_t* in, const std::int16_t* B_Q13, std::int32_t* S, std::int16_t* out,
                           int len, int order);
// All-pole synthesis of in * gain (Q26); S holds the last 'order' outputs in Q14, newest last.
void SBL_LPC_synthesis_filter(const std::int16_t* in, const std::int16_t* A_Q12, std::int32_t gain_Q26,
                              std::int32_t* S, std::int16_t* out, int len, int order);
void SBL_LPC_synthesis_order16(const std::int16_t* in, const std::int16_t* A_Q12, std::int32_t gain_Q26,
                               std::int32_t* S, std::int16_t* out, int len);

// Long-term prediction residual of each subframe (with pre_length history
// samples), scaled by the subframe's inverse gain.
void SBL_LTP_analysis_filter_FIX(std::int16_t* LTP_res, const std::int16_t* x, const std::int16_t LTPCoef_Q14[20],
                                 const int pitchL[4], const std::int32_t invGains_Q16[4], int subfr_length,
                                 int pre_length);

// Bandwidth-transition low-pass state.
struct SBL_LP_state {
    std::int32_t In_LP_State[2];
    std::int32_t transition_frame_no;
    std::int32_t mode;  // 0 going down, 1 going up
};
void SBL_LP_interpolate_filter_taps(std::int32_t B_Q28[3], std::int32_t A_Q28[2], int ind, std::int32_t fac_Q16);
void SBL_LP_variable_cutoff(SBL_LP_state* st, std::int16_t* out, const std::int16_t* in, int frame_length);


// Type 0: full sine 0..pi; 1: rising quarter; 2: falling quarter. Length divisible by 4.
void SBL_apply_sine_window(std::int16_t* px_win, const std::int16_t* px, int win_type, int length);

void SBL_autocorr(std::int32_t* results, int* scale, const std::int16_t* in, int inLen, int correlationCount);
std::int32_t SBL_inner_prod_aligned(const std::int16_t* a, const std::int16_t* b, int len);
std::int64_t SBL_inner_prod16_aligned_64(const std::int16_t* a, const std::int16_t* b, int len);
std::int16_t SBL_int16_array_maxabs(const std::int16_t* vec, int len);
