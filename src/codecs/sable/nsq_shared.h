// Steps the single-state and the delayed-decision quantisers share.
#pragma once

#include <cstdint>

#include "sable_structs.h"

// Excitation levels in Q10: one pulse is 1.0; the quantisers pick between
// levels around these thresholds and never go past +/- 64 pulses.
inline constexpr std::int32_t SBL_NSQ_ONE_Q10 = 1 << 10;
inline constexpr std::int32_t SBL_NSQ_HALF_Q10 = SBL_NSQ_ONE_Q10 / 2;
inline constexpr std::int32_t SBL_NSQ_ONE_AND_HALF_Q10 = 3 * SBL_NSQ_HALF_Q10;
inline constexpr std::int32_t SBL_NSQ_MAX_PULSE = 64;
inline constexpr int SBL_NSQ_PULSE_Q = 10;  // pulses << 10: excitation in Q10
inline constexpr std::int32_t SBL_NSQ_UNITY_GAIN_Q16 = 1 << 16;

// 1 / (gain / 2) limited to 32767, Q16: the scale of a subframe's input.
std::int32_t SBL_NSQ_inverse_gain(std::int32_t gain_Q16);

// Moves the quantiser's shared histories to subframe k's gain: the
// re-whitened history (when re-whitened) becomes the LTP state, and on a
// gain change the shaping and LTP histories are scaled. Returns the gain
// adjustment (Q16, 65536 when the gain did not change) that the caller
// applies to its own filter states.
std::int32_t SBL_NSQ_scale_histories(SBL_nsq_state* NSQ, const std::int16_t* sLTP, std::int32_t* sLTP_Q16, int k,
                                     int lag, int LTP_scale_Q14, std::int32_t inv_gain_Q16, int subfr_length,
                                     int voiced);

// Noise-shaping feedback (Q10) over the shaping state, which moves on by
// one sample with the newest short-term value.
std::int32_t SBL_NSQ_shaping_feedback(std::int32_t* sAR2_Q14, std::int32_t newest_Q14, const std::int16_t* AR_shp_Q13,
                                      int order);

// Harmonic shaping FIR packed in one word: centre tap above, side taps below.
std::int32_t SBL_NSQ_harmonic_fir(int HarmShapeGain_Q14);

// Re-whitens the output history of subframe k with the subframe's
// predictor into sLTP, for the long-term prediction to start from.
void SBL_NSQ_rewhiten(SBL_nsq_state* NSQ, std::int16_t* sLTP, const std::int16_t* A_Q12, int lag, int k,
                      int frame_length, int subfr_length, int order);
