// The all-pass based 2:1 converters.
#include "codecs/sable/resampler_allpass.h"
#include "codecs/sable/resampler_private.h"
#include "codecs/sable/resampler_tables.h"

namespace {

// The notch after the HQ up-sampler: y = x + b1 x1 + x2 + A1 y1 + A2 y2,
// transposed direct form II on Q10 values, then the gain.
int32_t notch(int32_t* s, int32_t x) {
    const int16_t* c = SBL_resampler_up2_hq_notch;
    const int32_t y = s[0] + x;
    s[0] = s[1] + SBL_SMULWB(x << 2, c[0]) + SBL_SMULWB(y << 2, c[1]);
    s[1] = x + SBL_SMULWB(y << 2, c[2]);
    return SBL_SMULWB(y << 2, c[3]);
}

}  // namespace

void SBL_resampler_down2(int32_t* state, int16_t* out, const int16_t* in, int32_t inLength) {
    for (int32_t k = 0; k < inLength / 2; ++k) {
        // The earlier sample of each pair takes the delayed branch.
        int32_t sum = SBL_allpass_large(&state[0], in[2 * k] << 10, SBL_resampler_down2_1[0]);
        sum += SBL_allpass_small(&state[1], in[2 * k + 1] << 10, SBL_resampler_down2_0[0]);
        out[k] = SBL_SAT16(SBL_RSHIFT_ROUND(sum, 11));
    }
}

void SBL_resampler_private_down4(int32_t* state, int16_t* out, const int16_t* in,
                                 int32_t inLength) {
    for (int32_t k = 0; k < inLength / 4; ++k) {
        const int32_t early = (in[4 * k] + in[4 * k + 1]) << 9;
        const int32_t late = (in[4 * k + 2] + in[4 * k + 3]) << 9;
        int32_t sum = SBL_allpass_large(&state[0], early, SBL_resampler_down2_1[0]);
        sum += SBL_allpass_small(&state[1], late, SBL_resampler_down2_0[0]);
        out[k] = SBL_SAT16(SBL_RSHIFT_ROUND(sum, 11));
    }
}

void SBL_resampler_up2(int32_t* state, int16_t* out, const int16_t* in, int32_t length) {
    for (int32_t k = 0; k < length; ++k) {
        const int32_t x = in[k] << 10;
        out[2 * k] = SBL_SAT16(
            SBL_RSHIFT_ROUND(SBL_allpass_small(&state[0], x, SBL_resampler_up2_lq_0[0]), 10));
        out[2 * k + 1] = SBL_SAT16(
            SBL_RSHIFT_ROUND(SBL_allpass_large(&state[1], x, SBL_resampler_up2_lq_1[0]), 10));
    }
}

void SBL_resampler_private_up4(int32_t* state, int16_t* out, const int16_t* in, int32_t length) {
    for (int32_t k = 0; k < length; ++k) {
        const int32_t x = in[k] << 10;
        const int16_t even = SBL_SAT16(
            SBL_RSHIFT_ROUND(SBL_allpass_small(&state[0], x, SBL_resampler_up2_lq_0[0]), 10));
        const int16_t odd = SBL_SAT16(
            SBL_RSHIFT_ROUND(SBL_allpass_large(&state[1], x, SBL_resampler_up2_lq_1[0]), 10));
        out[4 * k] = even;
        out[4 * k + 1] = even;
        out[4 * k + 2] = odd;
        out[4 * k + 3] = odd;
    }
}

void SBL_resampler_private_up2_HQ(int32_t* state, int16_t* out, const int16_t* in, int32_t length) {
    for (int32_t k = 0; k < length; ++k) {
        const int32_t x = in[k] << 10;
        int32_t even = SBL_allpass_small(&state[0], x, SBL_resampler_up2_hq_0[0]);
        even = SBL_allpass_large(&state[1], even, SBL_resampler_up2_hq_0[1]);
        out[2 * k] = SBL_SAT16(SBL_RSHIFT_ROUND(notch(&state[4], even), 10));

        int32_t odd = SBL_allpass_small(&state[2], x, SBL_resampler_up2_hq_1[0]);
        odd = SBL_allpass_large(&state[3], odd, SBL_resampler_up2_hq_1[1]);
        out[2 * k + 1] = SBL_SAT16(SBL_RSHIFT_ROUND(notch(&state[4], odd), 10));
    }
}

void SBL_resampler_private_up2_HQ_wrapper(SBL_resampler_state* state, int16_t* out,
                                          const int16_t* in, int32_t inLength, int32_t outLength) {
    // Whole output pairs go straight to the caller; an output count cut short
    // by rounding takes the rest through a scratch pair, so nothing is
    // written past it while the filter still sees every input.
    const int32_t direct = inLength < outLength / 2 ? inLength : outLength / 2;
    SBL_resampler_private_up2_HQ(state->iirState, out, in, direct);
    for (int32_t k = direct; k < inLength; ++k) {
        int16_t pair[2];
        SBL_resampler_private_up2_HQ(state->iirState, pair, &in[k], 1);
        for (int32_t j = 0; j < 2; ++j) {
            if (2 * k + j < outLength) out[2 * k + j] = pair[j];
        }
    }
}
