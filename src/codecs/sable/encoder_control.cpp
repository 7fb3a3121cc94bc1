// Encoder initialisation and control: internal rate and its switching,
// bit-rate target, packet size, complexity, loss, in-band FEC and DTX.
#include <cstring>

#include "encoder.h"
#include "encoder_analysis.h"
#include "fixed_point.h"

namespace {

// Turns caller settings into the per-frame encoder state through SBL_control_encoder_FIX, whose
// numbered steps run in a fixed order on every call. It first picks the internal rate: one step
// down after a quiet transition once enough bits are missing against the kRates row's down
// threshold, or one step up when the target reaches the up threshold. It then converts the stored
// analysis history to the new rate before resetForNewRate rewrites the rate-dependent state, since
// the conversion needs the old lengths. Later steps set complexity, the SNR target, packet size,
// loss, redundancy and DTX. SBL_init_encoder_FIX zeroes the state and runs the control with
// defaults.
constexpr int kMinPitchLagMs = 3;
constexpr int kPitchLpcWindowMs = 36;
// Unity in Q16: both quantiser states start with an inverse gain of 1.0.
constexpr std::int32_t kOne_Q16 = 1 << 16;
// Down transitions start and finish, and up transitions finish, only on such frames and only while
// no frames wait in the payload buffer.
constexpr std::int32_t kHalf_Q8 = 1 << 7;  // speech activity: below it a frame counts as quiet
// A down switch of the internal rate is due once this many bits (rate x ms)
// have been missing against the down threshold.
constexpr std::int32_t kBitsShortForDownSwitch = -30000000;
constexpr std::int32_t kMaxTargetRate_bps = 100000;
constexpr int kMaxPacketMs = 100;
constexpr int kMaxLossPercent = 100;
constexpr int kTargetRateSteps = 8;  // entries of a rate's target table
// The analysis history at the highest internal rate, brought to an API rate
// up to six times as high.
constexpr int kHistoryLength = 2 * SBL_MAX_FRAME_LENGTH + SBL_LA_SHAPE_MAX;
constexpr int kMaxApiToInternalRatio = 6;
constexpr int kMaxResampledHistory = kHistoryLength * kMaxApiToInternalRatio;
// Redundancy: the LBRR gains are raised by 8 - loss / 2 steps; the main
// stream asks for 6 dB more SNR less 0.5 dB per step.
constexpr int kLbrrGainSteps = 8;
// At 10 % loss the LBRR gains rise 8 - 5 = 3 steps, and the main stream's compensation is 1536 -
// (3 << 7) = 1152 in Q8, which is 4.5 dB. From 16 % loss there are 0 steps and the full 6 dB.
constexpr std::int32_t kFecSnrComp_Q8 = 6 << 8;
constexpr int kFecSnrPerStepShift = 7;  // 0.5 dB in Q8
// Redundancy needs a loss above this, so at exactly 2 % it stays off.
constexpr int kFecMinLossPercent = 2;
// The variable input high-pass starts at 70 Hz (its log2 in Q15).
constexpr std::int32_t kInitialHighPassCutoffLog2_Q15 = 200844;

// One row per internal rate. order becomes predictLPCOrder, minRate floors the target, and the two
// thresholds drive rate switching. ltpRateWeight_Q8 becomes mu_LTP_Q8, fecMinRate is the lowest
// target that allows redundancy, lbrrExcitationRate is what SBL_LBRR_excitation_rate returns, and
// targetTable maps targets to SNR.
struct RateSettings {
    int fs_kHz;
    int order;
    std::int32_t minRate;
    std::int32_t upThreshold;
    std::int32_t downThreshold;
    int ltpRateWeight_Q8;
    std::int32_t fecMinRate;
    std::int32_t lbrrExcitationRate;
    const std::int32_t* targetTable;
};

// The 24 kHz up threshold of INT32_MAX is never reached. At 8 kHz a zero down threshold keeps
// bitrateDiff at 0 for any non-negative target.
const RateSettings kRates[] = {
    {8, 10, 5000, 14000, 0, 8, 9000, 13500, TargetRate_table_NB},
    {12, 16, 7000, 20000, 10000, 6, 12000, 15500, TargetRate_table_MB},
    {16, 16, 8000, 32000, 15000, 5, 15000, 17500, TargetRate_table_WB},
    {24, 16, 20000, 2147483647, 26000, 4, 18000, 19500, TargetRate_table_SWB},
};

// Any rate without a row, such as 0, gets the 24 kHz row.
const RateSettings& settingsFor(int fs_kHz) {
    for (const auto& r : kRates)
        if (r.fs_kHz == fs_kHz) return r;
    return kRates[3];
}

// complexity must be 0, 1 or 2 because it indexes every table, and the caller checks this. Higher
// complexity lowers the pitch threshold and raises LPC orders, delayed-decision states and NLSF
// survivors.
void setupComplexity(SBL_encoder_state* psEnc, int complexity) {
    static constexpr int kPitchComplexity[3] = {0, 1, 2};
    static constexpr std::int32_t kPitchThr_Q16[3] = {52429, 49152, 45875};
    static constexpr int kPitchOrder[3] = {8, 12, 16};
    static constexpr int kShapeOrder[3] = {12, 16, 16};
    static constexpr int kStates[3] = {1, 2, 4};
    static constexpr int kInterp[3] = {0, 0, 1};
    static constexpr int kLowComplexityLtp[3] = {1, 0, 0};
    static constexpr int kSurvivors[3] = {2, 4, 16};
    psEnc->Complexity = complexity;
    psEnc->pitchEstimationComplexity = kPitchComplexity[complexity];
    psEnc->pitchEstimationThreshold_Q16 = kPitchThr_Q16[complexity];
    psEnc->pitchEstimationLPCOrder = kPitchOrder[complexity];
    psEnc->shapingLPCOrder = kShapeOrder[complexity];
    psEnc->nStatesDelayedDecision = kStates[complexity];
    psEnc->useInterpolatedNLSFs = kInterp[complexity];
    psEnc->LTPQuantLowComplexity = kLowComplexityLtp[complexity];
    psEnc->NLSF_MSVQ_Survivors = kSurvivors[complexity];
    psEnc->NoiseShapingQuantizer = complexity == 0 ? SBL_NSQ : SBL_NSQ_del_dec;
}

// Leaves x_buf alone, since the caller has just converted it to the new rate. It clears the
// filter, quantiser, low-pass and redundancy state tied to the old rate.
void resetForNewRate(SBL_encoder_state* psEnc, int fs_kHz) {
    std::memset(&psEnc->sShape, 0, sizeof(psEnc->sShape));
    std::memset(&psEnc->sPrefilt, 0, sizeof(psEnc->sPrefilt));
    std::memset(&psEnc->sNSQ, 0, sizeof(psEnc->sNSQ));
    std::memset(&psEnc->sNSQ_LBRR, 0, sizeof(psEnc->sNSQ_LBRR));
    std::memset(psEnc->sLP.In_LP_State, 0, sizeof(psEnc->sLP.In_LP_State));
    std::memset(psEnc->prev_NLSFq_Q15, 0, sizeof(psEnc->prev_NLSFq_Q15));
    SBL_LBRR_reset(psEnc);
    // An up switch (mode 1) begins its low-pass transition at frame 1. With mode 0, for example
    // right after a down switch, the counter is 0.
    if (psEnc->sLP.mode == 1)
        psEnc->sLP.transition_frame_no = 1;
    else
        psEnc->sLP.transition_frame_no = 0;
    psEnc->inputBufIx = 0;
    psEnc->nFramesInPayloadBuf = 0;
    psEnc->nBytesInPayloadBuf = 0;
    psEnc->oldest_LBRR_idx = 0;
    // Zero differs from any clamped target, which is at least the row's minRate, so step 6
    // recomputes SNR_dB_Q7 for the new rate.
    psEnc->TargetRate_bps = 0;
    psEnc->prevLag = SBL_INITIAL_PITCH_LAG;
    psEnc->prev_sigtype = SBL_SIG_TYPE_UNVOICED;
    psEnc->first_frame_after_reset = 1;
    psEnc->sPrefilt.lagPrev = SBL_INITIAL_PITCH_LAG;
    psEnc->sShape.LastGainIndex = 1;
    psEnc->sNSQ.lagPrev = SBL_INITIAL_PITCH_LAG;
    psEnc->sNSQ.prev_inv_gain_Q16 = kOne_Q16;
    psEnc->sNSQ_LBRR.prev_inv_gain_Q16 = kOne_Q16;

    const RateSettings& r = settingsFor(fs_kHz);
    psEnc->fs_kHz = fs_kHz;
    // Each length is ms times kHz. At 16 kHz, min_pitch_lag is 3 x 16 = 48 samples and
    // pitch_LPC_win_length is 36 x 16 = 576.
    psEnc->frame_length = SBL_FRAME_MS * fs_kHz;
    psEnc->subfr_length = SBL_SUBFR_MS * fs_kHz;
    psEnc->la_shape = SBL_LA_SHAPE_MS * fs_kHz;
    psEnc->la_pitch = SBL_LA_PITCH_MS * fs_kHz;
    psEnc->min_pitch_lag = kMinPitchLagMs * fs_kHz;
    psEnc->max_pitch_lag = SBL_MAX_PITCH_LAG_MS * fs_kHz;
    psEnc->pitch_LPC_win_length = kPitchLpcWindowMs * fs_kHz;
    psEnc->predictLPCOrder = r.order;
    if (fs_kHz == 8) {
        psEnc->psNLSF_CB[0] = &SBL_NLSF_CB0_10;
        psEnc->psNLSF_CB[1] = &SBL_NLSF_CB1_10;
    } else {
        psEnc->psNLSF_CB[0] = &SBL_NLSF_CB0_16;
        psEnc->psNLSF_CB[1] = &SBL_NLSF_CB1_16;
    }
    psEnc->mu_LTP_Q8 = r.ltpRateWeight_Q8;
    psEnc->bitrate_threshold_up = r.upThreshold;
    psEnc->bitrate_threshold_down = r.downThreshold;
    // SBL_init_encoder_FIX clears this flag again, because the first rate is not a change.
    psEnc->fs_kHz_changed = 1;
}

}  // namespace

void SBL_LBRR_reset(SBL_encoder_state* psEnc) {
    for (auto& e : psEnc->LBRR_buffer) e.usage = 0;
}

// A rate without a kRates row gets the 24 kHz value through settingsFor.
std::int32_t SBL_LBRR_excitation_rate(int fs_kHz) { return settingsFor(fs_kHz).lbrrExcitationRate; }

int SBL_control_encoder_FIX(SBL_encoder_state* psEnc, int API_fs_Hz, int max_internal_fs_kHz, int PacketSize_ms,
                            std::int32_t TargetRate_bps, int PacketLoss_perc, int INBandFEC_enabled, int DTX_enabled,
                            int InputFramesize_ms, int Complexity) {
    // Resampler results are added into ret, while each invalid setting replaces it, so the last
    // failing setting check decides the returned code.
    int ret = 0;
    // 1. Internal rate.
    int fs_kHz = psEnc->fs_kHz;
    // The rate is set directly, not switched, when none is set yet, when the API rate is 8 kHz or
    // below the internal rate, or when the internal rate exceeds the maximum. It becomes min(API
    // kHz, maximum), so 48000 Hz with a 16 kHz maximum gives 16.
    if (fs_kHz == 0 || API_fs_Hz == 8000 || API_fs_Hz < fs_kHz * 1000 || fs_kHz > max_internal_fs_kHz) {
        fs_kHz = MIN(API_fs_Hz / 1000, max_internal_fs_kHz);
    } else {
        // The sum is formed in 64 bits and kept in [INT32_MIN, 0], so a rich frame only pays back
        // missing bits. At 16 kHz (threshold 15000), a 10000 bps target with 20 ms input adds 20 x
        // -5000 = -100000 per call, which reaches kBitsShortForDownSwitch after 300 calls.
        psEnc->bitrateDiff = static_cast<std::int32_t>(
            MIN<std::int64_t>(std::int64_t(psEnc->bitrateDiff) +
                                  std::int64_t(InputFramesize_ms) * (TargetRate_bps - psEnc->bitrate_threshold_down),
                              0));
        psEnc->bitrateDiff = static_cast<std::int32_t>(MAX<std::int64_t>(psEnc->bitrateDiff, INT32_MIN));
        if (psEnc->speech_activity_Q8 < kHalf_Q8 && psEnc->nFramesInPayloadBuf == 0) {
            // A running transition is never restarted. A down transition switches the rate once
            // transition_frame_no reaches SBL_TRANSITION_FRAMES_DOWN, and that switch also clears
            // bitrateDiff.
            if (psEnc->sLP.transition_frame_no != 0) {
                if (psEnc->sLP.transition_frame_no >= SBL_TRANSITION_FRAMES_DOWN && psEnc->sLP.mode == 0) {
                    psEnc->sLP.transition_frame_no = 0;
                    psEnc->bitrateDiff = 0;
                    // 24 goes to 16, 16 goes to 12, and any other rate goes to 8.
                    fs_kHz = fs_kHz == 24 ? 16 : (fs_kHz == 16 ? 12 : 8);
                }
            } else if (psEnc->bitrateDiff <= kBitsShortForDownSwitch ||
                       (psEnc->sSWBdetect.WB_detected && fs_kHz == 24)) {
                // Starts a down transition once enough bits are missing, or at 24 kHz as soon as
                // sSWBdetect reports wideband input.
                psEnc->sLP.transition_frame_no = 1;
                psEnc->sLP.mode = 0;
            }
        }
        // An up switch takes effect on this same call, without waiting for a quiet frame. It needs
        // an internal rate below the API rate, a target at or above the current row's up threshold
        // and no running transition. A next rate above the maximum cancels it.
        if (fs_kHz * 1000 < API_fs_Hz && TargetRate_bps >= psEnc->bitrate_threshold_up &&
            !(psEnc->sSWBdetect.WB_detected && fs_kHz == 16) && psEnc->sLP.transition_frame_no == 0) {
            const int next = fs_kHz == 8 ? 12 : (fs_kHz == 12 ? 16 : 24);
            if (next <= max_internal_fs_kHz) {
                psEnc->sLP.mode = 1;
                psEnc->bitrateDiff = 0;
                fs_kHz = next;
            }
        }
    }
    // 2. An up switch ends once its low-pass has opened fully.
    if (psEnc->sLP.mode == 1 && psEnc->sLP.transition_frame_no >= SBL_TRANSITION_FRAMES_UP &&
        psEnc->speech_activity_Q8 < kHalf_Q8 && psEnc->nFramesInPayloadBuf == 0) {
        // The up transition also waits for a quiet frame with an empty payload buffer, and the
        // low-pass state is then cleared.
        psEnc->sLP.transition_frame_no = 0;
        std::memset(psEnc->sLP.In_LP_State, 0, sizeof(psEnc->sLP.In_LP_State));
    }

    // 3. Carry the buffered analysis signal across a change of rate.
    if ((psEnc->fs_kHz != fs_kHz || psEnc->prev_API_fs_Hz != API_fs_Hz) && psEnc->fs_kHz > 0) {
        // This step runs before resetForNewRate, because oldLen needs the old frame_length and
        // la_shape. It is skipped on the first call, when fs_kHz is still 0.
        const int oldRate = psEnc->fs_kHz * 1000;
        const int newRate = fs_kHz * 1000;
        const int oldLen = 2 * psEnc->frame_length + psEnc->la_shape;
        const int newLen = 2 * SBL_FRAME_MS * fs_kHz + SBL_LA_SHAPE_MS * fs_kHz;
        std::int16_t viaApi[kMaxResampledHistory];
        std::int16_t out[2 * SBL_MAX_FRAME_LENGTH + SBL_LA_SHAPE_MAX];
        // Below the API rate, the history goes up to the API rate with a throwaway converter. It
        // then comes down through psEnc->resampler_state, newly set to API-to-new, so that
        // converter ends holding the signal that precedes the next input.
        if (newRate < API_fs_Hz) {
            SBL_resampler_state up;
            ret += SBL_resampler_init(&up, oldRate, API_fs_Hz);
            // Lengths come from integer division. For 16 to 12 kHz at a 48 kHz API rate, apiLen =
            // 3 x oldLen and outLen = apiLen / 4, which equals newLen.
            const int apiLen = static_cast<int>(std::int64_t(oldLen) * API_fs_Hz / oldRate);
            ret += SBL_resampler(&up, viaApi, psEnc->x_buf, oldLen);
            ret += SBL_resampler_init(&psEnc->resampler_state, API_fs_Hz, newRate);
            const int outLen = static_cast<int>(std::int64_t(apiLen) * newRate / API_fs_Hz);
            ret += SBL_resampler(&psEnc->resampler_state, out, viaApi, apiLen);
            // The newest n samples are kept right-aligned. If the converter gave fewer than newLen
            // samples, the oldest slots stay zero.
            std::int16_t fitted[2 * SBL_MAX_FRAME_LENGTH + SBL_LA_SHAPE_MAX] = {};
            const int n = MIN(outLen, newLen);
            std::memcpy(fitted + newLen - n, out + outLen - n, n * sizeof(std::int16_t));
            std::memcpy(psEnc->x_buf, fitted, newLen * sizeof(std::int16_t));
        } else if (newRate != oldRate) {
            // The input needs no converter at the new rate; bring the history
            // to it once so that the analysis sees one rate.
            SBL_resampler_state conv;
            // Taken when the new rate is not below the API rate. If only the API rate changed
            // while the internal rate did not, the history stays as it is.
            ret += SBL_resampler_init(&conv, oldRate, newRate);
            const int outLen = static_cast<int>(std::int64_t(oldLen) * newRate / oldRate);
            std::int16_t big[kMaxResampledHistory];
            ret += SBL_resampler(&conv, big, psEnc->x_buf, oldLen);
            std::int16_t fitted[2 * SBL_MAX_FRAME_LENGTH + SBL_LA_SHAPE_MAX] = {};
            const int n = MIN(outLen, newLen);
            std::memcpy(fitted + newLen - n, big + outLen - n, n * sizeof(std::int16_t));
            std::memcpy(psEnc->x_buf, fitted, newLen * sizeof(std::int16_t));
        }
    }
    // Recorded after the carry, so the next call compares against this call's API rate.
    psEnc->prev_API_fs_Hz = API_fs_Hz;

    // 4. A new internal rate starts afresh.
    if (psEnc->fs_kHz != fs_kHz) resetForNewRate(psEnc, fs_kHz);
    // The input converter is initialised only when its mark or rates do not match, so an unchanged
    // setup keeps its filter state between calls.
    if (fs_kHz * 1000 != API_fs_Hz &&
        (psEnc->resampler_state.initMark != SBL_RESAMPLER_INIT_MARK ||
         psEnc->resampler_state.inputRateHz != API_fs_Hz || psEnc->resampler_state.outputRateHz != fs_kHz * 1000))
        ret += SBL_resampler_init(&psEnc->resampler_state, API_fs_Hz, fs_kHz * 1000);

    // 5. Complexity.
    if (Complexity >= 0 && Complexity <= 2)
        setupComplexity(psEnc, Complexity);
    else
        ret = SBL_ENC_INVALID_COMPLEXITY_SETTING;
    // At 8 kHz the predictor order 10 caps a pitch LPC order of 12 or 16 at 10. An invalid
    // complexity keeps the previous settings.
    psEnc->pitchEstimationLPCOrder = MIN(psEnc->pitchEstimationLPCOrder, psEnc->predictLPCOrder);

    // 6. Bit-rate target and the SNR it asks for.
    const RateSettings& r = settingsFor(psEnc->fs_kHz);
    // r is the row of the rate now in force, after any reset. Init's 25 bps target is raised to
    // 20000 at 24 kHz.
    TargetRate_bps = MIN<std::int32_t>(TargetRate_bps, kMaxTargetRate_bps);
    TargetRate_bps = MAX<std::int32_t>(TargetRate_bps, r.minRate);
    if (TargetRate_bps != psEnc->TargetRate_bps) {
        psEnc->TargetRate_bps = TargetRate_bps;
        // Takes the first entry above the target and interpolates from the one below it. A target
        // at or past the last entry leaves SNR_dB_Q7 unchanged.
        for (int k = 1; k < kTargetRateSteps; k++) {
            if (TargetRate_bps < r.targetTable[k]) {
                // Linear between the two table entries: Q1 SNRs times a Q6 fraction give Q7.
                const std::int32_t frac_Q6 = ((TargetRate_bps - r.targetTable[k - 1]) << 6) /
                                             (r.targetTable[k] - r.targetTable[k - 1]);
                // A target a quarter of the way between entries gives frac_Q6 = 16, so SNR_dB_Q7 =
                // SNR[k-1] x 64 + 16 x (SNR[k] - SNR[k-1]).
                psEnc->SNR_dB_Q7 = (SNR_table_Q1[k - 1] << 6) + frac_Q6 * (SNR_table_Q1[k] - SNR_table_Q1[k - 1]);
                break;
            }
        }
    }

    // 7. Packet size.
    if (PacketSize_ms % SBL_FRAME_MS != 0 || PacketSize_ms < SBL_FRAME_MS || PacketSize_ms > kMaxPacketMs) {
        // An unsupported size keeps the previous PacketSize_ms. A new valid size drops the
        // buffered redundancy.
        ret = SBL_ENC_PACKET_SIZE_NOT_SUPPORTED;
    } else if (PacketSize_ms != psEnc->PacketSize_ms) {
        psEnc->PacketSize_ms = PacketSize_ms;
        SBL_LBRR_reset(psEnc);
    }

    // 8. Loss and FEC flag.
    psEnc->PacketLoss_perc = PacketLoss_perc;
    // The FEC error is reported in preference to the loss error. Either way, the loss is stored
    // clamped to 0..100.
    if (INBandFEC_enabled < 0 || INBandFEC_enabled > 1)
        ret = SBL_ENC_INVALID_INBAND_FEC_SETTING;
    else if (PacketLoss_perc < 0 || PacketLoss_perc > kMaxLossPercent)
        ret = SBL_ENC_INVALID_LOSS_RATE;
    psEnc->PacketLoss_perc = LIMIT(PacketLoss_perc, 0, kMaxLossPercent);

    // 9. Redundancy, decided only between packets.
    if (psEnc->nFramesInPayloadBuf == 0) {
        // Redundancy changes only between packets, so all frames of one packet share a setting. It
        // needs the flag, a target at or above the row's fecMinRate and more than 2 % loss;
        // otherwise the SNR compensation is 0.
        psEnc->LBRR_enabled = INBandFEC_enabled == 1 ? 1 : 0;
        if (psEnc->TargetRate_bps >= r.fecMinRate) {
            psEnc->LBRR_GainIncreases = MAX(kLbrrGainSteps - (psEnc->PacketLoss_perc >> 1), 0);
            if (psEnc->LBRR_enabled && psEnc->PacketLoss_perc > kFecMinLossPercent)
                psEnc->inBandFEC_SNR_comp_Q8 = kFecSnrComp_Q8 - (psEnc->LBRR_GainIncreases << kFecSnrPerStepShift);
            else {
                psEnc->inBandFEC_SNR_comp_Q8 = 0;
                psEnc->LBRR_enabled = 0;
            }
        } else {
            psEnc->inBandFEC_SNR_comp_Q8 = 0;
            psEnc->LBRR_enabled = 0;
        }
    }

    // 10. DTX.
    if (DTX_enabled < 0 || DTX_enabled > 1) ret = SBL_ENC_INVALID_DTX_SETTING;
    // An out-of-range DTX value is reported and treated as off.
    psEnc->useDTX = DTX_enabled == 1 ? 1 : 0;
    return ret;
}

int SBL_init_encoder_FIX(SBL_encoder_state* psEnc) {
    // Zeroing leaves fs_kHz at 0, so the control call picks 24 kHz, skips the history carry and
    // runs resetForNewRate.
    std::memset(psEnc, 0, sizeof(*psEnc));
    // 24 kHz, 20 ms packets, the lowest rate of 24 kHz (any target below it),
    // no loss, FEC or DTX, 10 ms of input, complexity 0.
    int ret = SBL_control_encoder_FIX(psEnc, 24000, 24, SBL_FRAME_MS, 25, 0, 0, 0, 10, 0);
    psEnc->variable_HP_smth1_Q15 = kInitialHighPassCutoffLog2_Q15;
    psEnc->variable_HP_smth2_Q15 = kInitialHighPassCutoffLog2_Q15;
    psEnc->first_frame_after_reset = 1;
    psEnc->fs_kHz_changed = 0;
    psEnc->LBRR_enabled = 0;
    // VAD setup errors are added to the control result.
    ret += SBL_VAD_Init(&psEnc->sVAD);
    psEnc->sNSQ.prev_inv_gain_Q16 = kOne_Q16;
    psEnc->sNSQ_LBRR.prev_inv_gain_Q16 = kOne_Q16;
    return ret;
}
