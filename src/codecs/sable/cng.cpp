// Comfort noise: during inactive frames follow the spectrum (NLSFs) and
// level of the background; while frames are lost, add noise shaped the same
// way so that a gap does not fall silent.
#include <cstring>

#include "decoder.h"
#include "fixed_point.h"
#include "lpc_nlsf.h"

namespace {

constexpr std::int32_t kInitialSeed = 3176576;
constexpr std::int32_t kNlsfSmoothing_Q16 = 16348;  // about 0.25 of the way to each inactive frame's NLSFs
constexpr std::int32_t kGainSmoothing_Q16 = 4634;   // about 0.07 of the way to each subframe's gain
// The excitation is drawn from the buffer's first 256 values, or 128 when a
// frame is shorter than 256 samples: the top byte of the seed, masked.
constexpr int kDrawnValues = 256;
constexpr int kSeedIndexShift = 24;
constexpr int kExcitationQ = 10;
constexpr std::int32_t kSynthesisGain_Q26 = 1 << 26;  // 1.0

}  // namespace

void SBL_CNG_Reset(SBL_decoder_state* psDec) {
    SBL_CNG_struct* cng = &psDec->sCNG;
    const int order = psDec->LPC_order;
    const std::int32_t step = INT16_MAX / (order + 1);  // evenly spaced over 0..1 (Q15)
    std::int32_t acc = 0;
    for (int i = 0; i < order; i++) {
        acc += step;
        cng->CNG_smth_NLSF_Q15[i] = acc;
    }
    cng->CNG_smth_Gain_Q16 = 0;
    cng->rand_seed = kInitialSeed;
}

void SBL_CNG(SBL_decoder_state* psDec, SBL_decoder_control* ctrl, std::int16_t* signal, int length) {
    SBL_CNG_struct* cng = &psDec->sCNG;
    const int order = psDec->LPC_order;
    if (psDec->fs_kHz != cng->fs_kHz) {
        SBL_CNG_Reset(psDec);
        cng->fs_kHz = psDec->fs_kHz;
    }
    if (psDec->lossCnt == 0 && psDec->vadFlag == 0) {
        for (int i = 0; i < order; i++)
            cng->CNG_smth_NLSF_Q15[i] += SMULWB(psDec->prevNLSF_Q15[i] - cng->CNG_smth_NLSF_Q15[i], kNlsfSmoothing_Q16);
        int maxIx = 0;
        std::int32_t maxGain = 0;
        for (int k = 0; k < SBL_NB_SUBFR; k++) {
            if (ctrl->Gains_Q16[k] > maxGain) {
                maxGain = ctrl->Gains_Q16[k];
                maxIx = k;
            }
        }
        const int sl = psDec->subfr_length;
        std::memmove(&cng->CNG_exc_buf_Q10[sl], cng->CNG_exc_buf_Q10,
                     (psDec->frame_length - sl) * sizeof(std::int32_t));
        std::memcpy(cng->CNG_exc_buf_Q10, &psDec->exc_Q10[maxIx * sl], sl * sizeof(std::int32_t));
        for (int k = 0; k < SBL_NB_SUBFR; k++)
            cng->CNG_smth_Gain_Q16 += SMULWB(ctrl->Gains_Q16[k] - cng->CNG_smth_Gain_Q16, kGainSmoothing_Q16);
    }
    if (psDec->lossCnt) {
        std::int16_t exc[SBL_MAX_FRAME_LENGTH];
        int mask = kDrawnValues - 1;
        while (mask > length) mask >>= 1;
        std::int32_t seed = cng->rand_seed;
        for (int i = 0; i < length; i++) {
            seed = RAND(seed);
            const int idx = (seed >> kSeedIndexShift) & mask;
            exc[i] = SAT16(RSHIFT_ROUND(SMULWW(cng->CNG_exc_buf_Q10[idx], cng->CNG_smth_Gain_Q16), kExcitationQ));
        }
        cng->rand_seed = seed;
        std::int16_t A_Q12[SBL_MAX_ORDER];
        SBL_NLSF2A_stable(A_Q12, cng->CNG_smth_NLSF_Q15, order);
        std::int16_t noise[SBL_MAX_FRAME_LENGTH];
        SBL_LPC_synthesis_filter(exc, A_Q12, kSynthesisGain_Q26, cng->CNG_synth_state, noise, length, order);
        for (int i = 0; i < length; i++) signal[i] = SAT16(signal[i] + noise[i]);
    } else {
        std::memset(cng->CNG_synth_state, 0, sizeof(cng->CNG_synth_state));
    }
}
