// One 20 ms frame through the encoder's stages, its redundant copy, and the
// assembly of packets with their terminators and appended redundancy.
#include <cstring>
#include <iterator>

#include "encoder.h"
#include "encoder_analysis.h"
#include "fixed_point.h"
#include "gain_quant.h"
#include "numeric_helpers.h"
#include "pulse_coding.h"

// Rate threshold per sampling rate. Above it the redundant copy gets its own quantization; below
// it the copy carries zero pulses.
std::int32_t SBL_LBRR_excitation_rate(int fs_kHz);

namespace {

// These are the frame-termination symbols coded after each frame: last in the packet, more frames
// follow, or last with the previous packet's redundant copy appended.
constexpr int kTermLast = 0;
constexpr int kTermMore = 1;
constexpr int kTermLbrrPrev = 2;

constexpr int kMaxGainIndex = 63;                // 6-bit gain indices
constexpr std::int32_t kActiveSpeech_Q8 = 128;   // 0.5: redundancy only for frames above it
constexpr int kLbrrMinLossPercent = 2;
// DTX: a frame below 0.1 speech activity is silent; after 5 silent frames
// nothing is sent, but every 21st silent frame goes out all the same.
constexpr std::int32_t kVoiceActivity_Q8 = 25;
constexpr int kDtxAfterSilentFrames = 5;
constexpr int kDtxRefreshFrames = 20;
// Milliseconds of the packet still in the channel: the bytes at the target
// rate, less one frame time per frame, within 0..100 ms.
constexpr std::int64_t kBitsTimesMsPerByte = 8 * 1000;
constexpr std::int32_t kMaxBufferedMs = 100;
constexpr std::int32_t kSpeechForBandwidth_Q8 = 179;  // 0.7: time of clear speech counts towards the band detector

// Variable input high-pass: its cutoff follows the pitch (log2 Hz in Q7).
constexpr std::int64_t kRate_kHzToHz_Q16 = 1000LL << 16;
constexpr std::int32_t kLog2Of80Hz_Q7 = 809;
constexpr std::int32_t kHpQualityOffset_Q15 = 19661;  // 0.6 - band quality, Q15 -> Q7 and halved (>> 9)
constexpr int kHpQualityShift = 9;
constexpr std::int32_t kHpMaxStep_Q7 = 51;            // 0.4, after a downward step has been tripled
constexpr std::int32_t kHpSmoothFast_Q16 = 6554;      // 0.1 x speech activity
constexpr std::int32_t kHpSmoothSlow_Q16 = 983;       // 0.015
constexpr std::int32_t kHpMinCutoffHz = 80;
constexpr std::int32_t kHpMaxCutoffHz = 150;
constexpr std::int32_t kHpCutoffToRadians_Q19 = 1482;  // 0.45 x 2 pi / 1000: Hz over kHz to radians
constexpr std::int32_t kHpPoleRadiusSlope_Q9 = 471;    // pole radius 1 - 0.92 x Fc
constexpr std::int32_t kOne_Q28 = 1 << 28;
constexpr std::int32_t kTwo_Q22 = 2 << 22;

// Super-wideband input: energy above 8 kHz of more than 10 per sample (after
// the shift) for over 300 ms at 24 kHz; wideband once 15 s of speech have had none.
constexpr std::int32_t kSwbEnergyPerSample = 10;
constexpr std::int32_t kSwbMinSamples = 7200;
constexpr std::int32_t kWbAfterSpeechMs = 15000;

// Returns the position of fs_kHz in the rate table, which is coded as the first symbol of a
// packet. A rate that is not in the table is coded as index 0.
int rateIndex(int fs_kHz) {
    for (int i = 0; i < static_cast<int>(std::size(SBL_SamplingRates_table)); i++)
        if (SBL_SamplingRates_table[i] == fs_kHz) return i;
    return 0;
}

// Runs the state's noise-shaping quantizer with the frame's control parameters and writes pulses
// to q. The nsq state passed in decides which quantizer history advances, the main one or the
// redundant one.
void runQuantizer(SBL_encoder_state* psEnc, SBL_encoder_control* ctrl, SBL_nsq_state* nsq, const std::int16_t* xfw,
                  std::int8_t* q) {
    psEnc->NoiseShapingQuantizer(psEnc, ctrl, nsq, xfw, q, ctrl->NLSFInterpCoef_Q2, ctrl->PredCoef_Q12,
                                 ctrl->LTPCoef_Q14, ctrl->AR2_Q13, ctrl->HarmShapeGain_Q14, ctrl->Tilt_Q14,
                                 ctrl->LF_shp_Q14, ctrl->Gains_Q16, ctrl->Lambda_Q10, ctrl->LTP_scale_Q14);
}

// Encodes a redundant copy of the frame into its own range coder. It saves the control fields it
// changes and restores them at the end, so the main encode that follows sees the original gains,
// LTP scale and typeOffsetPrev. Bytes reach pCode only when the packet is complete; otherwise
// *pnBytes stays 0.
void encodeLBRR(SBL_encoder_state* psEnc, SBL_encoder_control* ctrl, std::uint8_t* pCode, int* pnBytes,
                const std::int16_t* xfw) {
    const bool protect = psEnc->LBRR_enabled && psEnc->speech_activity_Q8 > kActiveSpeech_Q8 &&
                         psEnc->PacketLoss_perc > kLbrrMinLossPercent;
    // Usage records whether the copy is worth sending. Encoding still runs whenever LBRR is
    // enabled, so the redundant coder collects every frame of the packet just as the main one
    // does.
    ctrl->LBRR_usage = protect ? 1 : 0;
    *pnBytes = 0;
    if (!psEnc->LBRR_enabled) return;

    int gainIx[SBL_NB_SUBFR];
    std::int32_t gains[SBL_NB_SUBFR];
    std::memcpy(gainIx, ctrl->GainsIndices, sizeof(gainIx));
    std::memcpy(gains, ctrl->Gains_Q16, sizeof(gains));
    const std::int32_t scaleIx = ctrl->LTP_scaleIndex;
    const std::int32_t scale = ctrl->LTP_scale_Q14;
    const std::int32_t typeOffsetPrev = psEnc->typeOffsetPrev;

    if (psEnc->Complexity > 0 && psEnc->TargetRate_bps > SBL_LBRR_excitation_rate(psEnc->fs_kHz)) {
        // At a packet's first frame, the redundant quantizer restarts from the main one's state
        // and gain history. Its first gain index is raised by LBRR_GainIncreases and clamped to
        // 0..63.
        if (psEnc->nFramesInPayloadBuf == 0) {
            std::memcpy(&psEnc->sNSQ_LBRR, &psEnc->sNSQ, sizeof(SBL_nsq_state));
            psEnc->LBRRprevLastGainIndex = psEnc->sShape.LastGainIndex;
            ctrl->GainsIndices[0] = LIMIT(ctrl->GainsIndices[0] + psEnc->LBRR_GainIncreases, 0, kMaxGainIndex);
        }
        int ix[SBL_NB_SUBFR];
        std::memcpy(ix, ctrl->GainsIndices, sizeof(ix));
        // Gains_Q16 is rebuilt from a copy of the raised indices using the redundant gain history.
        SBL_gains_dequant(ctrl->Gains_Q16, ix, &psEnc->LBRRprevLastGainIndex, psEnc->nFramesInPayloadBuf);
        runQuantizer(psEnc, ctrl, &psEnc->sNSQ_LBRR, xfw, psEnc->q_LBRR);
    } else {
        // At complexity 0 or at a low target rate, the copy carries no pulses and LTP scale index
        // 0.
        std::memset(psEnc->q_LBRR, 0, sizeof(psEnc->q_LBRR));
        ctrl->LTP_scaleIndex = 0;
    }
    if (psEnc->nFramesInPayloadBuf == 0) SBL_range_enc_init(&psEnc->sRC_LBRR);
    SBL_encode_parameters(psEnc, ctrl, &psEnc->sRC_LBRR, psEnc->q_LBRR);

    // frames counts the frame just coded. If SBL_FRAME_MS is 20 and PacketSize_ms is 40, the copy
    // is finished on the second frame.
    const int frames = psEnc->sRC_LBRR.error ? 0 : psEnc->nFramesInPayloadBuf + 1;
    if (frames * SBL_FRAME_MS >= psEnc->PacketSize_ms) {
        SBL_range_encoder(&psEnc->sRC_LBRR, kTermLast, SBL_FrameTermination_CDF);
        std::int32_t nBytes = 0;
        SBL_range_coder_get_length(&psEnc->sRC_LBRR, &nBytes);
        // If the finished copy is too large or the coder failed, *pnBytes stays 0 and no
        // redundancy is produced.
        if (nBytes <= SBL_MAX_BYTES_PER_FRAME && psEnc->sRC_LBRR.error == 0) {
            SBL_range_enc_wrap_up(&psEnc->sRC_LBRR);
            std::memcpy(pCode, psEnc->sRC_LBRR.buffer, nBytes);
            *pnBytes = nBytes;
        }
    } else {
        SBL_range_encoder(&psEnc->sRC_LBRR, kTermMore, SBL_FrameTermination_CDF);
    }

    std::memcpy(ctrl->GainsIndices, gainIx, sizeof(gainIx));
    std::memcpy(ctrl->Gains_Q16, gains, sizeof(gains));
    ctrl->LTP_scaleIndex = scaleIx;
    ctrl->LTP_scale_Q14 = scale;
    psEnc->typeOffsetPrev = typeOffsetPrev;
}

}  // namespace

// Codes one frame's parameters in a fixed order. The sampling-rate index is sent only at a
// packet's first frame. There, type/offset and gain index 0 use standalone tables; later frames
// use a table conditioned on the previous type and a delta table.
void SBL_encode_parameters(SBL_encoder_state* psEnc, SBL_encoder_control* ctrl, SBL_range_coder_state* rc,
                           const std::int8_t* q) {
    if (psEnc->nFramesInPayloadBuf == 0) SBL_range_encoder(rc, rateIndex(psEnc->fs_kHz), SBL_SamplingRates_CDF);
    // sigtype and QuantOffsetType form one symbol; for example, sigtype 1 with offset 1 gives 3.
    // That symbol is also the context for the next frame.
    const int typeOffset = 2 * ctrl->sigtype + ctrl->QuantOffsetType;
    if (psEnc->nFramesInPayloadBuf == 0)
        SBL_range_encoder(rc, typeOffset, SBL_type_offset_CDF);
    else
        SBL_range_encoder(rc, typeOffset, SBL_type_offset_joint_CDF[psEnc->typeOffsetPrev]);
    psEnc->typeOffsetPrev = typeOffset;

    if (psEnc->nFramesInPayloadBuf == 0)
        SBL_range_encoder(rc, ctrl->GainsIndices[0], SBL_gain_CDF[ctrl->sigtype]);
    else
        SBL_range_encoder(rc, ctrl->GainsIndices[0], SBL_delta_gain_CDF);
    for (int k = 1; k < 4; k++) SBL_range_encoder(rc, ctrl->GainsIndices[k], SBL_delta_gain_CDF);

    const SBL_NLSF_CB_struct* cb = psEnc->psNLSF_CB[ctrl->sigtype];
    // One symbol is coded per codebook stage, each with that stage's own table, from the codebook
    // chosen by sigtype.
    for (int s = 0; s < cb->nStages; s++) SBL_range_encoder(rc, ctrl->NLSFIndices[s], cb->StartPtr[s]);
    SBL_range_encoder(rc, ctrl->NLSFInterpCoef_Q2, SBL_NLSF_interpolation_factor_CDF);

    // Pitch and LTP fields are sent only for voiced frames. The lag table depends on the rate, and
    // any rate other than 8, 12 or 16 kHz uses the SWB table.
    if (ctrl->sigtype == SBL_SIG_TYPE_VOICED) {
        switch (psEnc->fs_kHz) {
        case 8: SBL_range_encoder(rc, ctrl->lagIndex, SBL_pitch_lag_NB_CDF); break;
        case 12: SBL_range_encoder(rc, ctrl->lagIndex, SBL_pitch_lag_MB_CDF); break;
        case 16: SBL_range_encoder(rc, ctrl->lagIndex, SBL_pitch_lag_WB_CDF); break;
        default: SBL_range_encoder(rc, ctrl->lagIndex, SBL_pitch_lag_SWB_CDF); break;
        }
        if (psEnc->fs_kHz == 8)
            SBL_range_encoder(rc, ctrl->contourIndex, SBL_pitch_contour_NB_CDF);
        else
            SBL_range_encoder(rc, ctrl->contourIndex, SBL_pitch_contour_CDF);
        SBL_range_encoder(rc, ctrl->PERIndex, SBL_LTP_per_index_CDF);
        // All four LTP indices use the table picked by PERIndex, so PERIndex is coded just before
        // them.
        for (int k = 0; k < 4; k++) SBL_range_encoder(rc, ctrl->LTPIndex[k], SBL_LTP_gain_CDF_ptrs[ctrl->PERIndex]);
        SBL_range_encoder(rc, ctrl->LTP_scaleIndex, SBL_LTPscale_CDF);
    }
    SBL_range_encoder(rc, ctrl->Seed, SBL_Seed_CDF);
    SBL_encode_pulses(rc, ctrl->sigtype, ctrl->QuantOffsetType, q, psEnc->frame_length);
    SBL_range_encoder(rc, psEnc->vadFlag, SBL_vadflag_CDF);
}

// Runs one frame through VAD, the input high-pass, the bandwidth low-pass, pitch, noise shaping,
// prefilter, prediction and gains, then the redundant copy, and then the main quantization. The
// frame is appended to the packet coder. When the packet reaches PacketSize_ms, it is terminated
// and copied to pCode, and the previous packet's redundancy may be appended. *pnBytesOut holds the
// capacity on entry and the bytes written on exit, which is 0 while a packet is still filling.
int SBL_encode_frame_FIX(SBL_encoder_state* psEnc, std::uint8_t* pCode, std::int16_t* pnBytesOut,
                         const std::int16_t* pIn) {
    SBL_encoder_control ctrl;
    std::memset(&ctrl, 0, sizeof(ctrl));
    const int fl = psEnc->frame_length;
    // The capacity is read here, before *pnBytesOut is overwritten.
    const int capacity = *pnBytesOut;

    // The seed cycles through 0..3 with the frame counter.
    ctrl.Seed = psEnc->frameCounter++ & 3;
    std::int32_t vadSnr_Q7 = 0, activity = 0, tilt = 0;
    std::int32_t bands[4] = {};
    int ret = SBL_VAD_GetSA_Q8(&psEnc->sVAD, &activity, &vadSnr_Q7, bands, &tilt, pIn, fl);
    psEnc->speech_activity_Q8 = activity;
    for (int i = 0; i < 4; i++) ctrl.input_quality_bands_Q15[i] = bands[i];
    ctrl.input_tilt_Q15 = tilt;

    std::int16_t hp[SBL_MAX_FRAME_LENGTH];
    SBL_HP_variable_cutoff_FIX(psEnc, &ctrl, hp, pIn);
    // New samples are written la_shape samples past the frame analysed at x_buf + fl, which gives
    // the analysis la_shape samples of look-ahead.
    SBL_LP_variable_cutoff(&psEnc->sLP, psEnc->x_buf + fl + psEnc->la_shape, hp, fl);

    const std::int16_t* x_frame = psEnc->x_buf + fl;
    // Two samples of silence before the pitch residual let the longest lag's
    // outer taps read inside the buffer.
    std::int16_t resPitchBuf[2 + 2 * SBL_MAX_FRAME_LENGTH + SBL_LA_PITCH_MS * SBL_MAX_FS_KHZ] = {};
    std::int16_t* res_pitch = resPitchBuf + 2;
    SBL_find_pitch_lags_FIX(psEnc, &ctrl, res_pitch, x_frame);
    // res_pitch starts la_shape - la_pitch samples into the buffer.
    const std::int16_t* res_pitch_frame = res_pitch + fl - psEnc->la_shape + psEnc->la_pitch;
    SBL_noise_shape_analysis_FIX(psEnc, &ctrl, res_pitch_frame, x_frame);
    std::int16_t xfw[SBL_MAX_FRAME_LENGTH];
    SBL_prefilter_FIX(psEnc, &ctrl, xfw, x_frame);
    SBL_find_pred_coefs_FIX(psEnc, &ctrl, res_pitch_frame);
    SBL_process_gains_FIX(psEnc, &ctrl);

    std::uint8_t lbrr[SBL_MAX_BYTES_PER_FRAME];
    int nBytesLBRR = 0;
    encodeLBRR(psEnc, &ctrl, lbrr, &nBytesLBRR, xfw);

    runQuantizer(psEnc, &ctrl, &psEnc->sNSQ, xfw, psEnc->q);

    // If activity stays at or below 25, noSpeechCounter reaches 6 on the sixth silent frame and
    // sets inDTX. On the 21st it resets to 0 and clears inDTX for that frame, and the count then
    // starts over.
    if (psEnc->speech_activity_Q8 > kVoiceActivity_Q8) {
        psEnc->vadFlag = 1;
        psEnc->noSpeechCounter = 0;
        psEnc->inDTX = 0;
    } else {
        psEnc->vadFlag = 0;
        psEnc->noSpeechCounter++;
        if (psEnc->noSpeechCounter > kDtxAfterSilentFrames) psEnc->inDTX = 1;
        if (psEnc->noSpeechCounter > kDtxRefreshFrames) {
            psEnc->noSpeechCounter = 0;
            psEnc->inDTX = 0;
        }
    }

    // The main coder and its byte count restart with each packet.
    if (psEnc->nFramesInPayloadBuf == 0) {
        SBL_range_enc_init(&psEnc->sRC);
        psEnc->nBytesInPayloadBuf = 0;
    }
    SBL_encode_parameters(psEnc, &ctrl, &psEnc->sRC, psEnc->q);
    // An optional hook receives the frame's control and pulses after coding.
    if (psEnc->trainingTap && psEnc->trainingTap->frame)
        psEnc->trainingTap->frame(psEnc->trainingTap->user, psEnc, &ctrl, psEnc->q);

    // Shifts the buffer by one frame, so the next call finds this frame as history and its
    // look-ahead already in place.
    std::memmove(psEnc->x_buf, psEnc->x_buf + fl, (fl + psEnc->la_shape) * sizeof(std::int16_t));
    psEnc->prev_sigtype = ctrl.sigtype;
    psEnc->prevLag = ctrl.pitchL[SBL_NB_SUBFR - 1];
    psEnc->first_frame_after_reset = 0;

    // A coder error drops the packet in progress by restarting the frame count.
    if (psEnc->sRC.error)
        psEnc->nFramesInPayloadBuf = 0;
    else
        psEnc->nFramesInPayloadBuf++;

    std::int32_t nBytes = 0;
    // Packet not full: the 'more' terminator is coded and 0 bytes are reported. nBytes still feeds
    // the channel estimate below.
    if (psEnc->nFramesInPayloadBuf * SBL_FRAME_MS < psEnc->PacketSize_ms) {
        SBL_range_encoder(&psEnc->sRC, kTermMore, SBL_FrameTermination_CDF);
        *pnBytesOut = 0;
        SBL_range_coder_get_length(&psEnc->sRC, &nBytes);
    } else {
        // The two slots alternate. The one not indexed by oldest_LBRR_idx holds the copy stored
        // when the previous packet was completed.
        SBL_LBRR_entry* prev = &psEnc->LBRR_buffer[(psEnc->oldest_LBRR_idx + 1) & 1];
        const int term = prev->usage == 1 ? kTermLbrrPrev : kTermLast;
        SBL_range_encoder(&psEnc->sRC, term, SBL_FrameTermination_CDF);
        SBL_range_coder_get_length(&psEnc->sRC, &nBytes);
        // Too large or failed: nothing is output and the packet is dropped. Only the size case is
        // reported here; a coder failure is reported as an internal error below.
        if (nBytes > capacity || psEnc->sRC.error) {
            *pnBytesOut = 0;
            psEnc->nFramesInPayloadBuf = 0;
            if (!psEnc->sRC.error) ret = SBL_ENC_PAYLOAD_BUF_TOO_SHORT;
        } else {
            SBL_range_enc_wrap_up(&psEnc->sRC);
            std::memcpy(pCode, psEnc->sRC.buffer, nBytes);
            int total = nBytes;
            // The previous copy is appended only when both parts fit within the capacity.
            if (term == kTermLbrrPrev && nBytes + prev->nBytes <= capacity) {
                std::memcpy(pCode + nBytes, prev->payload, prev->nBytes);
                total += prev->nBytes;
            }
            *pnBytesOut = static_cast<std::int16_t>(total);
            // This frame's copy goes into the older slot and becomes the 'previous' copy for the
            // next packet. It is marked used only if it was wanted and produced bytes.
            SBL_LBRR_entry* slot = &psEnc->LBRR_buffer[psEnc->oldest_LBRR_idx];
            std::memcpy(slot->payload, lbrr, nBytesLBRR);
            slot->nBytes = nBytesLBRR;
            slot->usage = ctrl.LBRR_usage && nBytesLBRR > 0 ? 1 : 0;
            psEnc->oldest_LBRR_idx = (psEnc->oldest_LBRR_idx + 1) & 1;
            psEnc->nFramesInPayloadBuf = 0;
        }
    }
    if (psEnc->sRC.error) ret = SBL_ENC_INTERNAL_ERROR;

    // Bytes added since the last frame are turned into milliseconds at the target rate; one frame
    // time is subtracted and the result is clamped to 0..100. For example, 50 new bytes at 20000
    // bps add 8000·50/20000 = 20 ms, and minus a 20 ms frame the level stays the same.
    psEnc->BufferedInChannel_ms += static_cast<std::int32_t>(
        kBitsTimesMsPerByte * (nBytes - psEnc->nBytesInPayloadBuf) / MAX(psEnc->TargetRate_bps, 1));
    psEnc->BufferedInChannel_ms -= SBL_FRAME_MS;
    psEnc->BufferedInChannel_ms = LIMIT(psEnc->BufferedInChannel_ms, 0, kMaxBufferedMs);
    psEnc->nBytesInPayloadBuf = nBytes;

    // Active speech time saturates at INT32_MAX. It feeds the wideband decision in
    // SBL_detect_SWB_input.
    if (psEnc->speech_activity_Q8 > kSpeechForBandwidth_Q8)
        psEnc->sSWBdetect.ActiveSpeech_ms = static_cast<std::int32_t>(
            MIN<std::int64_t>(std::int64_t(psEnc->sSWBdetect.ActiveSpeech_ms) + SBL_FRAME_MS, INT32_MAX));
    return ret;
}

// If the previous frame was voiced, log2 of its pitch frequency is pulled towards 80 Hz by band
// quality. The fast smoother then moves towards it at a rate scaled by speech activity. A slower
// smoother follows the fast one on every frame. The result is clamped to 80..150 Hz and turned
// into a second-order high-pass.
void SBL_HP_variable_cutoff_FIX(SBL_encoder_state* psEnc, SBL_encoder_control* ctrl, std::int16_t* out,
                                const std::int16_t* in) {
    if (psEnc->prev_sigtype == SBL_SIG_TYPE_VOICED && psEnc->prevLag > 0) {
        // Pitch frequency in Hz as Q16, found as fs in kHz × 1000 over the lag. For example, 16
        // kHz with lag 160 gives 100 Hz.
        const std::int32_t freq_Q16 = static_cast<std::int32_t>(
            std::int64_t(psEnc->fs_kHz) * kRate_kHzToHz_Q16 / psEnc->prevLag);
        std::int32_t log_Q7 = SBL_lin2log(freq_Q16) - (16 << 7);  // log2 of Hz, not of Hz in Q16
        const std::int32_t quality_Q15 = ctrl->input_quality_bands_Q15[0];
        // Towards 80 Hz by 4 x quality^2, then up by (0.6 - quality) / 2.
        log_Q7 = SMLAWB(log_Q7, SMULWB(-(quality_Q15 << 2), quality_Q15), log_Q7 - kLog2Of80Hz_Q7);
        log_Q7 += (kHpQualityOffset_Q15 - quality_Q15) >> kHpQualityShift;
        std::int32_t delta = log_Q7 - (psEnc->variable_HP_smth1_Q15 >> 8);  // Q15 -> Q7
        // Downward moves count triple before the ±0.4 clamp, so the cutoff falls faster than it
        // rises.
        if (delta < 0) delta *= 3;
        delta = LIMIT<std::int32_t>(delta, -kHpMaxStep_Q7, kHpMaxStep_Q7);
        psEnc->variable_HP_smth1_Q15 =
            SMLAWB(psEnc->variable_HP_smth1_Q15, SMULBB(psEnc->speech_activity_Q8, delta) << 1, kHpSmoothFast_Q16);
    }
    psEnc->variable_HP_smth2_Q15 = SMLAWB(
        psEnc->variable_HP_smth2_Q15, psEnc->variable_HP_smth1_Q15 - psEnc->variable_HP_smth2_Q15, kHpSmoothSlow_Q16);
    const std::int32_t cutoff_Hz =
        LIMIT<std::int32_t>(SBL_log2lin(psEnc->variable_HP_smth2_Q15 >> 8), kHpMinCutoffHz, kHpMaxCutoffHz);
    // Fc is divided by the rate in kHz, so the same cutoff in Hz gives a smaller Fc at higher
    // rates.
    const std::int32_t Fc_Q19 = SMULBB(kHpCutoffToRadians_Q19, cutoff_Hz) / psEnc->fs_kHz;
    const std::int32_t r_Q28 = kOne_Q28 - kHpPoleRadiusSlope_Q9 * Fc_Q19;
    // B = r·[1, −2, 1] is a double zero at DC.
    const std::int32_t B_Q28[3] = {r_Q28, -(r_Q28 << 1), r_Q28};
    const std::int32_t r_Q22 = r_Q28 >> 6;
    // a1 = r·(Fc² − 2) and a2 = r², each in Q28 through SMULWW's >>16 on Q22 and Q19 operands.
    const std::int32_t A_Q28[2] = {SMULWW(r_Q22, SMULWW(Fc_Q19, Fc_Q19) - kTwo_Q22), SMULWW(r_Q22, r_Q22)};
    SBL_biquad_alt(in, B_Q28, A_Q28, psEnc->In_HP_State, out, psEnc->frame_length);
}

// Filters up to SBL_MAX_FRAME_LENGTH samples through cascaded high-pass sections and compares
// their energy with 10 per sample. A loud frame adds nSamples to the run of loud samples, and a
// quiet frame subtracts it, floored at 0. Neither flag is ever cleared here.
void SBL_detect_SWB_input(SBL_detect_SWB_state* st, const std::int16_t* in, int nSamples) {
    const int n = MIN(nSamples, SBL_MAX_FRAME_LENGTH);
    std::int16_t hp[SBL_MAX_FRAME_LENGTH];
    // The first section reads from 'in'; the later ones filter hp in place, which works because
    // each section processes one sample at a time.
    SBL_biquad(in, SBL_SWB_detect_B_HP_Q13[0], SBL_SWB_detect_A_HP_Q13[0], st->S_HP_8_kHz[0], hp, n);
    for (int i = 1; i < SBL_NB_SOS; i++)
        SBL_biquad(hp, SBL_SWB_detect_B_HP_Q13[i], SBL_SWB_detect_A_HP_Q13[i], st->S_HP_8_kHz[i], hp, n);
    std::int32_t energy;
    int shift;
    SBL_sum_sqr_shift(&energy, &shift, hp, n);
    // The threshold is shifted by the same amount SBL_sum_sqr_shift applied to the energy, so both
    // are on one scale.
    if (energy > ((kSwbEnergyPerSample * n) >> shift)) {
        st->ConsecSmplsAboveThres += nSamples;
        if (st->ConsecSmplsAboveThres > kSwbMinSamples) st->SWB_detected = 1;
    } else {
        st->ConsecSmplsAboveThres = MAX(st->ConsecSmplsAboveThres - nSamples, 0);
    }
    // Wideband is declared once enough speech has passed without super-wideband being detected.
    if (st->ActiveSpeech_ms > kWbAfterSpeechMs && st->SWB_detected == 0) st->WB_detected = 1;
}
