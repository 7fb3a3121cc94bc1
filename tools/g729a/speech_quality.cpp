/*
 * Measures how closely decoded speech matches a reference. compare_speech slides a 240-sample
 * window in 80-sample hops and skips frames quieter than kActiveRms. For each remaining frame it
 * takes the SNR of the window's middle 80 samples. It also fits order-10 LPC to both signals over
 * the whole window and averages the envelopes' log-spectral distance, which
 * lpc_spectral_distortion_db samples at 128 bin centres over 0..pi.
 */
#include "speech_quality.h"

#include <algorithm>
#include <cmath>

namespace g729a_tools {

namespace {

constexpr int kFrame = 80;
constexpr int kWindow = 240;
constexpr int kOrder = 10;
constexpr int kBins = 128;
const double kPi = std::acos(-1.0);
// Frames quieter than this (RMS, about -50 dBov) hold no speech.
constexpr double kActiveRms = 100.0;

// Autocorrelation method LPC over a Hamming-windowed segment.
bool lpc(const std::int16_t* x, int n, double a[kOrder + 1]) {
    std::vector<double> w(n);
    for (int i = 0; i < n; ++i) w[i] = x[i] * (0.54 - 0.46 * std::cos(2 * kPi * i / (n - 1)));
    double r[kOrder + 1];
    for (int k = 0; k <= kOrder; ++k) {
        r[k] = 0;
        for (int i = k; i < n; ++i) r[k] += w[i] * w[i - k];
    }
    // An all-zero window gives r[0] = 0 and has no model.
    if (r[0] <= 0) return false;
    // A small noise floor on r[0] keeps err positive for nearly singular windows.
    r[0] *= 1.0001;
    double tmp[kOrder + 1];
    a[0] = 1;
    for (int i = 1; i <= kOrder; ++i) a[i] = 0;
    double err = r[0];
    for (int i = 1; i <= kOrder; ++i) {
        double acc = r[i];
        for (int j = 1; j < i; ++j) acc += a[j] * r[i - j];
        const double k = -acc / err;
        for (int j = 0; j <= i; ++j) tmp[j] = a[j];
        for (int j = 1; j < i; ++j) a[j] = tmp[j] + k * tmp[i - j];
        a[i] = k;
        // The Levinson recursion shrinks err by 1 - k^2, so |k| >= 1 makes err non-positive and
        // aborts.
        err *= 1 - k * k;
        if (err <= 0) return false;
    }
    return true;
}

double log_power(const double a[kOrder + 1], double omega) {
    double re = 0, im = 0;
    for (int k = 0; k <= kOrder; ++k) {
        re += a[k] * std::cos(k * omega);
        im -= a[k] * std::sin(k * omega);
    }
    // This is the log power of 1/A, which is minus that of A; 1e-30 avoids log10(0).
    return -10 * std::log10(re * re + im * im + 1e-30);
}

}  // namespace

double lpc_spectral_distortion_db(const double a[11], const double b[11]) {
    double s = 0;
    for (int i = 0; i < kBins; ++i) {
        // Bin centres: i = 0 gives pi/256 and i = 127 gives 255*pi/256.
        const double omega = kPi * (i + 0.5) / kBins;
        const double d = log_power(a, omega) - log_power(b, omega);
        s += d * d;
    }
    return std::sqrt(s / kBins);
}

QualityFigures compare_speech(const std::vector<std::int16_t>& ref, const std::vector<std::int16_t>& test, int delay) {
    QualityFigures q;
    double snr_sum = 0, sd_sum = 0;
    int sd_frames = 0;
    // For example, ref 1000, test 1040 and delay 40 give 1000 usable samples.
    const long usable = std::min<long>(long(ref.size()), long(test.size()) - delay);
    for (long start = 0; start + kWindow <= usable; start += kFrame) {
        // The 80 samples in the middle of the 240-sample analysis window.
        const long mid = start + (kWindow - kFrame) / 2;
        double sig = 0, noise = 0;
        for (long t = mid; t < mid + kFrame; ++t) {
            const double s = ref[t], e = s - test[t + delay];
            sig += s * s;
            noise += e * e;
        }
        if (std::sqrt(sig / kFrame) < kActiveRms) continue;
        const double snr = 10 * std::log10((sig + 1e-9) / (noise + 1e-9));
        // Identical signals give noise 0, so the SNR is about 10*log10(sig/1e-9), which is then
        // clamped to 35.
        snr_sum += std::clamp(snr, -10.0, 35.0);
        ++q.frames;
        double a[kOrder + 1], b[kOrder + 1];
        // A frame counts for SNR even when an LPC fit fails, so sd_frames can be less than frames.
        if (lpc(&ref[start], kWindow, a) && lpc(&test[start + delay], kWindow, b)) {
            sd_sum += lpc_spectral_distortion_db(a, b);
            ++sd_frames;
        }
    }
    if (q.frames) q.segmental_snr_db = snr_sum / q.frames;
    if (sd_frames) q.spectral_distortion_db = sd_sum / sd_frames;
    return q;
}

}  // namespace g729a_tools
