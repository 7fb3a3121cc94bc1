// Speech-like test signals: voiced sounds (a pitch with its harmonics) in
// syllables of a few per second, and measures over them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace pv::test {

inline std::vector<std::int16_t> syntheticSpeech(std::size_t samples, double pitchHz, double peak,
                                                 unsigned rate = 8000, unsigned seed = 1) {
    std::vector<std::int16_t> out(samples);
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 0.05);
    const double pi = std::acos(-1.0);
    // Syllables of random length and loudness, some of them pauses, so no
    // two stretches of the signal look alike.
    std::uniform_int_distribution<std::size_t> length(rate / 8, rate * 2 / 5);
    std::uniform_real_distribution<double> loudness(0.4, 1.0);
    std::vector<double> envelope(samples, 0.0);
    for (std::size_t at = 0; at < samples;) {
        const std::size_t n = length(rng);
        const double amp = loudness(rng) < 0.55 ? 0.0 : loudness(rng);
        for (std::size_t k = 0; k < n && at + k < samples; ++k)
            envelope[at + k] = amp * std::sqrt(std::sin(pi * static_cast<double>(k) / static_cast<double>(n)));
        at += n;
    }
    double phase = 0;
    for (std::size_t i = 0; i < samples; ++i) {
        const double t = static_cast<double>(i) / rate;
        // Pitch glides a little.
        const double f0 = pitchHz * (1.0 + 0.1 * std::sin(2 * pi * 0.7 * t));
        phase += 2 * pi * f0 / rate;
        double v = 0;
        for (int h = 1; h * f0 < rate / 2.2; ++h) v += std::sin(h * phase) / h;
        out[i] = static_cast<std::int16_t>(std::clamp((0.5 * v + noise(rng)) * envelope[i] * peak, -32767.0, 32767.0));
    }
    return out;
}

inline double energy(const std::int16_t* s, std::size_t n) {
    double e = 0;
    for (std::size_t i = 0; i < n; ++i) e += static_cast<double>(s[i]) * s[i];
    return e;
}

// Best normalised correlation of b against a over lags 0..maxLag (b delayed).
inline double delayCompensatedCorrelation(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b,
                                          std::size_t maxLag, std::size_t* bestLag = nullptr) {
    double best = -1;
    for (std::size_t lag = 0; lag <= maxLag && lag < b.size(); ++lag) {
        const std::size_t n = std::min(a.size(), b.size() - lag);
        double ab = 0, aa = 0, bb = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const double x = a[i], y = b[i + lag];
            ab += x * y;
            aa += x * x;
            bb += y * y;
        }
        const double c = (aa > 0 && bb > 0) ? ab / std::sqrt(aa * bb) : 0;
        if (c > best) {
            best = c;
            if (bestLag) *bestLag = lag;
        }
    }
    return best;
}

}  // namespace pv::test
