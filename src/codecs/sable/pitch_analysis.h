// Open-loop pitch estimation on the whitened signal: a coarse search at
// 4 kHz, a refinement over lag contours at 8 kHz and, above 8 kHz, a final
// search at the full rate.
#pragma once

#include <cstdint>

#include "sable_tables.h"

// Lags each stage-3 contour is evaluated at: the coarse estimate and two on
// either side.
inline constexpr int SBL_PITCH_EST_STAGE3_LAGS = 5;
// Room for the lags of one subframe's range (SBL_Lag_range_stage3).
inline constexpr int SBL_PITCH_EST_STAGE3_MAX_LAG_RANGE = 22;

// Per subframe, per contour, per lag.
using SBL_stage3_values = std::int32_t[SBL_NB_SUBFR][SBL_PITCH_EST_NB_CBKS_STAGE3_MAX][SBL_PITCH_EST_STAGE3_LAGS];

// Returns 0 for a voiced frame, 1 for an unvoiced one.
int SBL_pitch_analysis_core(const std::int16_t* signal, int* pitch_out, int* lagIndex, int* contourIndex,
                            int* LTPCorr_Q15, int prevLag, std::int32_t search_thres1_Q16, int search_thres2_Q15,
                            int Fs_kHz, int complexity);
int SBL_FIX_P_Ana_find_scaling(const std::int16_t* signal, int signal_length, int sum_sqr_len);
// For each subframe and each contour of the complexity's slice: the
// cross-correlation of the subframe with the signal delayed by start_lag +
// the contour's offset + 0..4, and the energy of that delayed signal.
void SBL_FIX_P_Ana_calc_corr_st3(SBL_stage3_values cross_corr_st3, const std::int16_t* signal, int start_lag,
                                 int sf_length, int complexity);
void SBL_FIX_P_Ana_calc_energy_st3(SBL_stage3_values energies_st3, const std::int16_t* signal, int start_lag,
                                   int sf_length, int complexity);
