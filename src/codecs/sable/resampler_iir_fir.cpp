// The general interpolator: a front stage (2:1 up-sampling, or the ARMA4
// low-pass for the 441-based ratios) followed by a 6-tap FIR with 144
// fractional phases.
#include <cstring>

#include "codecs/sable/resampler_private.h"
#include "codecs/sable/resampler_tables.h"
#include "codecs/sable/sable_fixed_point.h"

namespace {

constexpr int32_t kTaps = SBL_RESAMPLER_ORDER_FIR_144;
constexpr int32_t kPhases = SBL_RESAMPLER_FRAC_PHASES;
constexpr int32_t kMaxBatch = SBL_RESAMPLER_MAX_BATCH_SIZE_IN;

// One section y = x + b1 x1 + x2 + A1 y1 + A2 y2 (transposed direct form II,
// Q8 values, Q14 coefficients b1, A1, A2).
int32_t section(int32_t* s, int32_t x, const int16_t* c) {
    const int32_t y = s[0] + x;
    s[0] = s[1] + SBL_SMULWB(x << 2, c[0]) + SBL_SMULWB(y << 2, c[1]);
    s[1] = x + SBL_SMULWB(y << 2, c[2]);
    return y;
}

// Interpolated sample between buf[0] and buf[5] (the newest): taps of this
// phase for the three newest samples, of the mirrored phase for the others.
int16_t fracOutput(const int16_t* buf, int32_t phase) {
    const int16_t* taps = SBL_resampler_frac_FIR_144[phase];
    const int16_t* mirrored = SBL_resampler_frac_FIR_144[kPhases - 1 - phase];
    int32_t acc = SBL_SMULBB(buf[0], mirrored[0]);
    acc = SBL_SMLABB(acc, buf[1], mirrored[1]);
    acc = SBL_SMLABB(acc, buf[2], mirrored[2]);
    acc = SBL_SMLABB(acc, buf[3], taps[2]);
    acc = SBL_SMLABB(acc, buf[4], taps[1]);
    acc = SBL_SMLABB(acc, buf[5], taps[0]);
    return SBL_SAT16(SBL_RSHIFT_ROUND(acc, 15));
}

}  // namespace

void SBL_resampler_private_ARMA4(int32_t* state, int16_t* out, const int16_t* in,
                                 const int16_t* coefs, int32_t length) {
    for (int32_t k = 0; k < length; ++k) {
        // The gain comes first, keeping the sections' resonances in range.
        int32_t x = SBL_SMULWB(in[k] << 10, coefs[0]);  // Q8
        x = section(&state[0], x, &coefs[1]);
        x = section(&state[2], x, &coefs[4]);
        out[k] = SBL_SAT16(SBL_RSHIFT_ROUND(x, 8));
    }
}

void SBL_resampler_private_IIR_FIR(SBL_resampler_state* state, int16_t* out, const int16_t* in,
                                   int32_t inLength, int32_t outLength) {
    int16_t buf[kTaps + 2 * kMaxBatch];
    std::memcpy(buf, state->firHistory, kTaps * sizeof(int16_t));

    while (inLength > 0) {
        const int32_t n = inLength < state->batchSize ? inLength : state->batchSize;
        int32_t frontLength = n;
        if (state->doubledInput) {
            state->upsample2(state->iirState, &buf[kTaps], in, n);
            frontLength = 2 * n;
        } else {
            SBL_resampler_private_ARMA4(state->iirState, &buf[kTaps], in, state->coefficients, n);
        }

        const int32_t end = frontLength << 16;
        for (int32_t p = 0; p < end && outLength > 0; p += state->inverseRatioQ16) {
            const int32_t index = p >> 16;
            const int32_t phase = SBL_SMULWB(p & 0xFFFF, kPhases);
            *out++ = fracOutput(&buf[index], phase);
            --outLength;
        }
        in += n;
        inLength -= n;
        std::memmove(buf, &buf[frontLength], kTaps * sizeof(int16_t));
    }
    std::memcpy(state->firHistory, buf, kTaps * sizeof(int16_t));
}
