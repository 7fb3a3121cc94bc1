// Deterministic test inputs: a vowel-like pulse train through resonances,
// with pitch and level changing over time.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace pv::test_signals {

inline std::vector<std::int16_t> speech_like(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0, 1);
    std::vector<std::int16_t> out(n);
    double y1 = 0, y2 = 0, z1 = 0, z2 = 0, phase = 0;
    const double pi = std::acos(-1.0);
    for (std::size_t i = 0; i < n; ++i) {
        const double period = 55 + 25 * std::sin(2 * pi * i / (3000.0 + seed * 500));
        phase += 1.0 / period;
        double e = noise(rng) * 0.05;
        if (phase >= 1) {
            phase -= 1;
            e += 1.0;
        }
        // Two resonances (about 700 Hz and 1800 Hz).
        const double y = e + 1.6 * std::cos(2 * pi * 700 / 8000) * y1 * 0.9 - 0.81 * y2;
        y2 = y1;
        y1 = y;
        const double z = y + 1.8 * std::cos(2 * pi * 1800 / 8000) * z1 * 0.93 - 0.8649 * z2;
        z2 = z1;
        z1 = z;
        const double level = 1500 * (1.2 + std::sin(2 * pi * i / 9000.0));
        out[i] = static_cast<std::int16_t>(std::lround(std::fmax(-32768, std::fmin(32767, z * level / 6))));
    }
    return out;
}

}  // namespace pv::test_signals
