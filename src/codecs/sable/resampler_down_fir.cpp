// Down-sampling by an AR2 pre-filter and a short polyphase FIR: the 3:4,
// 2:3, 1:2, 3:8 and 1:3 ratios (1:4 and 1:6 with a 2:1 all-pass decimation
// first), and the fixed 3:2 and 3:1 decimators of the pitch analysis.
#include <cstring>

#include "codecs/sable/resampler_private.h"
#include "codecs/sable/resampler_tables.h"
#include "codecs/sable/sable_fixed_point.h"

namespace {

constexpr int32_t kOrder = SBL_RESAMPLER_DOWN_ORDER_FS;  // 12 taps, 12 samples of history
constexpr int32_t kHalfOrder = kOrder / 2;
constexpr int32_t kMaxBatch = SBL_RESAMPLER_MAX_BATCH_SIZE_IN;

// One output of the 12-tap FIR whose newest sample is newest[0]: the first
// six taps from this phase, the last six from the mirrored phase.
int16_t firOutput(const int32_t* newest, const int16_t* phase, const int16_t* mirrored) {
    int32_t acc = 0;
    for (int32_t j = 0; j < kHalfOrder; ++j) acc = SBL_SMLAWB(acc, newest[-j], phase[j]);
    for (int32_t j = kHalfOrder; j < kOrder; ++j) {
        acc = SBL_SMLAWB(acc, newest[-j], mirrored[kOrder - 1 - j]);
    }
    return SBL_SAT16(SBL_RSHIFT_ROUND(acc, 6));
}

// The pitch analysis's fixed decimators: the AR2 pre-filter (state words 0
// and 1), then for each group of 3 filtered inputs the outputs emitGroup
// writes (it gets the group's first sample, with Taps samples of history
// before it kept in the state words after the AR2's).
template <int32_t Taps, typename EmitGroup>
void decimateByThrees(int32_t* state, const int16_t* table, int16_t* out, const int16_t* in,
                      int32_t inLength, EmitGroup emitGroup) {
    int32_t buf[Taps + kMaxBatch];
    std::memcpy(buf, &state[2], Taps * sizeof(int32_t));
    while (inLength > 0) {
        const int32_t n = inLength < kMaxBatch ? inLength : kMaxBatch;
        SBL_resampler_private_AR2(state, &buf[Taps], in, table, n);
        for (int32_t g = 0; g + 3 <= n; g += 3) out = emitGroup(&buf[Taps + g], out);
        in += n;
        inLength -= n;
        std::memmove(buf, &buf[n], Taps * sizeof(int32_t));
    }
    std::memcpy(&state[2], buf, Taps * sizeof(int32_t));
}

}  // namespace

void SBL_resampler_private_AR2(int32_t* state, int32_t* outQ8, const int16_t* in,
                               const int16_t* coefsQ14, int32_t length) {
    for (int32_t k = 0; k < length; ++k) {
        const int32_t y = state[0] + (in[k] << 8);
        outQ8[k] = y;
        // y << 2 turns the Q14 products into Q8 values through SMULWB's >> 16.
        state[0] = SBL_SMLAWB(state[1], y << 2, coefsQ14[0]);
        state[1] = SBL_SMULWB(y << 2, coefsQ14[1]);
    }
}

void SBL_resampler_private_down_FIR(SBL_resampler_state* state, int16_t* out, const int16_t* in,
                                    int32_t inLength, int32_t outLength) {
    int32_t buf[kOrder + kMaxBatch];
    int16_t decimated[kMaxBatch / 2];
    std::memcpy(buf, state->firHistory, kOrder * sizeof(int32_t));
    const int16_t* table = state->coefficients;
    const int32_t phases = state->firPhaseCount;

    while (inLength > 0) {
        const int32_t n = inLength < state->batchSize ? inLength : state->batchSize;
        int32_t firLength = n;
        const int16_t* firInput = in;
        if (state->doubledInput) {
            SBL_resampler_down2(state->decimatorState, decimated, in, n);
            firLength = n >> 1;
            firInput = decimated;
        }
        SBL_resampler_private_AR2(state->iirState, &buf[kOrder], firInput, table, firLength);

        // Output positions in input samples (Q16) from the batch start; the
        // fraction picks the FIR phase. Input left after the last output the
        // caller sized for still runs through the filters above.
        const int32_t end = firLength << 16;
        for (int32_t p = 0; p < end && outLength > 0; p += state->inverseRatioQ16) {
            const int32_t index = p >> 16;
            const int32_t phase = SBL_SMULWB(p & 0xFFFF, phases);
            const int16_t* taps = &table[2 + phase * kHalfOrder];
            const int16_t* mirrored = &table[2 + (phases - 1 - phase) * kHalfOrder];
            *out++ = firOutput(&buf[kOrder + index], taps, mirrored);
            --outLength;
        }
        in += n;
        inLength -= n;
        std::memmove(buf, &buf[firLength], kOrder * sizeof(int32_t));
    }
    std::memcpy(state->firHistory, buf, kOrder * sizeof(int32_t));
}

void SBL_resampler_down2_3(int32_t* state, int16_t* out, const int16_t* in, int32_t inLength) {
    constexpr int32_t kTaps = 4;
    const int16_t* c = &SBL_Resampler_2_3_COEFS_LQ[2];
    // Per 3 inputs: one output on the first sample's instant (even taps of
    // the 8-tap prototype) and one half-way between the second and third
    // (odd taps: the even ones reversed).
    decimateByThrees<kTaps>(state, SBL_Resampler_2_3_COEFS_LQ, out, in, inLength,
                            [c](const int32_t* first, int16_t* o) {
                                int32_t acc = 0;
                                for (int32_t j = 0; j < kTaps; ++j) {
                                    acc = SBL_SMLAWB(acc, first[-j], c[j]);
                                }
                                *o++ = SBL_SAT16(SBL_RSHIFT_ROUND(acc, 6));
                                acc = 0;
                                for (int32_t j = 0; j < kTaps; ++j) {
                                    acc = SBL_SMLAWB(acc, first[1 - j], c[kTaps - 1 - j]);
                                }
                                *o++ = SBL_SAT16(SBL_RSHIFT_ROUND(acc, 6));
                                return o;
                            });
}

void SBL_resampler_down3(int32_t* state, int16_t* out, const int16_t* in, int32_t inLength) {
    constexpr int32_t kTaps = 6;
    const int16_t* c = &SBL_Resampler_1_3_COEFS_LQ[2];
    // One output per 3 inputs, on the newest of them; symmetric taps.
    decimateByThrees<kTaps>(state, SBL_Resampler_1_3_COEFS_LQ, out, in, inLength,
                            [c](const int32_t* first, int16_t* o) {
                                const int32_t* newest = first + 2;
                                int32_t acc = 0;
                                for (int32_t j = 0; j < kTaps / 2; ++j) {
                                    acc = SBL_SMLAWB(acc, newest[-j] + newest[-(kTaps - 1 - j)],
                                                     c[j]);
                                }
                                *o++ = SBL_SAT16(SBL_RSHIFT_ROUND(acc, 6));
                                return o;
                            });
}
