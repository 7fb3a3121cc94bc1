// Speech-like test signals made here, so tests need no recordings: voiced
// syllables (a pulse train with a drifting pitch through three formant
// resonators, vowel by vowel) separated by pauses, and stationary noise.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace sable_test {

// Three formant frequencies of one vowel, in ascending order, one for each cascaded resonator.
struct Vowel {
    std::array<double, 3> formantsHz;
};

// Output length is seconds·rateHz. It opens with a 0.12 s pause, then alternates 0.22 s syllables
// and pauses, writing a syllable only if it fits completely. For example, 1 s at 8000 Hz gives
// syllable 1760 and pause 960, so syllables fill 960–2720 and 3680–5440, and the next would end at
// 8160 > 8000, so only two are written. The result depends only on the arguments.
inline std::vector<double> voicedSyllables(int rateHz, double seconds, uint32_t seed) {
    const Vowel vowels[] = {{{700, 1220, 2600}},
                            {{300, 2300, 3000}},
                            {{300, 870, 2240}},
                            {{530, 1840, 2480}},
                            {{570, 840, 2410}}};
    const auto count = static_cast<size_t>(seconds * rateHz);
    std::vector<double> out(count, 0.0);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> jitter(-0.02, 0.02);

    const size_t syllable = static_cast<size_t>(0.22 * rateHz);
    const size_t pause = static_cast<size_t>(0.12 * rateHz);
    double phase = 0;
    size_t start = pause;
    for (int s = 0; start + syllable < count; ++s) {
        const Vowel& v = vowels[s % 5];
        // Two-pole resonators, 80 Hz bandwidth each.
        double y1[3] = {0, 0, 0}, y2[3] = {0, 0, 0};
        for (size_t n = 0; n < syllable; ++n) {
            const double t = static_cast<double>(start + n) / rateHz;
            // Pitch runs 100–160 Hz, plus 0, 20 or 40 Hz chosen by syllable, so it spans 100–200
            // Hz.
            const double f0 = 130 + 30 * std::sin(2 * std::numbers::pi * 0.7 * t) + 20 * (s % 3);
            // Jitter is at most ±0.2% of f0. phase carries over between syllables.
            phase += f0 * (1 + jitter(rng) * 0.1) / rateHz;
            double x = 0;
            // One unit pulse per pitch period, each time the phase wraps.
            if (phase >= 1) {
                phase -= 1;
                x = 1.0;
            }
            for (int k = 0; k < 3; ++k) {
                const double f = v.formantsHz[static_cast<size_t>(k)];
                // Formants at or above Nyquist are skipped. Only rates of 6000 Hz or less lose the
                // 3000 Hz one.
                if (f >= rateHz / 2.0) continue;
                // Pole radius for an 80 Hz bandwidth, for example exp(-π·0.01) ≈ 0.969 at 8000 Hz.
                const double r = std::exp(-std::numbers::pi * 80.0 / rateHz);
                const double a1 = 2 * r * std::cos(2 * std::numbers::pi * f / rateHz);
                // The (1 - r) input gain keeps the peak level moderate. Each resonator's output
                // becomes the next one's input.
                const double y = x * (1 - r) + a1 * y1[k] - r * r * y2[k];
                y2[k] = y1[k];
                y1[k] = y;
                x = y;
            }
            // A half-sine envelope starts and ends each syllable at zero.
            const double envelope = std::sin(std::numbers::pi * static_cast<double>(n) / syllable);
            out[start + n] = x * envelope;
        }
        start += syllable + pause;
    }
    return out;
}

// Scales to the given RMS over the whole signal (counting pauses).
inline std::vector<double> scaledTo(std::vector<double> x, double rms) {
    double sum = 0;
    for (double v : x) sum += v * v;
    const double current = std::sqrt(sum / static_cast<double>(x.size()));
    for (double& v : x) v *= rms / current;
    return x;
}

// Gaussian samples with standard deviation rms. The same seed gives the same noise.
inline std::vector<double> whiteNoise(size_t count, double rms, uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> g(0.0, rms);
    std::vector<double> out(count);
    for (double& v : out) v = g(rng);
    return out;
}

// Pink noise by Paul Kellet's economy filter on white noise.
inline std::vector<double> pinkNoise(size_t count, double rms, uint32_t seed) {
    // Generated at unit level and rescaled at the end, because the filter changes the level.
    auto white = whiteNoise(count, 1.0, seed);
    double b0 = 0, b1 = 0, b2 = 0;
    for (double& v : white) {
        // Three one-pole low-pass sections with different decays are summed with a direct path, so
        // power falls with frequency.
        b0 = 0.99765 * b0 + v * 0.0990460;
        b1 = 0.96300 * b1 + v * 0.2965164;
        b2 = 0.57000 * b2 + v * 1.0526913;
        v = b0 + b1 + b2 + v * 0.1848;
    }
    return scaledTo(white, rms);
}

// Rounds to the nearest integer and clamps to the int16 range, for example 40000.4 → 32767 and
// -1.5 → -2.
inline std::vector<int16_t> toPcm(const std::vector<double>& x) {
    std::vector<int16_t> out(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        const double v = std::round(x[i]);
        out[i] = static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
    }
    return out;
}

// The result has the length of a. Missing samples of b count as zero, and extra samples of b are
// dropped.
inline std::vector<double> mix(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> out(a.size());
    for (size_t i = 0; i < a.size(); ++i) out[i] = a[i] + (i < b.size() ? b[i] : 0.0);
    return out;
}

}  // namespace sable_test
