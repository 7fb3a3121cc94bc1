// The SABLE resampler's cost in 20 ms frames, as times real time on one
// core ("x_real_time": seconds of audio converted per second), for the rate
// pairs the codec meets: the decoder's output conversions, the encoder's
// input conversions and the pitch analysis's fixed decimators.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "codecs/sable/resampler.h"

namespace {

std::vector<int16_t> testSignal(int rateHz) {
    // One second of a chord of three tones with a little noise-like wobble.
    std::vector<int16_t> x(static_cast<size_t>(rateHz));
    for (size_t n = 0; n < x.size(); ++n) {
        const double t = static_cast<double>(n) / rateHz;
        const double v =
            6000 * std::sin(2 * std::numbers::pi * 220 * t) +
            4000 * std::sin(2 * std::numbers::pi * 1330 * t + 0.3) +
            2000 * std::sin(2 * std::numbers::pi * 2900 * t * (1 + 0.01 * std::sin(9 * t)));
        x[n] = static_cast<int16_t>(v);
    }
    return x;
}

void convert(benchmark::State& state) {
    const auto in = static_cast<int>(state.range(0));
    const auto out = static_cast<int>(state.range(1));
    const auto x = testSignal(in);
    const int frame = in / 50;
    std::vector<int16_t> y(static_cast<size_t>(out) / 50 + 1);
    SBL_resampler_state rs;
    SBL_resampler_init(&rs, in, out);
    for (auto _ : state) {
        for (size_t pos = 0; pos + static_cast<size_t>(frame) <= x.size();
             pos += static_cast<size_t>(frame)) {
            SBL_resampler(&rs, y.data(), &x[pos], frame);
        }
        benchmark::DoNotOptimize(y.data());
    }
    state.counters["x_real_time"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(convert)
    ->ArgNames({"in", "out"})
    ->Args({8000, 16000})
    ->Args({8000, 48000})
    ->Args({16000, 8000})
    ->Args({12000, 8000})
    ->Args({24000, 8000})
    ->Args({48000, 16000})
    ->Args({44100, 16000})
    ->Args({16000, 44100})
    ->Args({8000, 11025});

template <void (*Decimate)(int32_t*, int16_t*, const int16_t*, int32_t)>
void fixedDecimator(benchmark::State& state) {
    const auto in = static_cast<int>(state.range(0));
    const auto x = testSignal(in);
    const int frame = in / 50;
    std::vector<int16_t> y(static_cast<size_t>(frame));
    for (auto _ : state) {
        int32_t filterState[8] = {};
        for (size_t pos = 0; pos + static_cast<size_t>(frame) <= x.size();
             pos += static_cast<size_t>(frame)) {
            Decimate(filterState, y.data(), &x[pos], frame);
        }
        benchmark::DoNotOptimize(y.data());
    }
    state.counters["x_real_time"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(fixedDecimator<SBL_resampler_down2>)->Name("down2")->Arg(16000);
BENCHMARK(fixedDecimator<SBL_resampler_down2_3>)->Name("down2_3")->Arg(12000);
BENCHMARK(fixedDecimator<SBL_resampler_down3>)->Name("down3")->Arg(24000);

}  // namespace

BENCHMARK_MAIN();
