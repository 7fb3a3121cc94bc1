// Speech-activity estimator of the SABLE encoder: once per frame it splits
// the input into four bands, tracks a noise level per band and reports a
// speech-activity level, the frame's SNR, a smoothed quality per band and a
// spectral tilt.
#pragma once

#include <cstdint>

inline constexpr int32_t SBL_VAD_N_BANDS = 4;
inline constexpr int32_t SBL_VAD_MAX_FRAME_LENGTH = 480;

struct SBL_VAD_state {
    int32_t filterBankState[3][2];             // the three two-band splits
    int32_t lookAheadEnergy[SBL_VAD_N_BANDS];  // last subframe of the previous frame
    int32_t smoothedRatioQ8[SBL_VAD_N_BANDS];  // energy-to-noise ratio, smoothed
    int16_t differentiatorState;               // on the lowest band
    int32_t noiseLevel[SBL_VAD_N_BANDS];
    int32_t inverseNoiseLevel[SBL_VAD_N_BANDS];  // the smoothed quantity
    int32_t noiseLevelBias[SBL_VAD_N_BANDS];
    int32_t frameCounter;
};

// Returns 0.
int32_t SBL_VAD_Init(SBL_VAD_state* state);

// One frame of at most 480 samples (a multiple of 32) at the internal rate.
// speechActivityQ8: 0..255; snrQ7: the frame's SNR; bandQualityQ15: four
// smoothed band qualities; tiltQ15: spectral tilt. Returns 0.
int32_t SBL_VAD_GetSA_Q8(SBL_VAD_state* state, int32_t* speechActivityQ8, int32_t* snrQ7,
                         int32_t bandQualityQ15[SBL_VAD_N_BANDS], int32_t* tiltQ15,
                         const int16_t* in, int32_t frameLength);

// Updates the noise level of each band from this frame's band energies.
void SBL_VAD_GetNoiseLevels(const int32_t bandEnergies[SBL_VAD_N_BANDS], SBL_VAD_state* state);
