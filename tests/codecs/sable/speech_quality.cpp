/*
 * Compares a decoded 16-bit signal with its reference. bestDelay finds how far test lags ref, and
 * both measures then walk the two signals in 20 ms frames at that lag, skipping frames whose
 * reference energy is low. segmentalSnr averages the per-frame SNRs after clamping each one.
 * lpcSpectralDistortion fits order-10 LPC to each frame of both signals and averages the RMS
 * difference of their log envelopes over 64 frequencies. The helpers energy, lpc and logSpectrum
 * stay local to this file.
 */
#include "codecs/sable/speech_quality.h"

#include <algorithm>
#include <cmath>

namespace pv::speech_quality {

namespace {

double energy(const std::int16_t* x, std::size_t n) {
    double e = 0;
    for (std::size_t i = 0; i < n; i++) e += double(x[i]) * x[i];
    return e;
}

// Autocorrelation method, Hamming window, order p; returns 1 + a1 z^-1 ...
std::vector<double> lpc(const std::int16_t* x, int n, int p) {
    std::vector<double> w(n), r(p + 1, 0.0), a(p + 1, 0.0);
    // Hamming window; n must exceed 1 or the divisor n - 1 is zero.
    for (int i = 0; i < n; i++) w[i] = x[i] * (0.54 - 0.46 * std::cos(2 * M_PI * i / (n - 1)));
    for (int k = 0; k <= p; k++)
        for (int i = k; i < n; i++) r[k] += w[i] * w[i - k];
    // The small boost and floor on r[0] keep err above zero on silent or ill-conditioned frames,
    // so the division below stays finite.
    r[0] *= 1.0001;
    r[0] += 1e-9;
    a[0] = 1;
    double err = r[0];
    // Levinson-Durbin recursion. prev keeps the old coefficients because each update reads a[m -
    // i] before it is overwritten.
    for (int m = 1; m <= p; m++) {
        double acc = r[m];
        for (int i = 1; i < m; i++) acc += a[i] * r[m - i];
        const double k = -acc / err;
        std::vector<double> prev(a);
        for (int i = 1; i < m; i++) a[i] = prev[i] + k * prev[m - i];
        a[m] = k;
        err *= 1 - k * k;
    }
    return a;
}

double logSpectrum(const std::vector<double>& a, double w) {
    double re = 0, im = 0;
    for (std::size_t i = 0; i < a.size(); i++) {
        re += a[i] * std::cos(w * i);
        im -= a[i] * std::sin(w * i);
    }
    // Envelope in dB is -10 log10 |A(e^jw)|^2, the inverse of the whitening filter. The 1e-12
    // keeps the log finite when A has a zero on the circle.
    return -10 * std::log10(re * re + im * im + 1e-12);
}

}  // namespace

int bestDelay(const std::vector<std::int16_t>& ref, const std::vector<std::int16_t>& test, int maxDelay) {
    int best = 0;
    double bestC = -1e300;
    const std::size_t n = std::min(ref.size(), test.size());
    // Only non-negative lags are tried, so test is assumed to lag ref. The sum covers just the
    // overlap, which shrinks as d grows.
    for (int d = 0; d <= maxDelay; d++) {
        double c = 0;
        for (std::size_t i = 0; i + d < n; i++) c += double(ref[i]) * test[i + d];
        if (c > bestC) {
            bestC = c;
            best = d;
        }
    }
    return best;
}

double segmentalSnr(const std::vector<std::int16_t>& ref, const std::vector<std::int16_t>& test, int rate, int delay) {
    // Samples per 20 ms frame, for example 160 at 8000 Hz.
    const int seg = rate / 50;
    double sum = 0;
    int count = 0;
    for (std::size_t pos = 0; pos + seg + delay <= test.size() && pos + seg <= ref.size(); pos += seg) {
        const double s = energy(&ref[pos], seg);
        // A mean square of 100^2 is an RMS of 100, about 20 log10(100/32768) ≈ -50 dBFS.
        if (s < seg * 100.0 * 100.0) continue;  // below about -50 dBFS: silence
        double e = 0;
        for (int i = 0; i < seg; i++) {
            const double d = double(ref[pos + i]) - test[pos + i + delay];
            e += d * d;
        }
        double snr = 10 * std::log10(s / (e + 1e-9));
        // Clamped to [-10, 35] dB, so one near-perfect or one noise-only frame cannot dominate the
        // mean.
        snr = std::min(35.0, std::max(-10.0, snr));
        sum += snr;
        count++;
    }
    // Returns 0 when every frame was skipped.
    return count ? sum / count : 0;
}

double lpcSpectralDistortion(const std::vector<std::int16_t>& ref, const std::vector<std::int16_t>& test, int rate,
                             int delay) {
    const int seg = rate / 50;
    double sum = 0;
    int count = 0;
    for (std::size_t pos = 0; pos + seg + delay <= test.size() && pos + seg <= ref.size(); pos += seg) {
        if (energy(&ref[pos], seg) < seg * 100.0 * 100.0) continue;
        const auto a = lpc(&ref[pos], seg, 10);
        const auto b = lpc(&test[pos + delay], seg, 10);
        double d2 = 0;
        constexpr int kBins = 64;
        for (int k = 0; k < kBins; k++) {
            // Bin centres run from π/128 to 127π/128 rad, which covers 0 to Nyquist without
            // touching either end.
            const double w = M_PI * (k + 0.5) / kBins;
            const double d = logSpectrum(a, w) - logSpectrum(b, w);
            d2 += d * d;
        }
        sum += std::sqrt(d2 / kBins);
        count++;
    }
    return count ? sum / count : 0;
}

}  // namespace pv::speech_quality
