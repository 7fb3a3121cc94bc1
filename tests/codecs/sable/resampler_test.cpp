/*
 * Tests the Sable sample-rate converter: which rates and states it accepts, an exact copy at equal
 * rates, the batch size and outer stages it picks, output that does not depend on how input is
 * split into calls, no writes past the sized output, the three fixed decimators, and the gain,
 * SINAD, stop-band level and delay of every rate pair against a table of measured figures. Tones
 * come from sable_test's sine and are measured by fitTone, whose amplitude, phase, rms and
 * residualRms fields the checks use. The resample() helper feeds whole conversion cycles per call
 * and guards each output block with a sentinel tail.
 */
#include "codecs/sable/resampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "codecs/sable/tone_analysis.h"

namespace {

using sable_test::db;
using sable_test::fitTone;
using sable_test::sine;

// Input per call: whole conversion cycles, about 10 ms, as the codec feeds it.
int chunkFor(int in, int out) {
    // The cycle is the input length after which the input and output sample grids line up again;
    // e.g. 44100 to 16000 gives gcd 100, a cycle of 441 and a chunk of 441, while 16000 to 11025
    // gives a 640-sample cycle, longer than 10 ms, so max() keeps one whole cycle.
    const int cycle = in / std::gcd(in, out);
    return cycle * std::max(1, (in / 100) / cycle);
}

// Input left over after the last whole chunk is dropped, so the output covers whole chunks only.
std::vector<int16_t> resample(const std::vector<int16_t>& x, int in, int out) {
    SBL_resampler_state state;
    EXPECT_EQ(SBL_resampler_init(&state, in, out), 0);
    const int chunk = chunkFor(in, out);
    std::vector<int16_t> y;
    for (size_t pos = 0; pos + static_cast<size_t>(chunk) <= x.size();
         pos += static_cast<size_t>(chunk)) {
        // Exact, because a chunk is whole cycles: 441 samples at 44100 to 16000 gives 160.
        const auto n = static_cast<size_t>(static_cast<int64_t>(chunk) * out / in);
        const size_t start = y.size();
        // Eight extra samples filled with a sentinel must still hold it after the call, showing
        // that nothing was written beyond n.
        y.resize(start + n + 8, 0x5A5A);
        EXPECT_EQ(SBL_resampler(&state, &y[start], &x[pos], chunk), 0);
        for (size_t k = start + n; k < y.size(); ++k)
            EXPECT_EQ(y[k], 0x5A5A) << "written past the output";
        y.resize(start + n);
    }
    return y;
}

// Filled by measure(); stopDb stays 0 for pairs that get no stop-band tone.
struct Response {
    double maxDeviationDb = 0;  // pass-band gain furthest from 0 dB
    double minSinadDb = 1e9;    // tone against everything else (images, aliases, noise)
    double stopDb = 0;          // output for a tone the converter must remove (down only)
    double delayMs = 0;         // phase delay at 250 Hz
};

Response measure(int in, int out) {
    Response r;
    // Tones are placed relative to the lower of the two Nyquist frequencies; e.g. at 48000 to 8000
    // the four tones are 200, 1200, 2200 and 2800 Hz.
    const double nyquist = std::min(in, out) / 2.0;
    const size_t count = static_cast<size_t>(in) * 6 / 10;  // 0.6 s
    // Skips the first 0.1 s of output so the filters have settled, and the last 64 output samples.
    const size_t from = static_cast<size_t>(out) / 10;
    const size_t to = static_cast<size_t>(static_cast<int64_t>(count) * out / in) - 64;
    for (double fraction : {0.05, 0.3, 0.55, 0.7}) {
        const double f = fraction * nyquist;
        // Two tones near full scale: an overflow inside a filter shows as noise.
        const double amplitude = (fraction == 0.3 || fraction == 0.7) ? 30000 : 16000;
        const auto y = resample(sine(f, in, amplitude, count), in, out);
        const auto fit = fitTone(y, f, out, from, to);
        r.maxDeviationDb = std::max(r.maxDeviationDb, std::abs(db(fit.amplitude / amplitude)));
        // The fitted tone's RMS (amplitude over √2) against the RMS of everything else in the
        // output.
        r.minSinadDb = std::min(r.minSinadDb, db(fit.amplitude / std::sqrt(2) / fit.residualRms));
    }
    {
        const double f = 250;
        const auto y = resample(sine(f, in, 16000, count), in, out);
        const auto fit = fitTone(y, f, out, from, to);
        // Phase delay is minus the phase over 2πf; the loops wrap it into half a period either
        // side of zero, ±2 ms at 250 Hz.
        double delay = -fit.phase / (2 * std::numbers::pi * f);
        const double period = 1 / f;
        while (delay < -period / 2) delay += period;
        while (delay >= period / 2) delay -= period;
        r.delayMs = delay * 1000;
    }
    // Only ratios that shrink the rate enough get a stop-band tone: 24000 to 16000 does (20800 <
    // 22800), 16000 to 12000 does not (15600 > 15200).
    if (1.3 * out < 0.95 * in) {
        // Half-way between 1.3 × the output's Nyquist frequency and the input's.
        const double f = (1.3 * out / 2.0 + in / 2.0) / 2;
        const double amplitude = 16000;
        const auto y = resample(sine(f, in, amplitude, count), in, out);
        const auto fit = fitTone(y, 1000, out, from, to);  // only its RMS is used
        // The output's whole RMS relative to the input tone's RMS.
        r.stopDb = db(fit.rms / (amplitude / std::sqrt(2)));
    }
    return r;
}

struct RatePair {
    int in;
    int out;
};

// Every pair of the seven common rates, 49 including equal ones, plus ten extreme or uneven pairs:
// 59 in all, the count kExpected must match.
std::vector<RatePair> ratePairs() {
    const int rates[] = {8000, 12000, 16000, 24000, 32000, 44100, 48000};
    std::vector<RatePair> pairs;
    for (int in : rates)
        for (int out : rates) pairs.push_back({in, out});
    for (RatePair p : {RatePair{96000, 48000}, RatePair{96000, 16000}, RatePair{192000, 8000},
                       RatePair{8000, 96000}, RatePair{16000, 192000}, RatePair{11025, 8000},
                       RatePair{8000, 11025}, RatePair{22050, 16000}, RatePair{44100, 11025},
                       RatePair{16000, 22050}})
        pairs.push_back(p);
    return pairs;
}

TEST(SableResampler, RefusesRatesOutsideItsRange) {
    struct Case {
        int in, out, result;
    };
    // Rates just outside 8000 to 192000 and a zero rate are refused; the two extremes, 8000 to
    // 192000 and back, are accepted.
    for (const Case c : {Case{7999, 8000, -1}, Case{8000, 7999, -1}, Case{192001, 48000, -1},
                         Case{48000, 192001, -1}, Case{0, 8000, -1}, Case{8000, 192000, 0},
                         Case{192000, 8000, 0}}) {
        SBL_resampler_state state;
        // Filled with a pattern first, so the zero check below shows that a refused init clears
        // the whole state.
        std::memset(&state, 0x77, sizeof(state));
        EXPECT_EQ(SBL_resampler_init(&state, c.in, c.out), c.result) << c.in << " -> " << c.out;
        if (c.result != 0) {
            const auto* bytes = reinterpret_cast<const unsigned char*>(&state);
            EXPECT_TRUE(std::all_of(bytes, bytes + sizeof(state), [](unsigned char b) {
                return b == 0;
            })) << "a refused state is cleared";
            std::vector<int16_t> in(160, 100), out(160, 7);
            // Conversion with a refused state fails and leaves the output buffer as it was.
            EXPECT_EQ(SBL_resampler(&state, out.data(), in.data(), 160), -1);
            EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t v) { return v == 7; }));
        }
    }
}

// A state never initialised is refused, and clearing initMark alone after a good init is enough to
// refuse it again.
TEST(SableResampler, UninitialisedOrOverwrittenStateIsRefused) {
    SBL_resampler_state state;
    std::memset(&state, 0, sizeof(state));
    std::vector<int16_t> in(160, 100), out(320, 7);
    EXPECT_EQ(SBL_resampler(&state, out.data(), in.data(), 160), -1);
    ASSERT_EQ(SBL_resampler_init(&state, 8000, 16000), 0);
    state.initMark = 0;
    EXPECT_EQ(SBL_resampler(&state, out.data(), in.data(), 160), -1);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t v) { return v == 7; }));
}

// Equal rates must give the input back unchanged, at 192000 as well as 8000.
TEST(SableResampler, EqualRatesCopy) {
    for (int rate : {8000, 44100, 96000, 192000}) {
        const auto x = sine(440, rate, 20000, static_cast<size_t>(rate / 10));
        SBL_resampler_state state;
        ASSERT_EQ(SBL_resampler_init(&state, rate, rate), 0);
        std::vector<int16_t> y(x.size());
        ASSERT_EQ(SBL_resampler(&state, y.data(), x.data(), static_cast<int32_t>(x.size())), 0);
        EXPECT_EQ(y, x) << rate;
    }
}

// Pins the batch size and the number of pre-decimator and post-interpolator stages; in these cases
// 96001 in or out takes two outer stages, while 96000 in and 96000 out take one.
TEST(SableResampler, BatchesAndOuterStagesFollowTheRates) {
    struct Case {
        int in, out, batch, pre, post;
    };
    for (const Case c :
         {Case{44100, 16000, 441, 0, 0},  // 10 ms is one whole cycle of 441
          Case{16000, 8000, 160, 0, 0},
          Case{44100, 11025, 480, 0, 0},  // 10 ms is not whole 4-sample cycles
          Case{11025, 8000, 441, 0, 0}, Case{16000, 11025, 480, 0, 0},  // cycle of 640 samples
          Case{96001, 8000, 240, 2, 0}, Case{96000, 8000, 480, 1, 0}, Case{48000, 96000, 480, 0, 1},
          Case{8000, 96001, 80, 0, 2}}) {
        SBL_resampler_state state;
        ASSERT_EQ(SBL_resampler_init(&state, c.in, c.out), 0);
        EXPECT_EQ(state.batchSize, c.batch) << c.in << " -> " << c.out;
        EXPECT_EQ(state.preDecimatorCount, c.pre) << c.in << " -> " << c.out;
        EXPECT_EQ(state.postInterpolatorCount, c.post) << c.in << " -> " << c.out;
    }
}

// Runs of 1, 2 and 4 chunks per call over eight chunks of input must all match the one-chunk run
// sample for sample.
TEST(SableResampler, ChunkingDoesNotChangeTheOutput) {
    // 10 ms, 20 ms and 40 ms calls carry the same history through the state.
    for (RatePair p : ratePairs()) {
        SCOPED_TRACE(std::to_string(p.in) + " -> " + std::to_string(p.out));
        const int chunk = chunkFor(p.in, p.out);
        const auto x = sine(700, p.in, 12000, static_cast<size_t>(chunk) * 8);
        std::vector<int16_t> reference;
        for (int multiple : {1, 2, 4}) {
            SBL_resampler_state state;
            ASSERT_EQ(SBL_resampler_init(&state, p.in, p.out), 0);
            const int n = chunk * multiple;
            const auto outPerCall = static_cast<size_t>(static_cast<int64_t>(n) * p.out / p.in);
            std::vector<int16_t> y;
            for (size_t pos = 0; pos < x.size(); pos += static_cast<size_t>(n)) {
                std::vector<int16_t> part(outPerCall);
                ASSERT_EQ(SBL_resampler(&state, part.data(), &x[pos], n), 0);
                y.insert(y.end(), part.begin(), part.end());
            }
            if (multiple == 1) {
                reference = y;
            } else {
                EXPECT_EQ(y, reference) << multiple;
            }
        }
    }
}

TEST(SableResampler, OddRatePairsNeverWritePastTheOutput) {
    // Calls of 20 ms whose output is not a whole number of samples: the
    // converter writes exactly what the caller sized, and keeps going.
    struct Case {
        int in, out, inPerCall;
    };
    for (const Case c : {Case{16000, 11025, 320}, Case{8000, 11025, 160}, Case{24000, 44100, 480},
                         Case{12000, 22050, 240}, Case{8000, 96001, 160}, Case{96001, 8000, 1920},
                         Case{48000, 47999, 960}}) {
        SCOPED_TRACE(std::to_string(c.in) + " -> " + std::to_string(c.out));
        SBL_resampler_state state;
        ASSERT_EQ(SBL_resampler_init(&state, c.in, c.out), 0);
        const auto x = sine(500, c.in, 10000, static_cast<size_t>(c.inPerCall));
        // Rounded down: 320 samples at 16000 to 11025 give 220.5, so 220 are expected per call.
        const auto n = static_cast<size_t>(static_cast<int64_t>(c.inPerCall) * c.out / c.in);
        for (int call = 0; call < 20; ++call) {
            // Two runs from the same state into differently filled buffers:
            // the samples up to n must agree (all written), the rest keep
            // their fill (none written past).
            std::vector<std::vector<int16_t>> outputs;
            for (int16_t fill : {int16_t{0x1234}, int16_t{-0x4321}}) {
                // Each probe runs on a copy, so both fills start from the same state and the real
                // state moves on only in the call below.
                SBL_resampler_state copy = state;
                std::vector<int16_t> y(n + 16, fill);
                ASSERT_EQ(SBL_resampler(&copy, y.data(), x.data(), c.inPerCall), 0);
                for (size_t k = n; k < y.size(); ++k) ASSERT_EQ(y[k], fill) << "call " << call;
                y.resize(n);
                outputs.push_back(y);
            }
            ASSERT_EQ(outputs[0], outputs[1]) << "call " << call;
            std::vector<int16_t> y(n);
            ASSERT_EQ(SBL_resampler(&state, y.data(), x.data(), c.inPerCall), 0);
        }
    }
}

// With 161 samples, down2 gives the same 80 outputs and the same two-word state as with 160.
TEST(SableResampler, Down2IgnoresAnOddLastSample) {
    const auto x = sine(300, 16000, 10000, 161);
    int32_t a[2] = {0, 0}, b[2] = {0, 0};
    std::vector<int16_t> ya(81, 7), yb(81, 7);
    SBL_resampler_down2(a, ya.data(), x.data(), 161);
    SBL_resampler_down2(b, yb.data(), x.data(), 160);
    EXPECT_EQ(ya, yb);
    EXPECT_EQ(ya[80], 7) << "nothing written for the odd sample";
    EXPECT_EQ(a[0], b[0]);
    EXPECT_EQ(a[1], b[1]);
}

// The fixed decimators of the pitch analysis: gain of a pass-band tone and
// what is left of a tone above the output's Nyquist frequency.
TEST(SableResampler, FixedDecimators) {
    struct Case {
        const char* name;
        int in, out;
        double passHz, stopHz;
        double maxPassDeviationDb, maxStopDb;  // measured: see the note below
    };
    // Measured when set: down2 16k ±0.00 dB / -50 dB, down2_3 12k ±0.3 / -40,
    // down3 24k ±0.4 / -38.
    for (const Case c : {Case{"down2", 16000, 8000, 1000, 6000, 0.2, -40},
                         Case{"down2_3", 12000, 8000, 1000, 5500, 0.6, -35},
                         Case{"down3", 24000, 8000, 1000, 6500, 0.7, -33}}) {
        SCOPED_TRACE(c.name);
        // Feeds 0.5 s of tone in 20 ms blocks, placing each block's output at the matching
        // position, e.g. 240 input samples at 12000 give 160 at 8000.
        auto run = [&](double f) {
            const auto x = sine(f, c.in, 16000, static_cast<size_t>(c.in / 2));
            std::vector<int16_t> y(x.size() * c.out / c.in);
            // Eight words of state, zeroed, for each of the three decimators.
            int32_t state[8] = {};
            for (size_t pos = 0; pos < x.size(); pos += static_cast<size_t>(c.in / 50)) {
                int16_t* out = &y[pos * c.out / c.in];
                const int32_t n = c.in / 50;
                if (std::string(c.name) == "down2") SBL_resampler_down2(state, out, &x[pos], n);
                if (std::string(c.name) == "down2_3") SBL_resampler_down2_3(state, out, &x[pos], n);
                if (std::string(c.name) == "down3") SBL_resampler_down3(state, out, &x[pos], n);
            }
            // Measured from a fifth of the output onwards so the decimator has settled.
            return fitTone(y, f, c.out, y.size() / 5, y.size());
        };
        const auto pass = run(c.passHz);
        EXPECT_LT(std::abs(db(pass.amplitude / 16000)), c.maxPassDeviationDb);
        // The pass tone must also stand 40 dB above everything else in the output.
        EXPECT_GT(db(pass.amplitude / std::sqrt(2) / pass.residualRms), 40);
        const auto stop = run(c.stopHz);
        // The stop tone's RMS is taken relative to the input tone's RMS.
        EXPECT_LT(db(stop.rms / (16000 / std::sqrt(2))), c.maxStopDb);
    }
}

// What a first measurement gave, with margins: pass-band deviation +0.05 dB,
// SINAD −2 dB, stop band +2 dB; delays (phase delay at 250 Hz) as measured,
// within 0.01 ms. A stop value of 0 means no stop-band tone for that pair.
// Rerun with --gtest_also_run_disabled_tests --gtest_filter=*PrintResponses
// to print the current figures in this layout.
struct Expected {
    int in, out;
    double maxDeviationDb, minSinadDb, maxStopDb, delayMs;
};
// Each entry is one rate pair with its ceiling on deviation, floor on SINAD, stop-band ceiling and
// delay.
constexpr Expected kExpected[] = {
    {8000, 8000, 0.05, 92, 0, -0.000},    {8000, 12000, 0.14, 56, 0, 0.390},
    {8000, 16000, 0.09, 64, 0, 0.140},    {8000, 24000, 0.14, 56, 0, 0.390},
    {8000, 32000, 0.14, 55, 0, 0.390},    {8000, 44100, 0.14, 48, 0, 0.390},
    {8000, 48000, 0.14, 56, 0, 0.390},    {12000, 8000, 0.19, 79, -75, 0.407},
    {12000, 12000, 0.05, 92, 0, 0.000},   {12000, 16000, 0.14, 55, 0, 0.260},
    {12000, 24000, 0.09, 64, 0, 0.093},   {12000, 32000, 0.14, 57, 0, 0.260},
    {12000, 44100, 0.14, 51, 0, 0.260},   {12000, 48000, 0.14, 55, 0, 0.260},
    {16000, 8000, 0.21, 88, -73, 0.293},  {16000, 12000, 0.18, 74, 0, 0.310},
    {16000, 16000, 0.05, 92, 0, -0.000},  {16000, 24000, 0.14, 56, 0, 0.195},
    {16000, 32000, 0.09, 64, 0, 0.070},   {16000, 44100, 0.14, 49, 0, 0.195},
    {16000, 48000, 0.14, 56, 0, 0.195},   {24000, 8000, 0.28, 89, -48, 0.202},
    {24000, 12000, 0.21, 88, -73, 0.195}, {24000, 16000, 0.19, 79, -75, 0.203},
    {24000, 24000, 0.05, 92, 0, 0.000},   {24000, 32000, 0.14, 55, 0, 0.130},
    {24000, 44100, 0.14, 50, 0, 0.130},   {24000, 48000, 0.09, 64, 0, 0.047},
    {32000, 8000, 0.21, 87, -90, 0.305},  {32000, 12000, 0.15, 52, -47, 0.161},
    {32000, 16000, 0.21, 88, -73, 0.146}, {32000, 24000, 0.18, 74, 0, 0.155},
    {32000, 32000, 0.05, 92, 0, -0.000},  {32000, 44100, 0.16, 41, 0, 0.083},
    {32000, 48000, 0.16, 42, 0, 0.083},   {44100, 8000, 0.45, 58, -39, 0.200},
    {44100, 12000, 0.45, 55, -45, 0.163}, {44100, 16000, 0.48, 52, -53, 0.144},
    {44100, 24000, 0.50, 49, -73, 0.125}, {44100, 32000, 0.51, 47, -79, 0.114},
    {44100, 44100, 0.05, 92, 0, -0.000},  {44100, 48000, 0.16, 41, 0, 0.060},
    {48000, 8000, 0.28, 89, -79, 0.210},  {48000, 12000, 0.21, 87, -90, 0.203},
    {48000, 16000, 0.28, 89, -48, 0.101}, {48000, 24000, 0.21, 88, -73, 0.097},
    {48000, 32000, 0.19, 79, -75, 0.102}, {48000, 44100, 0.16, 39, 0, 0.056},
    {48000, 48000, 0.05, 92, 0, 0.000},   {96000, 48000, 0.05, 87, -45, 0.004},
    {96000, 16000, 0.28, 89, -79, 0.105}, {192000, 8000, 0.27, 89, -50, 0.212},
    {8000, 96000, 0.14, 42, 0, 0.404},    {16000, 192000, 0.14, 18, 0, 0.211},
    {11025, 8000, 0.51, 47, -79, 0.456},  {8000, 11025, 0.14, 51, 0, 0.390},
    {22050, 16000, 0.51, 47, -79, 0.228}, {44100, 11025, 0.21, 87, -90, 0.221},
    {16000, 22050, 0.14, 51, 0, 0.195},
};

TEST(SableResampler, ResponseAndDelayOfEveryRatePair) {
    // Only the counts are compared; each entry is measured for its own in and out rates.
    ASSERT_EQ(std::size(kExpected), ratePairs().size());
    for (const Expected& e : kExpected) {
        SCOPED_TRACE(std::to_string(e.in) + " -> " + std::to_string(e.out));
        const Response r = measure(e.in, e.out);
        EXPECT_LE(r.maxDeviationDb, e.maxDeviationDb);
        EXPECT_GE(r.minSinadDb, e.minSinadDb);
        // A stop value of 0 marks a pair with no stop-band tone, so it is skipped.
        if (e.maxStopDb < 0) {
            EXPECT_LE(r.stopDb, e.maxStopDb);
        }
        EXPECT_NEAR(r.delayMs, e.delayMs, 0.01);
    }
}

TEST(SableResampler, DISABLED_PrintResponses) {
    for (RatePair p : ratePairs()) {
        const Response r = measure(p.in, p.out);
        // Prints the figures in the layout of kExpected, one line per pair, so they can be pasted
        // back into the table.
        std::printf("        {%d, %d, %.2f, %.1f, %.1f, %.3f},\n", p.in, p.out, r.maxDeviationDb,
                    r.minSinadDb, r.stopDb, r.delayMs);
    }
}

}  // namespace
