// Short-term predictor representations: LPC <-> NLSF conversions with their
// stability guards, bandwidth expansion, reflection-coefficient conversions,
// NLSF stabilisation, weights and the multi-stage vector quantiser.
#pragma once

#include <cstdint>

#include "sable_tables.h"

void SBL_k2a(std::int32_t* A_Q24, const std::int16_t* rc_Q15, int order);
void SBL_k2a_Q16(std::int32_t* A_Q24, const std::int32_t* rc_Q16, int order);
void SBL_bwexpander(std::int16_t* ar, int d, std::int32_t chirp_Q16);
void SBL_bwexpander_32(std::int32_t* ar, int d, std::int32_t chirp_Q16);
// 1 when unstable; otherwise 0 with the inverse prediction gain in Q30.
int SBL_LPC_inverse_pred_gain(std::int32_t* invGain_Q30, const std::int16_t* A_Q12, int order);
int SBL_LPC_inverse_pred_gain_Q13(std::int32_t* invGain_Q30, const std::int16_t* A_Q13, int order);
// 32-bit predictor in Q(qIn) to 16-bit in Q(qOut), expanding bandwidth until it fits.
void SBL_LPC_fit(std::int16_t* a_out, std::int32_t* a_in, int qOut, int qIn, int d);

void SBL_A2NLSF(std::int32_t* NLSF_Q15, std::int32_t* a_Q16, int d);
void SBL_NLSF2A(std::int16_t* a_Q12, const std::int32_t* NLSF_Q15, int d);
void SBL_NLSF2A_stable(std::int16_t* a_Q12, const std::int32_t* NLSF_Q15, int d);
void SBL_NLSF_stabilize(std::int32_t* NLSF_Q15, const std::int32_t* NDeltaMin_Q15, int L);
void SBL_NLSF_VQ_weights_laroia(std::int32_t* W_Q6, const std::int32_t* NLSF_Q15, int D);
void SBL_interpolate(std::int32_t* xi, const std::int32_t* x0, const std::int32_t* x1, int ifact_Q2, int d);

// Weighted squared error of 'order' values, Q20.
std::int32_t SBL_NLSF_VQ_sum_error_FIX(const std::int32_t* in_Q15, const std::int16_t* cb_Q15,
                                       const std::int32_t* w_Q6, int order);
void SBL_NLSF_VQ_rate_distortion_FIX(std::int32_t* pRD_Q20, const SBL_NLSF_CBS* stage, const std::int32_t* in_Q15,
                                     const std::int32_t* w_Q6, std::int32_t rate_acc_Q5, std::int32_t mu_Q15,
                                     int order);
void SBL_NLSF_MSVQ_encode_FIX(int* NLSFIndices, std::int32_t* pNLSF_Q15, const SBL_NLSF_CB_struct* cb,
                              const std::int32_t* pNLSF_q_Q15_prev, const std::int32_t* pW_Q6,
                              std::int32_t NLSF_mu_Q15, std::int32_t NLSF_mu_fluc_red_Q16, int survivors,
                              int order, int deactivate_fluc_red);
void SBL_NLSF_MSVQ_decode(std::int32_t* pNLSF_Q15, const SBL_NLSF_CB_struct* cb, const int* NLSFIndices, int order);
