#include "codecs/sable/resampler.h"

#include <cstring>
#include <numeric>

#include "codecs/sable/resampler_private.h"
#include "codecs/sable/resampler_tables.h"
#include "codecs/sable/sable_fixed_point.h"

namespace {

constexpr int32_t kOuterBufferSize = 480;
constexpr int32_t kBatchesPerSecond = 100;  // 10 ms batches
// Rates above it are halved (above twice it, quartered) around the inner converter.
constexpr int32_t kMaxInnerRateHz = 48000;

bool rateInRange(int32_t rateHz) {
    return rateHz >= SBL_RESAMPLER_MIN_RATE_HZ && rateHz <= SBL_RESAMPLER_MAX_RATE_HZ;
}

// Input samples per inner batch: 10 ms when that is a whole number of
// conversion cycles, else as many whole cycles as fit in 480 samples (480
// when one cycle is longer). Output positions restart at each batch, so
// whole cycles keep them exact.
int32_t batchSizeFor(int32_t inputRateHz, int32_t outputRateHz) {
    const int32_t cycle = inputRateHz / std::gcd(inputRateHz, outputRateHz);
    if (inputRateHz % kBatchesPerSecond == 0 && (inputRateHz / kBatchesPerSecond) % cycle == 0)
        return inputRateHz / kBatchesPerSecond;
    if (cycle > SBL_RESAMPLER_MAX_BATCH_SIZE_IN) return SBL_RESAMPLER_MAX_BATCH_SIZE_IN;
    return cycle * (SBL_RESAMPLER_MAX_BATCH_SIZE_IN / cycle);
}

// The 441-based ratios with a low-pass of their own ahead of the interpolator.
const int16_t* arma4TableFor(int32_t inputRateHz, int32_t outputRateHz) {
    struct Entry {
        int32_t out;
        const int16_t* table;
    };
    static constexpr Entry entries[] = {
        {80, SBL_Resampler_80_441_ARMA4_COEFS},   {120, SBL_Resampler_120_441_ARMA4_COEFS},
        {160, SBL_Resampler_160_441_ARMA4_COEFS}, {240, SBL_Resampler_240_441_ARMA4_COEFS},
        {320, SBL_Resampler_320_441_ARMA4_COEFS},
    };
    for (const Entry& e : entries) {
        if (static_cast<int64_t>(outputRateHz) * 441 == static_cast<int64_t>(inputRateHz) * e.out) {
            return e.table;
        }
    }
    return nullptr;
}

void useUpsamplingFront(SBL_resampler_state* state, int32_t inputRateHz) {
    state->convert = SBL_resampler_private_IIR_FIR;
    state->upsample2 = inputRateHz <= 24000 ? SBL_resampler_private_up2_HQ : SBL_resampler_up2;
    state->doubledInput = 1;
}

void useDownFir(SBL_resampler_state* state, const int16_t* table, int32_t phases,
                bool decimateFirst) {
    state->convert = SBL_resampler_private_down_FIR;
    state->coefficients = table;
    state->firPhaseCount = phases;
    state->doubledInput = decimateFirst ? 1 : 0;
}

// Chooses the inner converter for inner rates in and out; returns the shifts
// u (2:1 up-sampling front) and d (2:1 decimation first) of the inverse ratio.
void chooseConverter(SBL_resampler_state* state, int32_t in, int32_t out, int32_t* u, int32_t* d) {
    *u = 0;
    *d = 0;
    if (out == in) {
        state->convert = SBL_resampler_private_copy;
    } else if (out == 2 * in) {
        state->convert = SBL_resampler_private_up2_HQ_wrapper;
    } else if (out > in) {
        useUpsamplingFront(state, in);
        *u = 1;
    } else if (4 * out == 3 * in) {
        useDownFir(state, SBL_Resampler_3_4_COEFS, 3, false);
    } else if (3 * out == 2 * in) {
        useDownFir(state, SBL_Resampler_2_3_COEFS, 2, false);
    } else if (2 * out == in) {
        useDownFir(state, SBL_Resampler_1_2_COEFS, 1, false);
    } else if (8 * out == 3 * in) {
        useDownFir(state, SBL_Resampler_3_8_COEFS, 3, false);
    } else if (3 * out == in) {
        useDownFir(state, SBL_Resampler_1_3_COEFS, 1, false);
    } else if (4 * out == in) {
        useDownFir(state, SBL_Resampler_1_2_COEFS, 1, true);
        *d = 1;
    } else if (6 * out == in) {
        useDownFir(state, SBL_Resampler_1_3_COEFS, 1, true);
        *d = 1;
    } else if (const int16_t* arma = arma4TableFor(in, out)) {
        state->convert = SBL_resampler_private_IIR_FIR;
        state->coefficients = arma;
    } else {
        useUpsamplingFront(state, in);
        *u = 1;
    }
}

}  // namespace

void SBL_resampler_private_copy(SBL_resampler_state*, int16_t* out, const int16_t* in,
                                int32_t inLength, int32_t outLength) {
    const int32_t n = inLength < outLength ? inLength : outLength;
    if (n > 0) std::memmove(out, in, static_cast<size_t>(n) * sizeof(int16_t));
}

int32_t SBL_resampler_init(SBL_resampler_state* state, int32_t inputRateHz, int32_t outputRateHz) {
    std::memset(state, 0, sizeof(*state));
    if (!rateInRange(inputRateHz) || !rateInRange(outputRateHz)) return -1;

    // Outer stages bring rates above 48 kHz into the inner converters' range;
    // equal rates need none and are copied unchanged.
    const bool sameRate = inputRateHz == outputRateHz;
    if (!sameRate && inputRateHz > 2 * kMaxInnerRateHz) {
        state->preDecimatorCount = 2;
        state->preDecimate = SBL_resampler_private_down4;
    } else if (!sameRate && inputRateHz > kMaxInnerRateHz) {
        state->preDecimatorCount = 1;
        state->preDecimate = SBL_resampler_down2;
    }
    if (!sameRate && outputRateHz > 2 * kMaxInnerRateHz) {
        state->postInterpolatorCount = 2;
        state->postInterpolate = SBL_resampler_private_up4;
    } else if (!sameRate && outputRateHz > kMaxInnerRateHz) {
        state->postInterpolatorCount = 1;
        state->postInterpolate = SBL_resampler_up2;
    }
    if (state->preDecimatorCount + state->postInterpolatorCount > 0) {
        int32_t ratio = ((outputRateHz << 13) / inputRateHz) << 3;
        while (SBL_SMULWW(inputRateHz, ratio) < outputRateHz) ratio++;
        state->ratioQ16 = ratio;
        state->outerBatchSize = inputRateHz / kBatchesPerSecond;
    }
    const int32_t in = inputRateHz >> state->preDecimatorCount;
    const int32_t out = outputRateHz >> state->postInterpolatorCount;

    state->batchSize = batchSizeFor(in, out);
    int32_t u = 0;
    int32_t d = 0;
    chooseConverter(state, in, out, &u, &d);

    int32_t inverse = ((in << (14 + u - d)) / out) << 2;
    while (SBL_SMULWW(inverse, out << d) < (in << u)) inverse++;
    state->inverseRatioQ16 = inverse;

    state->inputRateHz = inputRateHz;
    state->outputRateHz = outputRateHz;
    state->initMark = SBL_RESAMPLER_INIT_MARK;
    return 0;
}

int32_t SBL_resampler(SBL_resampler_state* state, int16_t* out, const int16_t* in,
                      int32_t inLength) {
    if (state->initMark != SBL_RESAMPLER_INIT_MARK) return -1;
    if (inLength <= 0) return 0;
    // The caller sizes the output for this many samples; no converter writes more.
    const auto total = static_cast<int32_t>(static_cast<int64_t>(inLength) * state->outputRateHz /
                                            state->inputRateHz);
    if (state->preDecimatorCount + state->postInterpolatorCount == 0) {
        state->convert(state, out, in, inLength, total);
        return 0;
    }

    int16_t decimated[kOuterBufferSize];
    int16_t inner[kOuterBufferSize];
    int32_t written = 0;
    while (inLength > 0) {
        const int32_t n = inLength < state->outerBatchSize ? inLength : state->outerBatchSize;
        int32_t outCount = SBL_SMULWB(state->ratioQ16, n);
        if (outCount > total - written) outCount = total - written;

        const int16_t* innerIn = in;
        if (state->preDecimatorCount > 0) {
            state->preDecimate(state->preDecimatorState, decimated, in, n);
            innerIn = decimated;
        }
        const int32_t innerInLength = n >> state->preDecimatorCount;
        if (state->postInterpolatorCount > 0) {
            const int32_t innerOut = outCount >> state->postInterpolatorCount;
            state->convert(state, inner, innerIn, innerInLength, innerOut);
            state->postInterpolate(state->postInterpolatorState, &out[written], inner, innerOut);
            written += innerOut << state->postInterpolatorCount;
        } else {
            state->convert(state, &out[written], innerIn, innerInLength, outCount);
            written += outCount;
        }
        in += n;
        inLength -= n;
    }
    // Rounding in the outer stages can leave the last few samples of an odd
    // rate pair unwritten: repeat the last one rather than leave garbage.
    for (int32_t k = written; k < total; ++k) out[k] = written > 0 ? out[written - 1] : 0;
    return 0;
}
