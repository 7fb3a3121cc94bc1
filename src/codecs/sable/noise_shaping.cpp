// Pitch-lag front end, noise shaping analysis and prefilter of the encoder.
#include <cstring>

#include "dsp_filters.h"
#include "encoder_analysis.h"
#include "fixed_point.h"
#include "lpc_nlsf.h"
#include "numeric_helpers.h"
#include "pitch_analysis.h"

void SBL_find_pitch_lags_FIX(SBL_encoder_state* psEnc, SBL_encoder_control* ctrl, std::int16_t* res,
                             const std::int16_t* x) {
    const int buf_len = psEnc->la_pitch + (psEnc->frame_length << 1);
    const std::int16_t* x_buf = x - psEnc->frame_length;
    const std::int16_t* x_buf_ptr = x_buf + psEnc->la_shape - psEnc->la_pitch;
    const int order = psEnc->pitchEstimationLPCOrder;

    std::int16_t Wsig[2 * SBL_MAX_FRAME_LENGTH + SBL_LA_PITCH_MS * 24];
    const int la = psEnc->la_pitch;
    // Window: rising over the first look-ahead, flat, falling over the last.
    SBL_apply_sine_window(Wsig, x_buf_ptr, 1, la & ~3);
    for (int i = la & ~3; i < la; i++) Wsig[i] = x_buf_ptr[i];
    std::memcpy(Wsig + la, x_buf_ptr + la, (buf_len - 2 * la) * sizeof(std::int16_t));
    SBL_apply_sine_window(Wsig + buf_len - la, x_buf_ptr + buf_len - la, 2, la & ~3);
    for (int i = buf_len - la + (la & ~3); i < buf_len; i++) Wsig[i] = x_buf_ptr[i];

    std::int32_t autoCorr[SBL_MAX_ORDER + 1];
    int scale;
    SBL_autocorr(autoCorr, &scale, Wsig, buf_len, order + 1);
    autoCorr[0] = SMLAWB(autoCorr[0], autoCorr[0], 66) + 1;
    std::int16_t rc_Q15[SBL_MAX_ORDER];
    SBL_schur(rc_Q15, autoCorr, order);
    std::int32_t A_Q24[SBL_MAX_ORDER];
    SBL_k2a(A_Q24, rc_Q15, order);
    std::int16_t A_Q12[SBL_MAX_ORDER];
    for (int i = 0; i < order; i++) A_Q12[i] = SAT16(A_Q24[i] >> 12);
    SBL_bwexpander(A_Q12, order, 64881);

    std::int32_t state[SBL_MAX_ORDER] = {};
    SBL_MA_Prediction(x_buf_ptr, A_Q12, state, res, buf_len, order);
    std::memset(res, 0, order * sizeof(std::int16_t));

    const std::int32_t thr = 16384 - SMULBB(131, order) - SMULBB(13, SQRT_APPROX(psEnc->speech_activity_Q8 << 8)) +
                             SMULBB(4587, psEnc->prev_sigtype) - SMULBB(31, ctrl->input_tilt_Q15 >> 8);
    const int thr_Q15 = SAT16(thr);
    const int prevLag = psEnc->prev_sigtype == SBL_SIG_TYPE_VOICED ? psEnc->prevLag : 0;
    ctrl->sigtype = SBL_pitch_analysis_core(res, ctrl->pitchL, &ctrl->lagIndex, &ctrl->contourIndex,
                                            &psEnc->LTPCorr_Q15, prevLag, psEnc->pitchEstimationThreshold_Q16,
                                            thr_Q15, psEnc->fs_kHz, psEnc->pitchEstimationComplexity);
}

void SBL_noise_shape_analysis_FIX(SBL_encoder_state* psEnc, SBL_encoder_control* ctrl, const std::int16_t* pitch_res,
                                  const std::int16_t* x) {
    SBL_shape_state* shape = &psEnc->sShape;
    const int fs = psEnc->fs_kHz;
    const int sl = psEnc->subfr_length;
    const int shapeOrder = psEnc->shapingLPCOrder;

    std::int32_t SNR_Q7 = psEnc->SNR_dB_Q7 - SMULWB(psEnc->BufferedInChannel_ms << 7, 3277);
    if (psEnc->speech_activity_Q8 > 128) SNR_Q7 -= psEnc->inBandFEC_SNR_comp_Q8 >> 1;
    ctrl->current_SNR_dB_Q7 = SNR_Q7;
    ctrl->input_quality_Q14 = (ctrl->input_quality_bands_Q15[0] + ctrl->input_quality_bands_Q15[1]) >> 2;
    ctrl->coding_quality_Q14 = SBL_sigm_Q15(RSHIFT_ROUND(SNR_Q7 - 2304, 4)) >> 1;

    std::int32_t b_Q8 = 256 - psEnc->speech_activity_Q8;
    b_Q8 = SMULWB(b_Q8 << 8, b_Q8);
    std::int32_t SNR_adj_Q7 =
        SMLAWB(SNR_Q7, SMULBB(-12, b_Q8), SMULWB(16384 + ctrl->input_quality_Q14, ctrl->coding_quality_Q14));

    if (ctrl->sigtype == SBL_SIG_TYPE_VOICED) {
        SNR_adj_Q7 = SMLAWB(SNR_adj_Q7, 512, psEnc->LTPCorr_Q15);
        ctrl->QuantOffsetType = 0;
        ctrl->sparseness_Q8 = 0;
    } else {
        SNR_adj_Q7 = SMLAWB(SNR_adj_Q7, SMLAWB(3072, -104856, SNR_Q7), 16384 - ctrl->input_quality_Q14);
        const int nSamples = fs << 1;
        std::int32_t energyVar_Q7 = 0;
        std::int32_t logPrev_Q7 = 0;
        const std::int16_t* p = pitch_res;
        for (int k = 0; k < 10; k++) {
            std::int32_t nrg;
            int sc;
            SBL_sum_sqr_shift(&nrg, &sc, p, nSamples);
            nrg += nSamples >> sc;
            const std::int32_t log_Q7 = SBL_lin2log(nrg);
            if (k > 0) energyVar_Q7 += ABS(log_Q7 - logPrev_Q7);
            logPrev_Q7 = log_Q7;
            p += nSamples;
        }
        ctrl->sparseness_Q8 = SBL_sigm_Q15(SMULWB(energyVar_Q7 - 640, 6554)) >> 7;
        ctrl->QuantOffsetType = ctrl->sparseness_Q8 > 192 ? 0 : 1;
        SNR_adj_Q7 += ctrl->sparseness_Q8 - 128;
    }

    const std::int32_t delta_Q16 = SMULWB(65536 - SMULBB(3, ctrl->coding_quality_Q14), 655);
    std::int32_t bwExp1_Q16 = 61604 - delta_Q16;
    const std::int32_t bwExp2_Q16 = 61604 + delta_Q16;
    bwExp1_Q16 = (bwExp1_Q16 << 14) / (bwExp2_Q16 >> 2);

    const int winLen = 15 * fs;
    const std::int16_t* xp = x + psEnc->la_shape - winLen + sl;
    for (int k = 0; k < 4; k++) {
        std::int16_t xw[15 * 24];
        SBL_apply_sine_window(xw, xp, 0, winLen);
        xp += sl;
        std::int32_t autoCorr[SBL_MAX_ORDER + 1];
        int scale;
        SBL_autocorr(autoCorr, &scale, xw, winLen, shapeOrder + 1);
        autoCorr[0] += MAX(SMULWB(autoCorr[0] >> 4, 50), 1);
        std::int32_t refl_Q16[SBL_MAX_ORDER];
        std::int32_t nrg = SBL_schur64(refl_Q16, autoCorr, shapeOrder);
        std::int32_t AR_Q24[SBL_MAX_ORDER] = {};
        SBL_k2a_Q16(AR_Q24, refl_Q16, shapeOrder);
        SBL_bwexpander_32(AR_Q24, shapeOrder, bwExp2_Q16);
        std::int16_t* AR2 = &ctrl->AR2_Q13[k * SBL_MAX_ORDER];
        std::int16_t* AR1 = &ctrl->AR1_Q13[k * SBL_MAX_ORDER];
        SBL_LPC_fit(AR2, AR_Q24, 13, 24, shapeOrder);
        std::memcpy(AR1, AR2, shapeOrder * sizeof(std::int16_t));
        SBL_bwexpander(AR1, shapeOrder, bwExp1_Q16);

        nrg = ADD_SAT32(nrg, autoCorr[0] >> 16);
        int Qnrg = -scale;
        if (Qnrg & 1) {
            Qnrg -= 1;
            nrg >>= 1;
        }
        const std::int32_t t = SQRT_APPROX(nrg);
        ctrl->Gains_Q16[k] = LSHIFT_SAT32(t, 16 - (Qnrg >> 1));
        if (16 - (Qnrg >> 1) < 0) ctrl->Gains_Q16[k] = t >> ((Qnrg >> 1) - 16);

        std::int32_t pre_Q30 = 0, post_Q30 = 0;
        SBL_LPC_inverse_pred_gain_Q13(&pre_Q30, AR2, shapeOrder);
        SBL_LPC_inverse_pred_gain_Q13(&post_Q30, AR1, shapeOrder);
        const int s = MIN(SBL_CLZ32(pre_Q30) - 1, 19);
        std::int32_t ratio = LSHIFT32(pre_Q30, s) / ((post_Q30 >> (20 - s)) + 1);
        ratio = LIMIT<std::int32_t>(ratio, -(1 << 22), (1 << 22) - 1) << 8;
        ctrl->GainsPre_Q14[k] = SQRT_APPROX(ratio);
    }

    const std::int32_t gainMult_Q16 = SBL_log2lin(2048 - SMULWB(SNR_adj_Q7, 10486));
    const std::int32_t gainAdd_Q16 = ADD_SAT32(SBL_log2lin(2129), SMULWW(psEnc->avgGain_Q16, SBL_log2lin(1023)));
    for (int k = 0; k < 4; k++) {
        ctrl->Gains_Q16[k] = SMULWW(ctrl->Gains_Q16[k], gainMult_Q16);
        ctrl->Gains_Q16[k] = ADD_SAT32(ctrl->Gains_Q16[k], gainAdd_Q16);
        psEnc->avgGain_Q16 = ADD_SAT32(psEnc->avgGain_Q16, SMULWB(SUB_SAT32(ctrl->Gains_Q16[k], psEnc->avgGain_Q16),
                                                                  RSHIFT_ROUND(psEnc->speech_activity_Q8, 2)));
    }

    std::int32_t preMult_Q16 = 65536 + RSHIFT_ROUND(2684355 + SMULBB(246, ctrl->coding_quality_Q14), 10);
    if (ctrl->input_tilt_Q15 <= 0 && ctrl->sigtype == SBL_SIG_TYPE_UNVOICED && (fs == 16 || fs == 24)) {
        const std::int32_t strength_Q15 =
            SMULWW(-ctrl->input_tilt_Q15, SMULBB(psEnc->speech_activity_Q8, 256 - ctrl->sparseness_Q8));
        const int c = fs == 16 ? 40 : 81;
        preMult_Q16 = SMULWW(preMult_Q16, SBL_log2lin(2048 - SMULWB(strength_Q15, c)));
    }
    for (int k = 0; k < 4; k++) ctrl->GainsPre_Q14[k] = SMULWB(preMult_Q16, ctrl->GainsPre_Q14[k]);

    const std::int32_t strength_Q16 = SMULBB(3, ctrl->input_quality_bands_Q15[0]) + 98304;
    std::int32_t tiltTarget_Q16;
    if (ctrl->sigtype == SBL_SIG_TYPE_VOICED) {
        for (int k = 0; k < 4; k++) {
            const std::int32_t b = 3277 / fs + 49152 / MAX(ctrl->pitchL[k], 1);
            ctrl->LF_shp_Q14[k] = static_cast<std::int32_t>(
                (static_cast<std::uint32_t>(16384 - b - SMULWB(strength_Q16, b)) << 16) |
                static_cast<std::uint16_t>(b - 16384));
        }
        tiltTarget_Q16 = -19661 - SMULWB(45875, SMULWB(7549747, psEnc->speech_activity_Q8));
    } else {
        const std::int32_t b = 21299 / fs;
        ctrl->LF_shp_Q14[0] = static_cast<std::int32_t>(
            (static_cast<std::uint32_t>(16384 - b - SMULWB(strength_Q16, SMULWB(39322, b))) << 16) |
            static_cast<std::uint16_t>(b - 16384));
        for (int k = 1; k < 4; k++) ctrl->LF_shp_Q14[k] = ctrl->LF_shp_Q14[0];
        tiltTarget_Q16 = -19661;
    }

    std::int32_t harmBoost_Q16 = SMULWB(SMULWB(131072 - (ctrl->coding_quality_Q14 << 3), psEnc->LTPCorr_Q15), 6554);
    harmBoost_Q16 += SMULWB(65536 - (ctrl->input_quality_Q14 << 2), 6554);
    std::int32_t harmShape_Q16 = 0;
    if (ctrl->sigtype == SBL_SIG_TYPE_VOICED) {
        harmShape_Q16 = 19661 + SMULWB(65536 - SMULWB(262144 - (ctrl->coding_quality_Q14 << 4), ctrl->input_quality_Q14), 13107);
        harmShape_Q16 = SMULWB(harmShape_Q16 << 1, SQRT_APPROX(psEnc->LTPCorr_Q15 << 15));
    }
    for (int k = 0; k < 4; k++) {
        shape->HarmBoost_smth_Q16 = SMLAWB(shape->HarmBoost_smth_Q16, harmBoost_Q16 - shape->HarmBoost_smth_Q16, 26214);
        shape->HarmShapeGain_smth_Q16 =
            SMLAWB(shape->HarmShapeGain_smth_Q16, harmShape_Q16 - shape->HarmShapeGain_smth_Q16, 26214);
        shape->Tilt_smth_Q16 = SMLAWB(shape->Tilt_smth_Q16, tiltTarget_Q16 - shape->Tilt_smth_Q16, 26214);
        ctrl->HarmBoost_Q14[k] = RSHIFT_ROUND(shape->HarmBoost_smth_Q16, 2);
        ctrl->HarmShapeGain_Q14[k] = RSHIFT_ROUND(shape->HarmShapeGain_smth_Q16, 2);
        ctrl->Tilt_Q14[k] = RSHIFT_ROUND(shape->Tilt_smth_Q16, 2);
    }
}

void SBL_prefilter_FIX(SBL_encoder_state* psEnc, const SBL_encoder_control* ctrl, std::int16_t* xw,
                       const std::int16_t* x) {
    SBL_prefilter_state* P = &psEnc->sPrefilt;
    const int sl = psEnc->subfr_length;
    const int order = psEnc->shapingLPCOrder;
    int lag = P->lagPrev;
    const std::int16_t* px = x;
    std::int16_t* pxw = xw;
    for (int k = 0; k < 4; k++) {
        if (ctrl->sigtype == SBL_SIG_TYPE_VOICED) lag = ctrl->pitchL[k];
        const std::int32_t g_Q12 = SMULWB(ctrl->HarmShapeGain_Q14[k], 16384 - ctrl->HarmBoost_Q14[k]);
        const std::int32_t harmFIR = static_cast<std::int32_t>((static_cast<std::uint32_t>(g_Q12 >> 1) << 16) |
                                                               static_cast<std::uint16_t>(g_Q12 >> 2));
        std::int16_t res[SBL_MAX_SUBFR_LENGTH + SBL_MAX_ORDER];
        std::int32_t state[SBL_MAX_ORDER] = {};
        SBL_MA_Prediction_Q13(px - order, &ctrl->AR1_Q13[k * SBL_MAX_ORDER], state, res, sl + order, order);
        const std::int16_t* r = res + order;

        const std::int32_t B0 = RSHIFT_ROUND(ctrl->GainsPre_Q14[k], 2);
        std::int32_t t = 2684355 + SMULBB(ctrl->HarmBoost_Q14[k], g_Q12) + SMULBB(ctrl->coding_quality_Q14, 246);
        t = SMULWB(t, -ctrl->GainsPre_Q14[k]);
        const std::int32_t B1 = SAT16(RSHIFT_ROUND(t, 12));
        std::int32_t filtered[SBL_MAX_SUBFR_LENGTH];
        filtered[0] = SMLABB(SMULBB(B0, r[0]), B1, P->sHarmHP);
        for (int j = 1; j < sl; j++) filtered[j] = SMLABB(SMULBB(B0, r[j]), B1, r[j - 1]);
        P->sHarmHP = r[sl - 1];

        const std::int32_t tilt = ctrl->Tilt_Q14[k];
        const std::int32_t lf = ctrl->LF_shp_Q14[k];
        std::int32_t ar = P->sLF_AR_shp_Q12;
        std::int32_t ma = P->sLF_MA_shp_Q12;
        int idx = P->sLTP_shp_buf_idx;
        for (int i = 0; i < sl; i++) {
            std::int32_t harm = 0;
            if (lag > 0) {
                const std::int16_t* h = P->sLTP_shp;
                harm = SMULBB(h[(idx + lag - 1) & SBL_LTP_MASK], harmFIR >> 16);
                harm = SMLABB(harm, h[(idx + lag - 2) & SBL_LTP_MASK] + h[(idx + lag) & SBL_LTP_MASK], harmFIR);
            }
            const std::int32_t tiltTerm = SMULWB(ar, tilt);
            const std::int32_t lfTerm = SMLAWB(SMULWT(ar, lf), ma, lf);
            ar = SUB32(filtered[i], LSHIFT32(tiltTerm, 2));
            ma = SUB32(ar, LSHIFT32(lfTerm, 2));
            idx = (idx - 1) & SBL_LTP_MASK;
            P->sLTP_shp[idx] = SAT16(RSHIFT_ROUND(ma, 12));
            pxw[i] = SAT16(RSHIFT_ROUND(SUB32(ma, harm), 12));
        }
        P->sLF_AR_shp_Q12 = ar;
        P->sLF_MA_shp_Q12 = ma;
        P->sLTP_shp_buf_idx = idx;
        px += sl;
        pxw += sl;
    }
    P->lagPrev = ctrl->pitchL[3];
}
