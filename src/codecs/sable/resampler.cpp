// Interim converter (linear interpolation) until the filtered structures land.
#include "codecs/sable/resampler.h"

#include <cstring>

namespace {

void linear(SBL_resampler_state* state, int16_t* out, const int16_t* in, int32_t inLength,
            int32_t outLength) {
    for (int32_t k = 0; k < outLength; ++k) {
        const int64_t pos = static_cast<int64_t>(k) * state->inverseRatioQ16;
        const auto i = static_cast<int32_t>(pos >> 16);
        const auto f = static_cast<int32_t>(pos & 0xFFFF);
        const int32_t a = in[i];
        const int32_t b = i + 1 < inLength ? in[i + 1] : a;
        out[k] = static_cast<int16_t>(a + (((b - a) * f) >> 16));
    }
}

}  // namespace

int32_t SBL_resampler_init(SBL_resampler_state* state, int32_t inputRateHz, int32_t outputRateHz) {
    std::memset(state, 0, sizeof(*state));
    if (inputRateHz < SBL_RESAMPLER_MIN_RATE_HZ || inputRateHz > SBL_RESAMPLER_MAX_RATE_HZ ||
        outputRateHz < SBL_RESAMPLER_MIN_RATE_HZ || outputRateHz > SBL_RESAMPLER_MAX_RATE_HZ) {
        return -1;
    }
    state->inputRateHz = inputRateHz;
    state->outputRateHz = outputRateHz;
    state->inverseRatioQ16 =
        static_cast<int32_t>((static_cast<int64_t>(inputRateHz) << 16) / outputRateHz);
    state->convert = linear;
    state->initMark = SBL_RESAMPLER_INIT_MARK;
    return 0;
}

int32_t SBL_resampler(SBL_resampler_state* state, int16_t* out, const int16_t* in,
                      int32_t inLength) {
    if (state->initMark != SBL_RESAMPLER_INIT_MARK) return -1;
    const auto outLength = static_cast<int32_t>(static_cast<int64_t>(inLength) *
                                                state->outputRateHz / state->inputRateHz);
    state->convert(state, out, in, inLength, outLength);
    return 0;
}

void SBL_resampler_down2(int32_t*, int16_t* out, const int16_t* in, int32_t inLength) {
    for (int32_t k = 0; k < inLength / 2; ++k) out[k] = static_cast<int16_t>((in[2 * k] + in[2 * k + 1]) >> 1);
}

void SBL_resampler_down2_3(int32_t*, int16_t* out, const int16_t* in, int32_t inLength) {
    for (int32_t k = 0; k < inLength / 3; ++k) {
        out[2 * k] = in[3 * k];
        out[2 * k + 1] = static_cast<int16_t>((in[3 * k + 1] + in[3 * k + 2]) >> 1);
    }
}

void SBL_resampler_down3(int32_t*, int16_t* out, const int16_t* in, int32_t inLength) {
    for (int32_t k = 0; k < inLength / 3; ++k) out[k] = in[3 * k + 1];
}

void SBL_resampler_up2(int32_t*, int16_t* out, const int16_t* in, int32_t length) {
    for (int32_t k = 0; k < length; ++k) out[2 * k] = out[2 * k + 1] = in[k];
}
