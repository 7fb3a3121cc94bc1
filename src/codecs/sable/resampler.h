// Sample-rate converter of the SABLE codec: 16-bit mono audio between any
// two rates from 8000 to 192000 Hz. Initialisation picks a dedicated
// polyphase or all-pass structure for the common ratios and a general
// interpolator for the rest; every filter keeps its history in the state, so
// one stream uses one state throughout.
#pragma once

#include <cstdint>

inline constexpr int32_t SBL_RESAMPLER_MIN_RATE_HZ = 8000;
inline constexpr int32_t SBL_RESAMPLER_MAX_RATE_HZ = 192000;
// Inner batches never exceed this many input samples (10 ms at 48 kHz).
inline constexpr int32_t SBL_RESAMPLER_MAX_BATCH_SIZE_IN = 480;
inline constexpr int32_t SBL_RESAMPLER_INIT_MARK = 123456789;

struct SBL_resampler_state;

// Inner converter chosen at initialisation; writes outLength samples.
using SBL_resampler_convert_fn = void (*)(SBL_resampler_state* state, int16_t* out,
                                          const int16_t* in, int32_t inLength, int32_t outLength);
// 2:1 up-sampler: 2 × length samples out.
using SBL_resampler_up2_fn = void (*)(int32_t* state, int16_t* out, const int16_t* in,
                                      int32_t length);
// Outer stage above 48 kHz (pre-decimation or post-interpolation).
using SBL_resampler_outer_fn = void (*)(int32_t* state, int16_t* out, const int16_t* in,
                                        int32_t inLength);

struct SBL_resampler_state {
    int32_t iirState[6];        // ARMA or all-pass front filter
    int32_t firHistory[16];     // interpolating FIR (32-bit values or 16-bit samples)
    int32_t decimatorState[2];  // extra 2:1 decimation before the FIR (1:4, 1:6)
    SBL_resampler_convert_fn convert;
    SBL_resampler_up2_fn upsample2;  // inside the general interpolator
    int32_t batchSize;               // input samples per batch at the inner rate
    int32_t inverseRatioQ16;         // input / output, rounded up
    int32_t firPhaseCount;           // phases of the down-sampling FIR: 1, 2 or 3
    int32_t doubledInput;            // inner signal at twice the input rate, or 2:1 first
    const int16_t* coefficients;
    int32_t preDecimatorState[2];
    int32_t postInterpolatorState[2];
    SBL_resampler_outer_fn preDecimate;
    SBL_resampler_outer_fn postInterpolate;
    int32_t outerBatchSize;     // input samples per batch with an outer stage (10 ms)
    int32_t ratioQ16;           // output / input, rounded up
    int32_t preDecimatorCount;  // 0, 1 or 2
    int32_t postInterpolatorCount;
    int32_t inputRateHz;  // of the whole converter
    int32_t outputRateHz;
    int32_t initMark;  // SBL_RESAMPLER_INIT_MARK once initialised
};

// 0, or −1 (state cleared) when a rate lies outside 8000..192000 Hz.
int32_t SBL_resampler_init(SBL_resampler_state* state, int32_t inputRateHz, int32_t outputRateHz);

// Converts inLength samples; out receives inLength × output rate / input
// rate samples (rounded down), never more. Returns 0, or −1 when the state was
// not initialised.
int32_t SBL_resampler(SBL_resampler_state* state, int16_t* out, const int16_t* in,
                      int32_t inLength);

// Fixed converters with small states of their own (cleared by the caller).
// 2:1 all-pass decimator: inLength / 2 samples out (an odd last sample is
// ignored). state: 2 words.
void SBL_resampler_down2(int32_t* state, int16_t* out, const int16_t* in, int32_t inLength);
// 3:2 decimator: 2 samples out per 3 in. state: 6 words.
void SBL_resampler_down2_3(int32_t* state, int16_t* out, const int16_t* in, int32_t inLength);
// 3:1 decimator: 1 sample out per 3 in. state: 8 words.
void SBL_resampler_down3(int32_t* state, int16_t* out, const int16_t* in, int32_t inLength);
// 1:2 all-pass interpolator: 2 × length samples out. state: 2 words.
void SBL_resampler_up2(int32_t* state, int16_t* out, const int16_t* in, int32_t length);
