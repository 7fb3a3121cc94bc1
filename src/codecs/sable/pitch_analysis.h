// Open-loop pitch estimation on the whitened signal: a coarse search at
// 4 kHz, a refinement over lag contours at 8 kHz and, above 8 kHz, a final
// search at the full rate.
#pragma once

#include <cstdint>

// Returns 0 for a voiced frame, 1 for an unvoiced one.
int SBL_pitch_analysis_core(const std::int16_t* signal, int* pitch_out, int* lagIndex, int* contourIndex,
                            int* LTPCorr_Q15, int prevLag, std::int32_t search_thres1_Q16, int search_thres2_Q15,
                            int Fs_kHz, int complexity);
int SBL_FIX_P_Ana_find_scaling(const std::int16_t* signal, int signal_length, int sum_sqr_len);
void SBL_FIX_P_Ana_calc_corr_st3(std::int32_t cross_corr_st3[4][34][5], const std::int16_t* signal, int start_lag,
                                 int sf_length, int complexity);
void SBL_FIX_P_Ana_calc_energy_st3(std::int32_t energies_st3[4][34][5], const std::int16_t* signal, int start_lag,
                                   int sf_length, int complexity);
