// Analysis stages of the SABLE frame encoder: pitch, noise shaping,
// prefilter, prediction coefficients and the quantisation of gains, NLSFs
// and LTP taps, and the noise-shaping quantiser.
#pragma once

#include <cstdint>

#include "sable_structs.h"

// Declares the per-frame analysis and quantisation stages, each taking the shared encoder state
// and, mostly, the frame's SBL_encoder_control. The control code tunes them through the state by
// complexity: pitch estimation order and threshold, shaping LPC order, NLSF interpolation,
// survivors of the NLSF search, low-complexity LTP quantising and the number of delayed-decision
// states. The two noise-shaping quantisers share one signature, so the control stores one of them
// in psEnc->NoiseShapingQuantizer and a frame calls whichever was stored.
void SBL_find_pitch_lags_FIX(SBL_encoder_state* psEnc, SBL_encoder_control* ctrl, std::int16_t* res,
                             const std::int16_t* x);
void SBL_noise_shape_analysis_FIX(SBL_encoder_state* psEnc, SBL_encoder_control* ctrl, const std::int16_t* pitch_res,
                                  const std::int16_t* x);
void SBL_prefilter_FIX(SBL_encoder_state* psEnc, const SBL_encoder_control* ctrl, std::int16_t* xw,
                       const std::int16_t* x);
void SBL_find_pred_coefs_FIX(SBL_encoder_state* psEnc, SBL_encoder_control* ctrl, const std::int16_t* res_pitch);
// The control sets the state's useInterpolatedNLSFs to 1 only at complexity 2.
void SBL_find_LPC_FIX(std::int32_t* NLSF_Q15, int* interpIndex, const std::int32_t* prev_NLSFq_Q15,
                      int useInterpolatedNLSFs, int LPC_order, const std::int16_t* x, int subfr_length);
void SBL_burg_modified(std::int32_t* res_nrg, int* res_nrg_Q, std::int32_t* A_Q16, const std::int16_t* x,
                       int subfr_length, int nb_subfr, std::int32_t WhiteNoiseFrac_Q32, int D);
void SBL_find_LTP_FIX(std::int16_t b_Q14[20], std::int32_t WLTP[4 * 25], std::int32_t* LTPredCodGain_Q7,
                      const std::int16_t* r, const int lag[4], const std::int32_t Wght_Q15[4], int subfr_length);
void SBL_LTP_scale_ctrl_FIX(SBL_encoder_state* psEnc, SBL_encoder_control* ctrl);
void SBL_corrVector_FIX(const std::int16_t* x, const std::int16_t* t, int L, int order, std::int32_t* Xt, int rshifts);
void SBL_corrMatrix_FIX(const std::int16_t* x, int L, int order, std::int32_t* XX, int* rshifts);

void SBL_process_gains_FIX(SBL_encoder_state* psEnc, SBL_encoder_control* ctrl);
// The control code gives the state its NLSF codebook pair in psNLSF_CB, the 10-coefficient pair at
// 8 kHz and the 16-coefficient pair elsewhere, and NLSF_MSVQ_Survivors of 2, 4 or 16 by
// complexity.
void SBL_process_NLSFs_FIX(SBL_encoder_state* psEnc, SBL_encoder_control* ctrl, std::int32_t* pNLSF_Q15);
// The state's LTPQuantLowComplexity flag, which the control sets to 1 only at complexity 0, has
// the same meaning as lowComplexity here.
void SBL_quant_LTP_gains_FIX(std::int16_t B_Q14[20], int cbk_index[4], int* periodicity_index,
                             const std::int32_t W_Q18[4 * 25], int mu_Q8, int lowComplexity);
void SBL_VQ_WMat_EC_FIX(int* ind, std::int32_t* rate_dist_Q14, const std::int16_t* in_Q14, const std::int32_t* W_Q18,
                        const std::int16_t* cb_Q14, const std::int16_t* cl_Q6, int mu_Q8, int L);

// The control stores this quantiser at complexity 0, where nStatesDelayedDecision is 1.
void SBL_NSQ(const SBL_encoder_state* psEnc, SBL_encoder_control* ctrl, SBL_nsq_state* NSQ, const std::int16_t* x,
             std::int8_t* q, int LSFInterpFactor_Q2, const std::int16_t PredCoef_Q12[][SBL_MAX_ORDER],
             const std::int16_t* LTPCoef_Q14, const std::int16_t* AR2_Q13, const int* HarmShapeGain_Q14,
             const int* Tilt_Q14, const std::int32_t* LF_shp_Q14, const std::int32_t* Gains_Q16, int Lambda_Q10,
             int LTP_scale_Q14);
// The control stores this delayed-decision quantiser at complexity 1 and 2, with
// nStatesDelayedDecision of 2 and 4.
void SBL_NSQ_del_dec(const SBL_encoder_state* psEnc, SBL_encoder_control* ctrl, SBL_nsq_state* NSQ,
                     const std::int16_t* x, std::int8_t* q, int LSFInterpFactor_Q2,
                     const std::int16_t PredCoef_Q12[][SBL_MAX_ORDER], const std::int16_t* LTPCoef_Q14,
                     const std::int16_t* AR2_Q13, const int* HarmShapeGain_Q14, const int* Tilt_Q14,
                     const std::int32_t* LF_shp_Q14, const std::int32_t* Gains_Q16, int Lambda_Q10,
                     int LTP_scale_Q14);
