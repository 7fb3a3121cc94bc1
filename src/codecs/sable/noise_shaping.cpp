// Pitch-lag front end, noise shaping analysis and prefilter of the encoder.
#include <cstring>

#include "dsp_filters.h"
#include "encoder_analysis.h"
#include "fixed_point.h"
#include "lpc_nlsf.h"
#include "numeric_helpers.h"
#include "pitch_analysis.h"

namespace {

// Fixed-point values of 1.0; a name's _Qn suffix gives its format.
constexpr std::int32_t kOne_Q8 = 1 << 8;
constexpr std::int32_t kOne_Q14 = 1 << 14;
constexpr std::int32_t kOne_Q16 = 1 << 16;
constexpr std::int32_t kHalf_Q8 = 1 << 7;

// Pitch-lag front end: the whitening filter of the pitch search.
constexpr std::int32_t kPitchWhiteNoise_Q16 = 66;               // 0.001 added to the zero lag
constexpr std::int32_t kPitchWhiteningBwExpansion_Q16 = 64881;  // 0.99
// Voicing threshold (Q15) of the pitch search: 0.5, lowered by 0.004 per
// order of the whitening filter and by 0.1 x sqrt(speech activity), raised by
// 0.14 after an unvoiced frame, and lowered by 0.12 x the input tilt.
constexpr std::int32_t kVoicingThresholdBase_Q15 = 16384;
constexpr std::int32_t kVoicingThresholdPerOrder_Q15 = 131;
constexpr std::int32_t kVoicingThresholdPerActivity_Q15 = 13;
constexpr std::int32_t kVoicingThresholdAfterUnvoiced_Q15 = 4587;
constexpr std::int32_t kVoicingThresholdPerTilt_Q15 = 31;
constexpr int kTiltToQ7 = 8;  // input tilt Q15 -> Q7

// SNR (dB in Q7) and the qualities it sets.
constexpr std::int32_t kSnrLossPerBufferedMs_Q16 = 3277;   // 0.05 dB per ms buffered in the channel
constexpr std::int32_t kCodingQualityMidSnr_Q7 = 18 << 7;  // coding quality is 0.5 at 18 dB
constexpr int kCodingQualitySlopeShift = 4;                // sigmoid of (SNR - 18 dB) / 4 (Q7 -> Q3, read as Q5)
constexpr std::int32_t kInactiveSnrCut = -12;              // x (1 - activity)^2 in Q8, x (1 + input q.) x coding q.
constexpr std::int32_t kVoicedSnrBonus_Q8 = 2 << 8;        // 2 dB at full LTP correlation
constexpr std::int32_t kUnvoicedSnrBonus_Q9 = 6 << 9;      // 6 dB ...
constexpr std::int32_t kUnvoicedSnrSlope_Q16 = -104856;    // ... minus 0.4 dB per dB of SNR (-1.6 carrying Q7 to Q9)

// Sparseness of an unvoiced frame: the variation of the energy over blocks of 2 ms.
constexpr int kSparsenessBlocks = 10;
constexpr int kSparsenessBlockMs = 2;
constexpr std::int32_t kSparsenessMidVariation_Q7 = 5 << 7;  // sparseness 0.5 at a variation of 5
constexpr std::int32_t kSparsenessSlope_Q16 = 6554;          // 0.1
constexpr int kSigmoidQ15ToQ8 = 7;
constexpr std::int32_t kSparseFrame_Q8 = 192;  // 0.75: above it the lower quantiser offset

// Bandwidth expansion of the shaping filters: 0.94 -/+ 0.01 x (1 - 3 x coding quality).
constexpr std::int32_t kBwExpansion_Q16 = 61604;
constexpr std::int32_t kBwExpansionDelta_Q16 = 655;
constexpr std::int32_t kBwExpansionQualityWeight = 3;

// Shaping filter analysis, per subframe.
constexpr int kShapeWindowMs = 15;
constexpr std::int32_t kShapeWhiteNoise_Q20 = 50;  // about -43 dB, added to the zero lag (>> 4 then SMULWB)
constexpr int kShapeFilterQ = 13;                  // the shaping filters' format
constexpr int kArQ = 24;                           // the predictor's format before fitting
constexpr int kGainQ = 16;
// Pre-gain: the square root of the ratio of the two filters' prediction gains.
constexpr int kPreGainRatioQ = 20;                       // the quotient's format
constexpr int kPreGainRatioLimitBits = 22;               // |ratio| below 2^22 (a signed 23-bit value)
constexpr int kPreGainRatioToQ28 = 28 - kPreGainRatioQ;  // the square root of Q28 is Q14

// Gain tweaking (log2 values in Q7).
constexpr std::int32_t kLog2OfOne_Q16_Q7 = 16 << 7;  // log2(1.0 in Q16)
constexpr std::int32_t kGainPerSnr_Q16 = 10486;      // 0.16 log2 (about 1 dB) down per dB of SNR
constexpr std::int32_t kGainFloorLog2_Q7 = 2129;     // 2^16.63: a floor of 1.55 in Q16 ...
constexpr std::int32_t kAvgGainShareLog2_Q7 = 1023;  // ... plus 2^7.99 / 2^16 (0.0039) of the average gain
constexpr int kActivityToAvgGainWeight = 2;  // the average moves speech activity / 1024 of the way (Q8 -> Q6, SMULWB)

// De-essing and the emphasis before the quantiser: 1.04 + 0.06 x coding quality.
constexpr std::int32_t kPreEmphasis_Q26 = 2684355;        // 0.04
constexpr std::int32_t kPreEmphasisPerQuality_Q12 = 246;  // 0.06 per unit of coding quality (Q14)
constexpr int kQ26ToQ16 = 10;
constexpr std::int32_t kDeEssing16k = 40;  // log2 (Q7) per unit of de-essing strength (Q15), 16 kHz
constexpr std::int32_t kDeEssing24k = 81;  // and 24 kHz

// Low-frequency shaping.
constexpr std::int32_t kLowFreqStrength_Q16 = 98304;          // 1.5 ...
constexpr std::int32_t kLowFreqStrengthPerBandQuality = 3;    // ... + 1.5 x band quality 0 (Q15 -> Q16)
constexpr std::int32_t kLowFreqVoicedPerRate_Q14 = 3277;      // 0.2 / rate in kHz ...
constexpr std::int32_t kLowFreqVoicedPerLag_Q14 = 49152;      // ... + 3.0 / pitch lag
constexpr std::int32_t kLowFreqUnvoicedPerRate_Q14 = 21299;   // 1.3 / rate in kHz
constexpr std::int32_t kLowFreqUnvoicedStrength_Q16 = 39322;  // 0.6
constexpr std::int32_t kTilt_Q16 = -19661;                    // -0.3 ...
constexpr std::int32_t kTiltPerActivity_Q16 = 45875;          // ... - 0.7 x ...
constexpr std::int32_t kTiltActivityScale_Q24 = 7549747;      // ... 0.45 x speech activity (Q8 -> Q16)

// Harmonic shaping.
constexpr std::int32_t kHarmBoostLowRate_Q16 = 6554;  // 0.1 x (2 - 2 coding quality) x LTP correlation
constexpr std::int32_t kHarmBoostLowRateMax_Q16 = 2 << 16;
constexpr std::int32_t kHarmBoostLowInputQuality_Q16 = 6554;  // 0.1 x (1 - input quality)
constexpr std::int32_t kHarmShape_Q16 = 19661;                // 0.3 ...
constexpr std::int32_t kHarmShapeQuality_Q16 = 13107;         // ... + 0.2 x (1 - (4 - 4 coding q.) x input q.)
constexpr std::int32_t kHarmShapeQualityMax_Q16 = 4 << 16;

constexpr std::int32_t kShapeSmoothing_Q16 = 26214;  // 0.4 of the way to each subframe's target
constexpr int kQ16ToQ14 = 2;

// Prefilter.
constexpr int kHarmTapCentreShift = 1;  // the harmonic FIR: g / 2 at the lag ...
constexpr int kHarmTapSideShift = 2;    // ... and g / 4 one sample on either side
constexpr int kPreGainQ14ToQ12 = 2;
constexpr int kEmphasisQ = 12;
constexpr int kShapeFeedbackGain = 2;  // tilt and low-frequency terms count 4 times (<< 2)
constexpr int kShapedQ = 12;

// Two 16-bit values in one word, as SMULWT and SMULWB read them.
std::int32_t packTaps(std::int32_t upper, std::int32_t lower) {
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(upper) << 16) | static_cast<std::uint16_t>(lower));
}
// The low-frequency shaping pair: the AR coefficient above, the MA one below (Q14).
std::int32_t packLowFreqPair(std::int32_t ar_Q14, std::int32_t ma_Q14) { return packTaps(ar_Q14, ma_Q14); }

}  // namespace

void SBL_find_pitch_lags_FIX(SBL_encoder_state* psEnc, SBL_encoder_control* ctrl, std::int16_t* res,
                             const std::int16_t* x) {
    const int buf_len = psEnc->la_pitch + (psEnc->frame_length << 1);
    const std::int16_t* x_buf = x - psEnc->frame_length;
    const std::int16_t* x_buf_ptr = x_buf + psEnc->la_shape - psEnc->la_pitch;
    const int order = psEnc->pitchEstimationLPCOrder;

    std::int16_t Wsig[2 * SBL_MAX_FRAME_LENGTH + SBL_LA_PITCH_MS * SBL_MAX_FS_KHZ];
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
    autoCorr[0] = SMLAWB(autoCorr[0], autoCorr[0], kPitchWhiteNoise_Q16) + 1;
    std::int16_t rc_Q15[SBL_MAX_ORDER];
    SBL_schur(rc_Q15, autoCorr, order);
    std::int32_t A_Q24[SBL_MAX_ORDER];
    SBL_k2a(A_Q24, rc_Q15, order);
    std::int16_t A_Q12[SBL_MAX_ORDER];
    for (int i = 0; i < order; i++) A_Q12[i] = SAT16(A_Q24[i] >> (kArQ - 12));
    SBL_bwexpander(A_Q12, order, kPitchWhiteningBwExpansion_Q16);

    std::int32_t state[SBL_MAX_ORDER] = {};
    SBL_MA_Prediction(x_buf_ptr, A_Q12, state, res, buf_len, order);
    std::memset(res, 0, order * sizeof(std::int16_t));

    const std::int32_t thr = kVoicingThresholdBase_Q15 - SMULBB(kVoicingThresholdPerOrder_Q15, order) -
                             SMULBB(kVoicingThresholdPerActivity_Q15, SQRT_APPROX(psEnc->speech_activity_Q8 << 8)) +
                             SMULBB(kVoicingThresholdAfterUnvoiced_Q15, psEnc->prev_sigtype) -
                             SMULBB(kVoicingThresholdPerTilt_Q15, ctrl->input_tilt_Q15 >> kTiltToQ7);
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

    std::int32_t SNR_Q7 = psEnc->SNR_dB_Q7 - SMULWB(psEnc->BufferedInChannel_ms << 7, kSnrLossPerBufferedMs_Q16);
    if (psEnc->speech_activity_Q8 > kHalf_Q8) SNR_Q7 -= psEnc->inBandFEC_SNR_comp_Q8 >> 1;  // Q8 -> Q7
    ctrl->current_SNR_dB_Q7 = SNR_Q7;
    // The mean of the two lowest bands, Q15 -> Q14.
    ctrl->input_quality_Q14 = (ctrl->input_quality_bands_Q15[0] + ctrl->input_quality_bands_Q15[1]) >> 2;
    ctrl->coding_quality_Q14 =
        SBL_sigm_Q15(RSHIFT_ROUND(SNR_Q7 - kCodingQualityMidSnr_Q7, kCodingQualitySlopeShift)) >> 1;

    std::int32_t b_Q8 = kOne_Q8 - psEnc->speech_activity_Q8;
    b_Q8 = SMULWB(b_Q8 << 8, b_Q8);  // squared
    std::int32_t SNR_adj_Q7 = SMLAWB(SNR_Q7, SMULBB(kInactiveSnrCut, b_Q8),
                                     SMULWB(kOne_Q14 + ctrl->input_quality_Q14, ctrl->coding_quality_Q14));

    if (ctrl->sigtype == SBL_SIG_TYPE_VOICED) {
        SNR_adj_Q7 = SMLAWB(SNR_adj_Q7, kVoicedSnrBonus_Q8, psEnc->LTPCorr_Q15);
        ctrl->QuantOffsetType = 0;
        ctrl->sparseness_Q8 = 0;
    } else {
        SNR_adj_Q7 = SMLAWB(SNR_adj_Q7, SMLAWB(kUnvoicedSnrBonus_Q9, kUnvoicedSnrSlope_Q16, SNR_Q7),
                            kOne_Q14 - ctrl->input_quality_Q14);
        const int nSamples = kSparsenessBlockMs * fs;
        std::int32_t energyVar_Q7 = 0;
        std::int32_t logPrev_Q7 = 0;
        const std::int16_t* p = pitch_res;
        for (int k = 0; k < kSparsenessBlocks; k++) {
            std::int32_t nrg;
            int sc;
            SBL_sum_sqr_shift(&nrg, &sc, p, nSamples);
            nrg += nSamples >> sc;
            const std::int32_t log_Q7 = SBL_lin2log(nrg);
            if (k > 0) energyVar_Q7 += ABS(log_Q7 - logPrev_Q7);
            logPrev_Q7 = log_Q7;
            p += nSamples;
        }
        ctrl->sparseness_Q8 =
            SBL_sigm_Q15(SMULWB(energyVar_Q7 - kSparsenessMidVariation_Q7, kSparsenessSlope_Q16)) >> kSigmoidQ15ToQ8;
        ctrl->QuantOffsetType = ctrl->sparseness_Q8 > kSparseFrame_Q8 ? 0 : 1;
        SNR_adj_Q7 += ctrl->sparseness_Q8 - kHalf_Q8;  // Q8 added to Q7: up to +/- 1 dB
    }

    const std::int32_t delta_Q16 =
        SMULWB(kOne_Q16 - SMULBB(kBwExpansionQualityWeight, ctrl->coding_quality_Q14), kBwExpansionDelta_Q16);
    std::int32_t bwExp1_Q16 = kBwExpansion_Q16 - delta_Q16;
    const std::int32_t bwExp2_Q16 = kBwExpansion_Q16 + delta_Q16;
    bwExp1_Q16 = (bwExp1_Q16 << 14) / (bwExp2_Q16 >> 2);  // relative to the synthesis side, Q16

    const int winLen = kShapeWindowMs * fs;
    const std::int16_t* xp = x + psEnc->la_shape - winLen + sl;
    for (int k = 0; k < SBL_NB_SUBFR; k++) {
        std::int16_t xw[kShapeWindowMs * SBL_MAX_FS_KHZ];
        SBL_apply_sine_window(xw, xp, 0, winLen);
        xp += sl;
        std::int32_t autoCorr[SBL_MAX_ORDER + 1];
        int scale;
        SBL_autocorr(autoCorr, &scale, xw, winLen, shapeOrder + 1);
        autoCorr[0] += MAX(SMULWB(autoCorr[0] >> 4, kShapeWhiteNoise_Q20), 1);
        std::int32_t refl_Q16[SBL_MAX_ORDER];
        std::int32_t nrg = SBL_schur64(refl_Q16, autoCorr, shapeOrder);
        std::int32_t AR_Q24[SBL_MAX_ORDER] = {};
        SBL_k2a_Q16(AR_Q24, refl_Q16, shapeOrder);
        SBL_bwexpander_32(AR_Q24, shapeOrder, bwExp2_Q16);
        std::int16_t* AR2 = &ctrl->AR2_Q13[k * SBL_MAX_ORDER];
        std::int16_t* AR1 = &ctrl->AR1_Q13[k * SBL_MAX_ORDER];
        SBL_LPC_fit(AR2, AR_Q24, kShapeFilterQ, kArQ, shapeOrder);
        std::memcpy(AR1, AR2, shapeOrder * sizeof(std::int16_t));
        SBL_bwexpander(AR1, shapeOrder, bwExp1_Q16);

        nrg = ADD_SAT32(nrg, autoCorr[0] >> 16);  // plus 2^-16 of the window's energy
        int Qnrg = -scale;
        if (Qnrg & 1) {
            Qnrg -= 1;
            nrg >>= 1;
        }
        const std::int32_t t = SQRT_APPROX(nrg);
        ctrl->Gains_Q16[k] = LSHIFT_SAT32(t, kGainQ - (Qnrg >> 1));
        if (kGainQ - (Qnrg >> 1) < 0) ctrl->Gains_Q16[k] = t >> ((Qnrg >> 1) - kGainQ);

        std::int32_t pre_Q30 = 0, post_Q30 = 0;
        SBL_LPC_inverse_pred_gain_Q13(&pre_Q30, AR2, shapeOrder);
        SBL_LPC_inverse_pred_gain_Q13(&post_Q30, AR1, shapeOrder);
        const int s = MIN(SBL_CLZ32(pre_Q30) - 1, kPreGainRatioQ - 1);
        std::int32_t ratio = LSHIFT32(pre_Q30, s) / ((post_Q30 >> (kPreGainRatioQ - s)) + 1);
        ratio = LIMIT<std::int32_t>(ratio, -(1 << kPreGainRatioLimitBits), (1 << kPreGainRatioLimitBits) - 1)
                << kPreGainRatioToQ28;
        ctrl->GainsPre_Q14[k] = SQRT_APPROX(ratio);
    }

    const std::int32_t gainMult_Q16 = SBL_log2lin(kLog2OfOne_Q16_Q7 - SMULWB(SNR_adj_Q7, kGainPerSnr_Q16));
    const std::int32_t gainAdd_Q16 = ADD_SAT32(SBL_log2lin(kGainFloorLog2_Q7),
                                               SMULWW(psEnc->avgGain_Q16, SBL_log2lin(kAvgGainShareLog2_Q7)));
    for (int k = 0; k < SBL_NB_SUBFR; k++) {
        ctrl->Gains_Q16[k] = SMULWW(ctrl->Gains_Q16[k], gainMult_Q16);
        ctrl->Gains_Q16[k] = ADD_SAT32(ctrl->Gains_Q16[k], gainAdd_Q16);
        psEnc->avgGain_Q16 =
            ADD_SAT32(psEnc->avgGain_Q16, SMULWB(SUB_SAT32(ctrl->Gains_Q16[k], psEnc->avgGain_Q16),
                                                 RSHIFT_ROUND(psEnc->speech_activity_Q8, kActivityToAvgGainWeight)));
    }

    std::int32_t preMult_Q16 =
        kOne_Q16 +
        RSHIFT_ROUND(kPreEmphasis_Q26 + SMULBB(kPreEmphasisPerQuality_Q12, ctrl->coding_quality_Q14), kQ26ToQ16);
    if (ctrl->input_tilt_Q15 <= 0 && ctrl->sigtype == SBL_SIG_TYPE_UNVOICED && (fs == 16 || fs == 24)) {
        const std::int32_t strength_Q15 =
            SMULWW(-ctrl->input_tilt_Q15, SMULBB(psEnc->speech_activity_Q8, kOne_Q8 - ctrl->sparseness_Q8));
        const std::int32_t perStrength = fs == 16 ? kDeEssing16k : kDeEssing24k;
        preMult_Q16 = SMULWW(preMult_Q16, SBL_log2lin(kLog2OfOne_Q16_Q7 - SMULWB(strength_Q15, perStrength)));
    }
    for (int k = 0; k < SBL_NB_SUBFR; k++) ctrl->GainsPre_Q14[k] = SMULWB(preMult_Q16, ctrl->GainsPre_Q14[k]);

    const std::int32_t strength_Q16 =
        SMULBB(kLowFreqStrengthPerBandQuality, ctrl->input_quality_bands_Q15[0]) + kLowFreqStrength_Q16;
    std::int32_t tiltTarget_Q16;
    if (ctrl->sigtype == SBL_SIG_TYPE_VOICED) {
        for (int k = 0; k < SBL_NB_SUBFR; k++) {
            const std::int32_t b_Q14 =
                kLowFreqVoicedPerRate_Q14 / fs + kLowFreqVoicedPerLag_Q14 / MAX(ctrl->pitchL[k], 1);
            ctrl->LF_shp_Q14[k] = packLowFreqPair(kOne_Q14 - b_Q14 - SMULWB(strength_Q16, b_Q14), b_Q14 - kOne_Q14);
        }
        tiltTarget_Q16 =
            kTilt_Q16 - SMULWB(kTiltPerActivity_Q16, SMULWB(kTiltActivityScale_Q24, psEnc->speech_activity_Q8));
    } else {
        const std::int32_t b_Q14 = kLowFreqUnvoicedPerRate_Q14 / fs;
        ctrl->LF_shp_Q14[0] = packLowFreqPair(
            kOne_Q14 - b_Q14 - SMULWB(strength_Q16, SMULWB(kLowFreqUnvoicedStrength_Q16, b_Q14)), b_Q14 - kOne_Q14);
        for (int k = 1; k < SBL_NB_SUBFR; k++) ctrl->LF_shp_Q14[k] = ctrl->LF_shp_Q14[0];
        tiltTarget_Q16 = kTilt_Q16;
    }

    // Coding quality Q14 << 3 is twice it in Q16; input quality Q14 << 2 is it in Q16.
    std::int32_t harmBoost_Q16 = SMULWB(
        SMULWB(kHarmBoostLowRateMax_Q16 - (ctrl->coding_quality_Q14 << 3), psEnc->LTPCorr_Q15), kHarmBoostLowRate_Q16);
    harmBoost_Q16 += SMULWB(kOne_Q16 - (ctrl->input_quality_Q14 << 2), kHarmBoostLowInputQuality_Q16);
    std::int32_t harmShape_Q16 = 0;
    if (ctrl->sigtype == SBL_SIG_TYPE_VOICED) {
        harmShape_Q16 = kHarmShape_Q16 +
                        SMULWB(kOne_Q16 - SMULWB(kHarmShapeQualityMax_Q16 - (ctrl->coding_quality_Q14 << 4),
                                                 ctrl->input_quality_Q14),
                               kHarmShapeQuality_Q16);
        // Times sqrt(LTP correlation), Q15 << 15 giving Q15 under the root; << 1 for the Q16 result.
        harmShape_Q16 = SMULWB(harmShape_Q16 << 1, SQRT_APPROX(psEnc->LTPCorr_Q15 << 15));
    }
    for (int k = 0; k < SBL_NB_SUBFR; k++) {
        shape->HarmBoost_smth_Q16 =
            SMLAWB(shape->HarmBoost_smth_Q16, harmBoost_Q16 - shape->HarmBoost_smth_Q16, kShapeSmoothing_Q16);
        shape->HarmShapeGain_smth_Q16 =
            SMLAWB(shape->HarmShapeGain_smth_Q16, harmShape_Q16 - shape->HarmShapeGain_smth_Q16, kShapeSmoothing_Q16);
        shape->Tilt_smth_Q16 = SMLAWB(shape->Tilt_smth_Q16, tiltTarget_Q16 - shape->Tilt_smth_Q16, kShapeSmoothing_Q16);
        ctrl->HarmBoost_Q14[k] = RSHIFT_ROUND(shape->HarmBoost_smth_Q16, kQ16ToQ14);
        ctrl->HarmShapeGain_Q14[k] = RSHIFT_ROUND(shape->HarmShapeGain_smth_Q16, kQ16ToQ14);
        ctrl->Tilt_Q14[k] = RSHIFT_ROUND(shape->Tilt_smth_Q16, kQ16ToQ14);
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
    for (int k = 0; k < SBL_NB_SUBFR; k++) {
        if (ctrl->sigtype == SBL_SIG_TYPE_VOICED) lag = ctrl->pitchL[k];
        const std::int32_t g_Q12 = SMULWB(ctrl->HarmShapeGain_Q14[k], kOne_Q14 - ctrl->HarmBoost_Q14[k]);
        const std::int32_t harmFIR = packTaps(g_Q12 >> kHarmTapCentreShift, g_Q12 >> kHarmTapSideShift);
        std::int16_t res[SBL_MAX_SUBFR_LENGTH + SBL_MAX_ORDER];
        std::int32_t state[SBL_MAX_ORDER] = {};
        SBL_MA_Prediction_Q13(px - order, &ctrl->AR1_Q13[k * SBL_MAX_ORDER], state, res, sl + order, order);
        const std::int16_t* r = res + order;

        // Emphasis 1 - (0.04 + harmonic boost x g + 0.06 x coding quality) z^-1 (Q26), times the pre-gain.
        const std::int32_t B0_Q12 = RSHIFT_ROUND(ctrl->GainsPre_Q14[k], kPreGainQ14ToQ12);
        std::int32_t t = kPreEmphasis_Q26 + SMULBB(ctrl->HarmBoost_Q14[k], g_Q12) +
                         SMULBB(ctrl->coding_quality_Q14, kPreEmphasisPerQuality_Q12);
        t = SMULWB(t, -ctrl->GainsPre_Q14[k]);
        const std::int32_t B1_Q12 = SAT16(RSHIFT_ROUND(t, kEmphasisQ));
        std::int32_t filtered[SBL_MAX_SUBFR_LENGTH];
        filtered[0] = SMLABB(SMULBB(B0_Q12, r[0]), B1_Q12, P->sHarmHP);
        for (int j = 1; j < sl; j++) filtered[j] = SMLABB(SMULBB(B0_Q12, r[j]), B1_Q12, r[j - 1]);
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
            ar = SUB32(filtered[i], LSHIFT32(tiltTerm, kShapeFeedbackGain));
            ma = SUB32(ar, LSHIFT32(lfTerm, kShapeFeedbackGain));
            idx = (idx - 1) & SBL_LTP_MASK;
            P->sLTP_shp[idx] = SAT16(RSHIFT_ROUND(ma, kShapedQ));
            pxw[i] = SAT16(RSHIFT_ROUND(SUB32(ma, harm), kShapedQ));
        }
        P->sLF_AR_shp_Q12 = ar;
        P->sLF_MA_shp_Q12 = ma;
        P->sLTP_shp_buf_idx = idx;
        px += sl;
        pxw += sl;
    }
    P->lagPrev = ctrl->pitchL[SBL_NB_SUBFR - 1];
}
