// Measurements on test tones: the amplitude and phase of a known frequency
// in a signal (least-squares fit) and what remains besides it.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace sable_test {

inline std::vector<int16_t> sine(double frequencyHz, int rateHz, double amplitude, size_t count,
                                 double phase = 0.0) {
    std::vector<int16_t> out(count);
    for (size_t n = 0; n < count; ++n) {
        const double v =
            amplitude *
            std::sin(2 * std::numbers::pi * frequencyHz * static_cast<double>(n) / rateHz + phase);
        out[n] = static_cast<int16_t>(std::lround(v));
    }
    return out;
}

struct ToneFit {
    double amplitude = 0;
    double phase = 0;        // of sin(2π f n / rate + phase)
    double residualRms = 0;  // what is left after removing the tone and DC
    double rms = 0;          // of the whole segment
};

// Fits a sin + b cos + c at frequencyHz over samples [from, to).
inline ToneFit fitTone(const std::vector<int16_t>& x, double frequencyHz, int rateHz, size_t from,
                       size_t to) {
    double sss = 0, scc = 0, ssc = 0, ss1 = 0, sc1 = 0, s11 = 0, sxs = 0, sxc = 0, sx1 = 0;
    for (size_t n = from; n < to; ++n) {
        const double w = 2 * std::numbers::pi * frequencyHz * static_cast<double>(n) / rateHz;
        const double s = std::sin(w), c = std::cos(w), v = x[n];
        sss += s * s;
        scc += c * c;
        ssc += s * c;
        ss1 += s;
        sc1 += c;
        s11 += 1;
        sxs += v * s;
        sxc += v * c;
        sx1 += v;
    }
    // 3 × 3 normal equations by Cramer's rule.
    const double m[3][3] = {{sss, ssc, ss1}, {ssc, scc, sc1}, {ss1, sc1, s11}};
    const double r[3] = {sxs, sxc, sx1};
    auto det = [](const double a[3][3]) {
        return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
               a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
               a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    };
    const double d = det(m);
    double coef[3];
    for (int k = 0; k < 3; ++k) {
        double mk[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) mk[i][j] = j == k ? r[i] : m[i][j];
        coef[k] = det(mk) / d;
    }
    ToneFit fit;
    fit.amplitude = std::hypot(coef[0], coef[1]);
    fit.phase = std::atan2(coef[1], coef[0]);
    double residual = 0, total = 0;
    for (size_t n = from; n < to; ++n) {
        const double w = 2 * std::numbers::pi * frequencyHz * static_cast<double>(n) / rateHz;
        const double e = x[n] - (coef[0] * std::sin(w) + coef[1] * std::cos(w) + coef[2]);
        residual += e * e;
        total += static_cast<double>(x[n]) * x[n];
    }
    fit.residualRms = std::sqrt(residual / static_cast<double>(to - from));
    fit.rms = std::sqrt(total / static_cast<double>(to - from));
    return fit;
}

inline double db(double ratio) {
    return 20 * std::log10(ratio);
}

}  // namespace sable_test
