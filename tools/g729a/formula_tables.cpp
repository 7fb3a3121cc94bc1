#include "formula_tables.h"

#include <cmath>

namespace g729a_tools {

namespace {
const double kPi = std::acos(-1.0);
}

long quantise(double v, long lo, long hi) {
    const long r = std::lround(v);
    return r < lo ? lo : (r > hi ? hi : r);
}

// LP analysis window, Q15: the first 200 samples are the rising half of a
// Hamming window of 399 points, 0.54 - 0.46 cos(2 pi n / 399); the last 40
// a quarter cosine cycle, cos(2 pi (n - 200) / 159). The look-ahead side is
// short so that the window puts its weight on the current frame.
std::vector<long> lp_window() {
    std::vector<long> w;
    for (int n = 0; n < 200; ++n) w.push_back(quantise(32768.0 * (0.54 - 0.46 * std::cos(2 * kPi * n / 399.0))));
    for (int n = 200; n < 240; ++n) w.push_back(quantise(32768.0 * std::cos(2 * kPi * (n - 200) / 159.0)));
    return w;
}

// Lag window for the autocorrelations r[1..10]: Gaussian bandwidth
// expansion of 60 Hz at 8 kHz, exp(-(2 pi 60 i / 8000)^2 / 2), divided by
// 1.0001 so that it also acts as the 40 dB white-noise correction of r[0]
// (which is left as it is). Each factor as a 32-bit Q31 value rounded to
// nearest, split into the codec's high and low words (value = hi 2^16 + lo 2).
void lag_window(std::vector<long>* hi, std::vector<long>* lo) {
    for (int i = 1; i <= 10; ++i) {
        const double f = 2 * kPi * 60.0 * i / 8000.0;
        const double w = std::exp(-0.5 * f * f) / 1.0001;
        const long long q = std::llround(w * 2147483648.0);
        hi->push_back(static_cast<long>(q >> 16));
        lo->push_back(static_cast<long>((q & 0xffff) >> 1));
    }
}

// cos(pi i / 64), i = 0..64, Q15 (1.0 clipped to 32767).
std::vector<long> cosine_table() {
    std::vector<long> t;
    for (int i = 0; i <= 64; ++i) t.push_back(quantise(32768.0 * std::cos(kPi * i / 64)));
    return t;
}

// Slope between neighbouring entries of the cosine table for an offset of
// 1/256 of an interval in Q12: 16 (table2[i+1] - table2[i]), exact, so that
// interpolation meets the next entry at the interval's end.
std::vector<long> cosine_slopes() {
    const auto t = cosine_table();
    std::vector<long> s;
    for (int i = 0; i < 64; ++i) s.push_back(16 * (t[i + 1] - t[i]));
    return s;
}

// Inverse slope for the arc-cosine: 256 x 2048 / (table2[i+1] - table2[i]),
// rounded to nearest; the offset times this (doubled, >> 12) is the position
// within the interval in 1/256 steps.
std::vector<long> arccosine_slopes() {
    const auto t = cosine_table();
    std::vector<long> s;
    for (int i = 0; i < 64; ++i) s.push_back(quantise(524288.0 / double(t[i + 1] - t[i])));
    return s;
}

// Root-search grid: cos(pi j / 50), j = 0..50, Q15, clipped to +-32767:
// evenly spaced in frequency.
std::vector<long> root_grid() {
    std::vector<long> g;
    for (int j = 0; j <= 50; ++j) g.push_back(quantise(32768.0 * std::cos(kPi * j / 50), -32767, 32767));
    return g;
}

// 2^(i/32), i = 0..32, Q14 (2.0 clipped to 32767).
std::vector<long> power_table() {
    std::vector<long> t;
    for (int i = 0; i <= 32; ++i) t.push_back(quantise(16384.0 * std::pow(2.0, i / 32.0)));
    return t;
}

// log2(1 + i/32), i = 0..32, Q15 (1.0 clipped to 32767).
std::vector<long> log_table() {
    std::vector<long> t;
    for (int i = 0; i <= 32; ++i) t.push_back(quantise(32768.0 * std::log2(1.0 + i / 32.0)));
    return t;
}

// 1 / sqrt(x) for x = (16 + i) / 64, i = 0..48 (x from 0.25 to 1), Q14
// (2.0 clipped to 32767).
std::vector<long> inverse_sqrt_table() {
    std::vector<long> t;
    for (int i = 0; i <= 48; ++i) t.push_back(quantise(16384.0 / std::sqrt((16 + i) / 64.0)));
    return t;
}

// Interpolation filter for delays in thirds of a sample: b(k) for k = 0..30
// at spacing 1/3, a sinc with its zeros at whole samples,
// sin(pi k / 3) / (pi k / 3), under a Hamming window reaching to +-30,
// 0.54 + 0.46 cos(pi k / 30); b(30) = 0. The taps of the fractional phases
// (k not a multiple of 3) are scaled together so that each fractional phase
// passes DC with gain 1 (both phases use the same taps, so one factor serves).
// Q15, b(0) = 1.0 clipped to 32767.
std::vector<long> interpolation_filter() {
    std::vector<double> b(31, 0.0);
    for (int k = 0; k < 30; ++k) {
        const double x = kPi * k / 3.0;
        const double sinc = k == 0 ? 1.0 : std::sin(x) / x;
        b[k] = sinc * (0.54 + 0.46 * std::cos(kPi * k / 30.0));
    }
    double fractional = 0;
    for (int k = 0; k < 30; ++k)
        if (k % 3 != 0) fractional += b[k];
    std::vector<long> t;
    for (int k = 0; k <= 30; ++k) t.push_back(quantise(32768.0 * (k % 3 ? b[k] / fractional : b[k])));
    return t;
}

// Zone (subframe, most recent first) of the excitation sample i + 1 samples
// before the current subframe: i / 40, at most 3; i = 0..152.
std::vector<long> zone_table() {
    std::vector<long> t;
    for (int i = 0; i <= 152; ++i) t.push_back(i / 40 > 3 ? 3 : i / 40);
    return t;
}

std::vector<long> predictor_sum(const std::vector<std::vector<long>>& fg_rows) {
    std::vector<long> s;
    for (int i = 0; i < 10; ++i) {
        long v = 32768;
        for (const auto& row : fg_rows) v -= row[i];
        s.push_back(v > 32767 ? 32767 : v);
    }
    return s;
}

// 1 / fg_sum in Q12, rounded to nearest and clipped to 32767.
std::vector<long> predictor_sum_inverse(const std::vector<long>& sum) {
    std::vector<long> inv;
    for (long v : sum) inv.push_back(quantise(4096.0 * 32768.0 / double(v)));
    return inv;
}

}  // namespace g729a_tools
