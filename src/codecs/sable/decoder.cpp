/*
 * Decodes one frame of the SBL bitstream. SBL_decode_frame reads the parameters with the range
 * decoder through SBL_decode_parameters, and SBL_decode_core rebuilds the excitation and runs
 * long-term and short-term synthesis. The output then passes through concealment, frame gluing,
 * comfort noise and a high-pass biquad. All history lives in SBL_decoder_state: the rate-dependent
 * settings and filter memories that SBL_decoder_set_fs resets on a rate change, the previous
 * NLSFs, lag, gain index and inverse gain, and the LTP and LPC buffers. SBL_init_decoder must run
 * first, and the first frame of a packet also carries the sampling rate.
 */
#include "decoder.h"

#include <cstring>

#include "fixed_point.h"
#include "gain_quant.h"
#include "lpc_nlsf.h"
#include "numeric_helpers.h"
#include "pulse_coding.h"

namespace {

constexpr int kStartRate_kHz = 24;
constexpr int kNarrowbandOrder = 10;  // LPC order at 8 kHz, 16 above
constexpr int kWidebandOrder = 16;
constexpr std::int32_t kOne_Q14 = 1 << 14;
constexpr std::int32_t kOne_Q16 = 1 << 16;
constexpr std::int32_t kLossBwExpansion_Q16 = 63570;  // 0.97, for the first good frame after a loss
constexpr int kNoInterpolation_Q2 = 4;                // an interpolation factor of 1.0: the new NLSFs only
// An unvoiced frame after a loss of voiced ones keeps, in its first half, a
// single middle LTP tap of 0.25 at the old lag with an LTP scale of 1.0.
constexpr std::int16_t kLossLtpTap_Q14 = 4096;
constexpr int kLossLtpSubframes = 2;
constexpr int kExcitationQ = 10;   // pulses << 10: the excitation in Q10
constexpr int kLtpPredQ14ToQ10 = 4;
constexpr int kResidualQ10ToQ16 = 6;
constexpr int kResidualQ10ToQ14 = 4;

}  // namespace

int SBL_init_decoder(SBL_decoder_state* psDec) {
    // After the memset fs_kHz is 0, so SBL_decoder_set_fs below always applies the 24 kHz
    // settings.
    std::memset(psDec, 0, sizeof(*psDec));
    SBL_decoder_set_fs(psDec, kStartRate_kHz);
    psDec->first_frame_after_reset = 1;
    psDec->prev_inv_gain_Q16 = kOne_Q16;
    SBL_CNG_Reset(psDec);
    SBL_PLC_Reset(psDec);
    return 0;
}

void SBL_decoder_set_fs(SBL_decoder_state* psDec, int fs_kHz) {
    // An unchanged rate keeps every history; a changed rate resets them.
    if (psDec->fs_kHz == fs_kHz) return;
    psDec->fs_kHz = fs_kHz;
    // Lengths scale with the rate: at 16 kHz frame_length is 16 * SBL_FRAME_MS.
    psDec->frame_length = SBL_FRAME_MS * fs_kHz;
    psDec->subfr_length = SBL_SUBFR_MS * fs_kHz;
    if (fs_kHz == 8) {
        psDec->LPC_order = kNarrowbandOrder;
        psDec->psNLSF_CB[0] = &SBL_NLSF_CB0_10;
        psDec->psNLSF_CB[1] = &SBL_NLSF_CB1_10;
    } else {
        psDec->LPC_order = kWidebandOrder;
        psDec->psNLSF_CB[0] = &SBL_NLSF_CB0_16;
        psDec->psNLSF_CB[1] = &SBL_NLSF_CB1_16;
    }
    std::memset(psDec->sLPC_Q14, 0, sizeof(psDec->sLPC_Q14));
    std::memset(psDec->outBuf, 0, sizeof(psDec->outBuf));
    std::memset(psDec->prevNLSF_Q15, 0, sizeof(psDec->prevNLSF_Q15));
    psDec->sLTP_buf_idx = 0;
    psDec->lagPrev = SBL_INITIAL_PITCH_LAG;
    psDec->LastGainIndex = 1;
    psDec->prev_sigtype = 0;
    psDec->first_frame_after_reset = 1;
    switch (fs_kHz) {
    case 8: psDec->HP_A = SBL_Dec_A_HP_8; psDec->HP_B = SBL_Dec_B_HP_8; break;
    case 12: psDec->HP_A = SBL_Dec_A_HP_12; psDec->HP_B = SBL_Dec_B_HP_12; break;
    case 16: psDec->HP_A = SBL_Dec_A_HP_16; psDec->HP_B = SBL_Dec_B_HP_16; break;
    // Any rate other than 8, 12 and 16 kHz takes the 24 kHz high-pass.
    default: psDec->HP_A = SBL_Dec_A_HP_24; psDec->HP_B = SBL_Dec_B_HP_24; break;
    }
}

namespace {

// Range-decoder errors raised by the parameter decoder itself.
constexpr int kErrReadBeyondPayload = -6;
constexpr int kErrIllegalSamplingRate = -7;
constexpr int kErrPayloadTooLong = -8;

int decodeSymbol(SBL_range_coder_state* rc, const std::uint16_t* cdf, int offset) {
    int s = 0;
    // s starts at 0 and holds the decoded index after the call.
    SBL_range_decoder(&s, rc, cdf, offset);
    return s;
}

}  // namespace

void SBL_decode_parameters(SBL_decoder_state* psDec, SBL_decoder_control* ctrl, int* q, int fullDecoding) {
    SBL_range_coder_state* rc = &psDec->sRC;
    if (psDec->nFramesDecoded == 0) {
        const int ix = decodeSymbol(rc, SBL_SamplingRates_CDF, SBL_SamplingRates_offset);
        // Only four rate indices exist; any other sets the error and returns at once.
        if (ix < 0 || ix > 3) {
            rc->error = kErrIllegalSamplingRate;
            return;
        }
        SBL_decoder_set_fs(psDec, SBL_SamplingRates_table[ix]);
    }
    const int order = psDec->LPC_order;

    int typeOffset;
    if (psDec->nFramesDecoded == 0)
        typeOffset = decodeSymbol(rc, SBL_type_offset_CDF, SBL_type_offset_CDF_offset);
    else
        typeOffset = decodeSymbol(rc, SBL_type_offset_joint_CDF[psDec->typeOffsetPrev], SBL_type_offset_CDF_offset);
    // typeOffset packs the signal type in its upper bit and the quantisation offset type in bit 0,
    // so 3 gives sigtype 1 and offset type 1. Later frames decode it with a CDF chosen by the
    // previous value.
    ctrl->sigtype = typeOffset >> 1;
    ctrl->QuantOffsetType = typeOffset & 1;
    psDec->typeOffsetPrev = typeOffset;

    int gainIx[4];
    // The first frame codes its first gain index absolutely, per signal type; other frames and
    // subframes code deltas, which SBL_gains_dequant resolves against LastGainIndex.
    if (psDec->nFramesDecoded == 0)
        gainIx[0] = decodeSymbol(rc, SBL_gain_CDF[ctrl->sigtype], SBL_gain_CDF_offset);
    else
        gainIx[0] = decodeSymbol(rc, SBL_delta_gain_CDF, SBL_delta_gain_CDF_offset);
    for (int k = 1; k < 4; k++) gainIx[k] = decodeSymbol(rc, SBL_delta_gain_CDF, SBL_delta_gain_CDF_offset);
    SBL_gains_dequant(ctrl->Gains_Q16, gainIx, &psDec->LastGainIndex, psDec->nFramesDecoded);

    // The NLSF codebook depends on the signal type as well as the rate.
    const SBL_NLSF_CB_struct* cb = psDec->psNLSF_CB[ctrl->sigtype];
    int nlsfIx[SBL_NLSF_MAX_STAGES];
    for (int s = 0; s < cb->nStages; s++) nlsfIx[s] = decodeSymbol(rc, cb->StartPtr[s], cb->MiddleIx[s]);
    std::int32_t NLSF_Q15[SBL_MAX_ORDER];
    SBL_NLSF_MSVQ_decode(NLSF_Q15, cb, nlsfIx, order);

    ctrl->NLSFInterpCoef_Q2 =
        decodeSymbol(rc, SBL_NLSF_interpolation_factor_CDF, SBL_NLSF_interpolation_factor_offset);
    // Forced to 4 because the previous NLSFs were zeroed by the reset or rate change.
    if (psDec->first_frame_after_reset == 1) ctrl->NLSFInterpCoef_Q2 = 4;

    if (fullDecoding) {
        SBL_NLSF2A_stable(ctrl->PredCoef_Q12[1], NLSF_Q15, order);
        if (ctrl->NLSFInterpCoef_Q2 < 4) {
            std::int32_t NLSF0[SBL_MAX_ORDER];
            // Interpolates prev + coef/4 * (new - prev): coefficient 2 gives the midpoint, so prev
            // 8000 and new 10000 give 9000.
            for (int i = 0; i < order; i++)
                NLSF0[i] = psDec->prevNLSF_Q15[i] +
                           ((ctrl->NLSFInterpCoef_Q2 * (NLSF_Q15[i] - psDec->prevNLSF_Q15[i])) >> 2);
            SBL_NLSF2A_stable(ctrl->PredCoef_Q12[0], NLSF0, order);
        } else {
            std::memcpy(ctrl->PredCoef_Q12[0], ctrl->PredCoef_Q12[1], order * sizeof(std::int16_t));
        }
    }
    // prevNLSF_Q15 is updated even without full decoding, so the next frame interpolates from
    // these values.
    std::memcpy(psDec->prevNLSF_Q15, NLSF_Q15, order * sizeof(std::int32_t));
    if (psDec->lossCnt) {
        // lossCnt is still set here, because SBL_decode_frame clears it only after the core has
        // run.
        SBL_bwexpander(ctrl->PredCoef_Q12[0], order, kLossBwExpansion_Q16);
        SBL_bwexpander(ctrl->PredCoef_Q12[1], order, kLossBwExpansion_Q16);
    }

    if (ctrl->sigtype == SBL_SIG_TYPE_VOICED) {
        int lagIndex;
        switch (psDec->fs_kHz) {
        case 8: lagIndex = decodeSymbol(rc, SBL_pitch_lag_NB_CDF, SBL_pitch_lag_NB_CDF_offset); break;
        case 12: lagIndex = decodeSymbol(rc, SBL_pitch_lag_MB_CDF, SBL_pitch_lag_MB_CDF_offset); break;
        case 16: lagIndex = decodeSymbol(rc, SBL_pitch_lag_WB_CDF, SBL_pitch_lag_WB_CDF_offset); break;
        default: lagIndex = decodeSymbol(rc, SBL_pitch_lag_SWB_CDF, SBL_pitch_lag_SWB_CDF_offset); break;
        }
        int contour;
        if (psDec->fs_kHz == 8)
            contour = decodeSymbol(rc, SBL_pitch_contour_NB_CDF, SBL_pitch_contour_NB_CDF_offset);
        else
            contour = decodeSymbol(rc, SBL_pitch_contour_CDF, SBL_pitch_contour_CDF_offset);
        // Lags run from 2 ms to SBL_MAX_PITCH_LAG_MS, so at 16 kHz minLag is 32. Each subframe
        // adds its contour offset to the base lag before the clamp.
        const int minLag = 2 * psDec->fs_kHz;
        const int maxLag = SBL_MAX_PITCH_LAG_MS * psDec->fs_kHz;
        for (int k = 0; k < 4; k++) {
            const int delta = psDec->fs_kHz == 8 ? SBL_CB_lags_stage2[k][contour] : SBL_CB_lags_stage3[k][contour];
            // A corrupt stream must not point the lag outside the history.
            ctrl->pitchL[k] = LIMIT(minLag + lagIndex + delta, minLag, maxLag);
        }
        ctrl->PERIndex = decodeSymbol(rc, SBL_LTP_per_index_CDF, SBL_LTP_per_index_CDF_offset);
        const std::int16_t* book = SBL_LTP_vq_ptrs_Q14[ctrl->PERIndex];
        for (int k = 0; k < 4; k++) {
            const int ix = decodeSymbol(rc, SBL_LTP_gain_CDF_ptrs[ctrl->PERIndex], SBL_LTP_gain_CDF_offsets[ctrl->PERIndex]);
            // Each subframe takes row ix of SBL_LTP_ORDER taps from the codebook that PERIndex
            // selects.
            for (int i = 0; i < SBL_LTP_ORDER; i++) ctrl->LTPCoef_Q14[k * SBL_LTP_ORDER + i] = book[ix * SBL_LTP_ORDER + i];
        }
        const int scaleIx = decodeSymbol(rc, SBL_LTPscale_CDF, SBL_LTPscale_offset);
        ctrl->LTP_scale_Q14 = SBL_LTPScales_table_Q14[scaleIx];
    } else {
        // Unvoiced frames carry no lag or LTP parameters, so all of them are zeroed.
        std::memset(ctrl->pitchL, 0, sizeof(ctrl->pitchL));
        std::memset(ctrl->LTPCoef_Q14, 0, sizeof(ctrl->LTPCoef_Q14));
        ctrl->PERIndex = 0;
        ctrl->LTP_scale_Q14 = 0;
    }

    ctrl->Seed = decodeSymbol(rc, SBL_Seed_CDF, SBL_Seed_offset);
    SBL_decode_pulses(rc, q, &ctrl->RateLevelIndex, ctrl->sigtype, ctrl->QuantOffsetType, psDec->frame_length);
    psDec->vadFlag = decodeSymbol(rc, SBL_vadflag_CDF, SBL_vadflag_offset);
    psDec->FrameTermination = decodeSymbol(rc, SBL_FrameTermination_CDF, SBL_FrameTermination_offset);

    int nBytesUsed = 0;
    SBL_range_coder_get_length(rc, &nBytesUsed);
    // A negative remainder means the decoder read past the payload; when exactly no bytes are
    // left, the end-of-stream check runs.
    psDec->nBytesLeft = rc->bufferLength - nBytesUsed;
    if (psDec->nBytesLeft < 0) rc->error = kErrReadBeyondPayload;
    if (psDec->nBytesLeft == 0) SBL_range_coder_check_after_decoding(rc);
}

void SBL_decode_core(SBL_decoder_state* psDec, SBL_decoder_control* ctrl, std::int16_t* xq, const int* q) {
    const int fl = psDec->frame_length;
    const int sl = psDec->subfr_length;
    const int order = psDec->LPC_order;
    const std::int32_t offset_Q10 = SBL_Quantization_Offsets_Q10[ctrl->sigtype][ctrl->QuantOffsetType];
    // Coefficient 4 means one coefficient set for the whole frame, so re-whitening happens only in
    // subframe 0.
    const int interpFlag = ctrl->NLSFInterpCoef_Q2 < kNoInterpolation_Q2 ? 1 : 0;

    std::int32_t seed = ctrl->Seed;
    for (int i = 0; i < fl; i++) {
        // Pseudo-random signs: each sample's seed is advanced, the whole value including the
        // offset takes its sign from the seed, and the pulse is added back into the seed. The same
        // q and Seed therefore always give the same signs.
        seed = RAND(seed);
        std::int32_t e = LSHIFT32(q[i], kExcitationQ) + offset_Q10;
        psDec->exc_Q10[i] = seed < 0 ? -e : e;
        seed = ADD32(seed, q[i]);
    }

    std::int16_t sLTP[SBL_MAX_FRAME_LENGTH];
    std::int32_t pres_Q10[SBL_MAX_SUBFR_LENGTH];
    std::int16_t* out = psDec->outBuf + fl;
    psDec->sLTP_buf_idx = fl;
    const std::int32_t* pexc = psDec->exc_Q10;
    for (int k = 0; k < SBL_NB_SUBFR; k++) {
        const std::int16_t* A_Q12 = ctrl->PredCoef_Q12[k >> 1];  // the first set for the first half
        const std::int16_t* B = &ctrl->LTPCoef_Q14[k * SBL_LTP_ORDER];
        std::int16_t Bplc[SBL_LTP_ORDER];
        int sigtype = ctrl->sigtype;
        std::int32_t LTP_scale = ctrl->LTP_scale_Q14;
        int lag = ctrl->pitchL[k];
        const std::int32_t Gain_Q16 = ctrl->Gains_Q16[k];
        // The inverse gain is capped at INT16_MAX: Gain_Q16 = 2^24 gives INT32_MAX / 2^23 = 255,
        // while a gain of 1.0 (65536) hits the cap.
        const std::int32_t inv_gain_Q16 = MIN<std::int32_t>(INT32_MAX / MAX(Gain_Q16 >> 1, 1), INT16_MAX);
        std::int32_t gain_adj_Q16 = kOne_Q16;
        // gain_adj_Q16 = inv / prev_inv in Q16 rescales the LTP and LPC histories from the
        // previous subframe's inverse gain to this one's.
        if (inv_gain_Q16 != psDec->prev_inv_gain_Q16)
            gain_adj_Q16 = DIV32_varQ(inv_gain_Q16, psDec->prev_inv_gain_Q16, 16);

        // After a loss a voiced frame may be followed by an unvoiced one:
        // let its first half carry a little of the old periodicity.
        if (psDec->lossCnt && psDec->prev_sigtype == SBL_SIG_TYPE_VOICED && ctrl->sigtype == SBL_SIG_TYPE_UNVOICED &&
            k < kLossLtpSubframes) {
            std::memset(Bplc, 0, sizeof(Bplc));
            Bplc[SBL_LTP_ORDER / 2] = kLossLtpTap_Q14;
            B = Bplc;
            sigtype = SBL_SIG_TYPE_VOICED;
            lag = psDec->lagPrev;
            LTP_scale = kOne_Q14;
        }

        if (sigtype == SBL_SIG_TYPE_VOICED) {
            // Re-whiten in subframe 0, and in subframe 2 when the NLSFs change half-way.
            if ((k & (3 - 2 * interpFlag)) == 0) {
                // Takes enough past output for the lag, half the LTP taps and the filter order,
                // clamped to the buffer. The input window shifts by k*sl, so in subframe 2 it ends
                // at the samples just synthesised.
                int start = fl - lag - order - SBL_LTP_ORDER / 2;
                start = LIMIT(start, 0, fl - order);
                std::int32_t filtState[SBL_MAX_ORDER] = {};
                SBL_MA_Prediction(&psDec->outBuf[start + k * sl], A_Q12, filtState, sLTP + start, fl - start,
                                  order);
                std::int32_t inv_gain_Q32 = LSHIFT32(inv_gain_Q16, 16);
                // In subframe 0 the re-whitened history is also scaled by the LTP scale; the shift
                // by 2 restores Q16 after the Q14 factor.
                if (k == 0) inv_gain_Q32 = LSHIFT32(SMULWB(inv_gain_Q32, LTP_scale), 2);
                psDec->sLTP_buf_idx = fl;
                // Fills only the last lag + SBL_LTP_ORDER/2 samples, the furthest the taps reach
                // back from the start of the subframe.
                for (int i = 0; i < lag + SBL_LTP_ORDER / 2; i++)
                    psDec->sLTP_Q16[psDec->sLTP_buf_idx - i - 1] = SMULWB(inv_gain_Q32, sLTP[fl - i - 1]);
            } else if (gain_adj_Q16 != kOne_Q16) {
                // Between re-whitenings the existing history is only rescaled to the new gain.
                for (int i = 0; i < lag + SBL_LTP_ORDER / 2; i++)
                    psDec->sLTP_Q16[psDec->sLTP_buf_idx - i - 1] =
                        SMULWW(gain_adj_Q16, psDec->sLTP_Q16[psDec->sLTP_buf_idx - i - 1]);
            }
        }
        // The LPC memory is rescaled in every subframe, voiced or not.
        for (int i = 0; i < SBL_MAX_ORDER; i++) psDec->sLPC_Q14[i] = SMULWW(gain_adj_Q16, psDec->sLPC_Q14[i]);
        psDec->prev_inv_gain_Q16 = inv_gain_Q16;

        if (sigtype == SBL_SIG_TYPE_VOICED) {
            for (int i = 0; i < sl; i++) {
                // The taps span lag - LTP_ORDER/2 to lag + LTP_ORDER/2 samples before the current
                // one, centred on the lag.
                const std::int32_t* p = &psDec->sLTP_Q16[psDec->sLTP_buf_idx - lag + SBL_LTP_ORDER / 2];
                std::int32_t pred_Q14 = 0;
                for (int j = 0; j < SBL_LTP_ORDER; j++) pred_Q14 = SMLAWB(pred_Q14, p[-j], B[j]);
                pres_Q10[i] = ADD32(pexc[i], RSHIFT_ROUND(pred_Q14, kLtpPredQ14ToQ10));
                // The residual is written back so that lags shorter than a subframe read samples
                // of this subframe.
                psDec->sLTP_Q16[psDec->sLTP_buf_idx] = LSHIFT32(pres_Q10[i], kResidualQ10ToQ16);
                psDec->sLTP_buf_idx++;
            }
        } else {
            for (int i = 0; i < sl; i++) pres_Q10[i] = pexc[i];
        }

        for (int i = 0; i < sl; i++) {
            std::int32_t pred_Q10 = 0;
            // sLPC_Q14 holds SBL_MAX_ORDER past values followed by this subframe; the predictor
            // reads the order most recent ones.
            for (int j = 0; j < order; j++)
                pred_Q10 = SMLAWB(pred_Q10, psDec->sLPC_Q14[SBL_MAX_ORDER + i - 1 - j], A_Q12[j]);
            const std::int32_t v_Q10 = ADD32(pres_Q10[i], pred_Q10);
            psDec->sLPC_Q14[SBL_MAX_ORDER + i] = LSHIFT32(v_Q10, kResidualQ10ToQ14);
            // Scaled back by the subframe gain and from Q10 to 16 bits, then rounded and
            // saturated.
            out[k * sl + i] = SAT16(RSHIFT_ROUND(SMULWW(v_Q10, Gain_Q16), kExcitationQ));
        }
        // Keeps the last SBL_MAX_ORDER values as the next subframe's memory.
        std::memmove(psDec->sLPC_Q14, &psDec->sLPC_Q14[sl], SBL_MAX_ORDER * sizeof(std::int32_t));
        pexc += sl;
    }
    std::memcpy(xq, out, fl * sizeof(std::int16_t));
}

int SBL_decode_frame(SBL_decoder_state* psDec, std::int16_t* pOut, std::int16_t* pN, const std::uint8_t* pCode,
                     int nBytes, int action, int* decBytes) {
    SBL_decoder_control ctrl;
    std::memset(&ctrl, 0, sizeof(ctrl));
    int q[SBL_MAX_FRAME_LENGTH];
    int ret = 0;
    const int L0 = psDec->frame_length;
    *decBytes = 0;
    if (action == 0) {
        const int fsBefore = psDec->fs_kHz;
        // The range decoder is initialised only on a packet's first frame; later frames continue
        // in the same payload.
        if (psDec->nFramesDecoded == 0) SBL_range_dec_init(&psDec->sRC, pCode, nBytes);
        SBL_decode_parameters(psDec, &ctrl, q, 1);
        // A decoding error turns the frame into a lost one. The rate goes back to its value before
        // the frame, the whole payload counts as used, and the return code tells a too-long
        // payload apart from other errors.
        if (psDec->sRC.error) {
            psDec->nBytesLeft = 0;
            action = 1;
            SBL_decoder_set_fs(psDec, fsBefore);
            *decBytes = psDec->sRC.bufferLength;
            ret = psDec->sRC.error == kErrPayloadTooLong ? SBL_DEC_PAYLOAD_TOO_LARGE
                                                                            : SBL_DEC_PAYLOAD_ERROR;
        } else {
            *decBytes = psDec->sRC.bufferLength - psDec->nBytesLeft;
            psDec->nFramesDecoded++;
            SBL_decode_core(psDec, &ctrl, pOut, q);
            // Concealment receives the good frame with last argument 0, and the loss count is
            // cleared afterwards.
            SBL_PLC(psDec, &ctrl, pOut, psDec->frame_length, 0);
            psDec->lossCnt = 0;
            psDec->prev_sigtype = ctrl.sigtype;
            psDec->first_frame_after_reset = 0;
        }
    }
    (void)L0;
    if (action == 1) {
        // Conceals the frame and counts the loss, which decode_parameters, decode_core and SBL_CNG
        // read on later frames.
        SBL_PLC(psDec, &ctrl, pOut, psDec->frame_length, 1);
        psDec->lossCnt++;
    }
    const int fl = psDec->frame_length;
    // The history the next frame re-whitens from is the frame before glue,
    // comfort noise and high-pass, as the encoder's quantiser sees it.
    std::memcpy(psDec->outBuf, pOut, fl * sizeof(std::int16_t));
    SBL_PLC_glue_frames(psDec, &ctrl, pOut, fl);
    SBL_CNG(psDec, &ctrl, pOut, fl);
    SBL_biquad(pOut, psDec->HP_B, psDec->HP_A, psDec->HPState, pOut, fl);
    *pN = static_cast<std::int16_t>(fl);
    // SBL_decode_core uses this last-subframe lag when an unvoiced frame follows lost voiced ones.
    psDec->lagPrev = ctrl.pitchL[3];
    return ret;
}
