// Building blocks of the resampler: the inner converters chosen at
// initialisation and the filters they are made of.
#pragma once

#include <cstdint>

#include "codecs/sable/resampler.h"

// Inner converters (SBL_resampler_convert_fn).
void SBL_resampler_private_copy(SBL_resampler_state* state, int16_t* out, const int16_t* in,
                                int32_t inLength, int32_t outLength);
void SBL_resampler_private_up2_HQ_wrapper(SBL_resampler_state* state, int16_t* out,
                                          const int16_t* in, int32_t inLength, int32_t outLength);
void SBL_resampler_private_down_FIR(SBL_resampler_state* state, int16_t* out, const int16_t* in,
                                    int32_t inLength, int32_t outLength);
void SBL_resampler_private_IIR_FIR(SBL_resampler_state* state, int16_t* out, const int16_t* in,
                                   int32_t inLength, int32_t outLength);

// 2:1 up-sampler with two cascaded all-pass sections per output phase and a
// notch; state: 6 words.
void SBL_resampler_private_up2_HQ(int32_t* state, int16_t* out, const int16_t* in, int32_t length);
// Outer stages above 48 kHz: 4:1 decimation (two 2:1 steps in one pass) and
// 1:4 interpolation (2:1 all-pass interpolation, each sample written twice).
void SBL_resampler_private_down4(int32_t* state, int16_t* out, const int16_t* in, int32_t inLength);
void SBL_resampler_private_up4(int32_t* state, int16_t* out, const int16_t* in, int32_t length);

// Second-order all-pole filter: out (Q8, 32-bit) = in + A1 y[n−1] + A2 y[n−2]
// with A in Q14; state: 2 words.
void SBL_resampler_private_AR2(int32_t* state, int32_t* outQ8, const int16_t* in,
                               const int16_t* coefsQ14, int32_t length);
// Fourth-order pole-zero low-pass (ARMA4 table layout); state: 4 words.
void SBL_resampler_private_ARMA4(int32_t* state, int16_t* out, const int16_t* in,
                                 const int16_t* coefs, int32_t length);
