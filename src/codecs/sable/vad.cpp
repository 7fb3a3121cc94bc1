#include "codecs/sable/vad.h"

#include <algorithm>
#include <cstring>

#include "codecs/sable/sable_fixed_point.h"
#include "codecs/sable/scalar_functions.h"
#include "codecs/sable/vad_filter_bank.h"

namespace {

constexpr int32_t kTiltWeights[SBL_VAD_N_BANDS] = {30000, 6000, -12000, -12000};
constexpr int32_t kInitialSmoothedRatioQ8 = 100 * 256;  // 20 dB
constexpr int32_t kInitialFrameCounter = 15;
// Noise tracking adapts fast for this many frames (20 s), then only through
// the energy-dependent coefficient.
constexpr int32_t kFastAdaptationFrames = 1000;
constexpr int32_t kMaxNoiseLevel = 0x00FFFFFF;
constexpr int32_t kSubframes = 4;
// Initial noise levels: 100 x a bias of 50 / (band + 1).
constexpr int32_t kNoiseBias = 50;
constexpr int32_t kInitialNoisePerBias = 100;
// Noise adaptation (Q16 weights): slowly above 8 x the noise level, quickly
// below it, in between in proportion to noise / energy.
constexpr int32_t kLoudFrameShift = 3;
constexpr int32_t kSlowAdaptation_Q16 = 128;
constexpr int32_t kFastAdaptation_Q16 = 1024;
constexpr int32_t kProportionalAdaptation_Q16 = 2048;
constexpr int32_t kOne_Q8 = 1 << 8;
constexpr int32_t kLog2Of256_Q7 = 8 << 7;  // the ratios are Q8: log2 of 1.0 in Q8
constexpr int32_t kQ8RoomLimit = 1 << 23;    // energies below it can still be shifted into Q8
constexpr int32_t kWeakBandEnergy = 1 << 20;
constexpr int32_t kDbPerLog2 = 3;                 // 10 log10(2), about 3
constexpr int32_t kActivitySlope_Q16 = 45000;     // 0.69 per unit of SNR (Q7), less ...
constexpr int32_t kActivityOffset_Q5 = 4 << 5;    // ... 4: the sigmoid's input
constexpr int32_t kHalf_Q15 = 1 << 14;
constexpr int32_t kPowerScale_Q15 = 1 << 15;      // below it: activity x (0.5 + sqrt(power / 2^15) / 2)
constexpr int32_t kMaxActivity_Q8 = 255;
constexpr int32_t kBandQualityMidSnr_Q7 = 16 << 7;  // band quality 0.5 at 16 dB

// Band b of a frame of n samples holds n >> min(4 − b, 3) samples.
int32_t bandLength(int32_t frameLength, int32_t band) {
    return frameLength >> std::min(4 - band, 3);
}

// Differentiator on the lowest band, in place, with its state carried over.
void differentiate(int16_t* x, int32_t n, int16_t* state) {
    x[n - 1] = static_cast<int16_t>(x[n - 1] >> 1);
    const int16_t last = x[n - 1];
    for (int32_t i = n - 1; i > 0; --i) {
        x[i - 1] = static_cast<int16_t>(x[i - 1] >> 1);
        x[i] = static_cast<int16_t>(x[i] - x[i - 1]);
    }
    x[0] = static_cast<int16_t>(x[0] - *state);
    *state = last;
}

// Band energy over four subframes: the first three fully, the look-ahead
// subframe half now and fully in the next frame.
int32_t bandEnergy(const int16_t* x, int32_t length, int32_t* lookAheadEnergy) {
    const int32_t subframeLength = length / kSubframes;
    int32_t energy = *lookAheadEnergy;
    for (int32_t s = 0; s < kSubframes; ++s) {
        int32_t sum = 0;
        for (int32_t i = s * subframeLength; i < (s + 1) * subframeLength; ++i) {
            const int32_t scaled = x[i] >> 3;
            sum = SBL_ADD_SAT32(sum, scaled * scaled);
        }
        if (s < kSubframes - 1) {
            energy = SBL_ADD_SAT32(energy, sum);
        } else {
            energy = SBL_ADD_SAT32(energy, sum >> 1);
            *lookAheadEnergy = sum;
        }
    }
    return energy;
}

}  // namespace

int32_t SBL_VAD_Init(SBL_VAD_state* state) {
    std::memset(state, 0, sizeof(*state));
    for (int32_t b = 0; b < SBL_VAD_N_BANDS; ++b) {
        state->noiseLevelBias[b] = std::max(kNoiseBias / (b + 1), 1);
        state->noiseLevel[b] = kInitialNoisePerBias * state->noiseLevelBias[b];
        state->inverseNoiseLevel[b] = INT32_MAX / state->noiseLevel[b];
        state->smoothedRatioQ8[b] = kInitialSmoothedRatioQ8;
    }
    state->frameCounter = kInitialFrameCounter;
    return 0;
}

void SBL_VAD_GetNoiseLevels(const int32_t bandEnergies[SBL_VAD_N_BANDS], SBL_VAD_state* state) {
    const int32_t minCoef =
        state->frameCounter < kFastAdaptationFrames ? INT16_MAX / ((state->frameCounter >> 4) + 1) : 0;
    for (int32_t b = 0; b < SBL_VAD_N_BANDS; ++b) {
        const int32_t noiseLevel = state->noiseLevel[b];
        const int32_t energy = SBL_ADD_SAT32(bandEnergies[b], state->noiseLevelBias[b]);
        const int32_t inverseEnergy = INT32_MAX / energy;

        int32_t coef;
        if (energy > (noiseLevel << kLoudFrameShift)) {
            coef = kSlowAdaptation_Q16;  // a loud frame: most likely speech, adapt slowly
        } else if (energy < noiseLevel) {
            coef = kFastAdaptation_Q16;  // quieter than the noise floor: follow it quickly
        } else {
            coef = SBL_SMULWB(SBL_SMULWW(inverseEnergy, noiseLevel), kProportionalAdaptation_Q16);
        }
        coef = std::max(coef, minCoef);

        state->inverseNoiseLevel[b] = SBL_SMLAWB(state->inverseNoiseLevel[b],
                                                 inverseEnergy - state->inverseNoiseLevel[b], coef);
        state->noiseLevel[b] = std::min(INT32_MAX / state->inverseNoiseLevel[b], kMaxNoiseLevel);
    }
    // Saturates, so that the adaptation speed stays defined on endless streams.
    if (state->frameCounter < INT32_MAX) state->frameCounter++;
}

int32_t SBL_VAD_GetSA_Q8(SBL_VAD_state* state, int32_t* speechActivityQ8, int32_t* snrQ7,
                         int32_t bandQualityQ15[SBL_VAD_N_BANDS], int32_t* tiltQ15,
                         const int16_t* in, int32_t frameLength) {
    // 1. Four bands by three successive half-band splits.
    int16_t band3[SBL_VAD_MAX_FRAME_LENGTH / 2];
    int16_t band2[SBL_VAD_MAX_FRAME_LENGTH / 4];
    int16_t band1[SBL_VAD_MAX_FRAME_LENGTH / 8];
    int16_t band0[SBL_VAD_MAX_FRAME_LENGTH / 8];
    int16_t lowHalf[SBL_VAD_MAX_FRAME_LENGTH / 2];
    int16_t lowQuarter[SBL_VAD_MAX_FRAME_LENGTH / 4];
    SBL_ana_filt_bank_1(in, state->filterBankState[0], lowHalf, band3, frameLength);
    SBL_ana_filt_bank_1(lowHalf, state->filterBankState[1], lowQuarter, band2, frameLength / 2);
    SBL_ana_filt_bank_1(lowQuarter, state->filterBankState[2], band0, band1, frameLength / 4);
    const int16_t* bands[SBL_VAD_N_BANDS] = {band0, band1, band2, band3};

    // 2. Remove the lowest band's DC and hum.
    differentiate(band0, frameLength / 8, &state->differentiatorState);

    // 3. Band energies.
    int32_t energy[SBL_VAD_N_BANDS];
    for (int32_t b = 0; b < SBL_VAD_N_BANDS; ++b) {
        energy[b] = bandEnergy(bands[b], bandLength(frameLength, b), &state->lookAheadEnergy[b]);
    }

    // 4. Noise levels.
    SBL_VAD_GetNoiseLevels(energy, state);

    // 5. Energy-to-noise ratios, their SNRs and the tilt.
    int32_t ratioQ8[SBL_VAD_N_BANDS];
    int32_t sumSquared = 0;
    int32_t tilt = 0;
    for (int32_t b = 0; b < SBL_VAD_N_BANDS; ++b) {
        const int32_t noiseLevel = state->noiseLevel[b];
        const int32_t speechEnergy = energy[b] - noiseLevel;
        if (speechEnergy > 0) {
            // Q8 without overflow: shift the energy up while it has room,
            // else the noise level down.
            ratioQ8[b] = energy[b] < kQ8RoomLimit ? (energy[b] << 8) / (noiseLevel + 1)
                                                  : energy[b] / ((noiseLevel >> 8) + 1);
            int32_t bandSnrQ7 = SBL_lin2log(ratioQ8[b]) - kLog2Of256_Q7;
            sumSquared = SBL_SMLABB(sumSquared, bandSnrQ7, bandSnrQ7);
            if (speechEnergy < kWeakBandEnergy) {
                // Weak bands weigh less in the tilt.
                bandSnrQ7 = SBL_SMULWB(SBL_SQRT_APPROX(speechEnergy) << 6, bandSnrQ7);
            }
            tilt = SBL_SMLAWB(tilt, kTiltWeights[b], bandSnrQ7);
        } else {
            ratioQ8[b] = kOne_Q8;
        }
    }

    // 6. Frame SNR, activity and tilt.
    const auto snr = static_cast<int16_t>(kDbPerLog2 * SBL_SQRT_APPROX(sumSquared / SBL_VAD_N_BANDS));
    *snrQ7 = snr;
    int32_t activityQ15 = SBL_sigm_Q15(SBL_SMULWB(kActivitySlope_Q16, snr) - kActivityOffset_Q5);
    *tiltQ15 = (SBL_sigm_Q15(tilt) - kHalf_Q15) * 2;

    // 7. Scale the activity down for frames of little power.
    int32_t power = 0;
    for (int32_t b = 0; b < SBL_VAD_N_BANDS; ++b) {
        power += (b + 1) * ((energy[b] - state->noiseLevel[b]) >> 4);
    }
    if (power <= 0) {
        activityQ15 >>= 1;
    } else if (power < kPowerScale_Q15) {
        activityQ15 = SBL_SMULWB(kPowerScale_Q15 + SBL_SQRT_APPROX(power << 15), activityQ15);
    }
    *speechActivityQ8 = std::min(activityQ15 >> 7, kMaxActivity_Q8);

    // 8. Band qualities from the ratios smoothed at a speed that grows with
    // the activity.
    const int32_t smoothCoef = SBL_SMULWB(activityQ15, activityQ15) >> 4;
    for (int32_t b = 0; b < SBL_VAD_N_BANDS; ++b) {
        state->smoothedRatioQ8[b] = SBL_SMLAWB(state->smoothedRatioQ8[b],
                                               ratioQ8[b] - state->smoothedRatioQ8[b], smoothCoef);
        const int32_t bandSnrQ7 = kDbPerLog2 * (SBL_lin2log(state->smoothedRatioQ8[b]) - kLog2Of256_Q7);
        bandQualityQ15[b] = SBL_sigm_Q15((bandSnrQ7 - kBandQualityMidSnr_Q7) >> 4);
    }
    return 0;
}
