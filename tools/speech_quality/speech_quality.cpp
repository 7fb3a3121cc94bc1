/*
 * Measures how closely a decoded 16-bit signal matches its reference. bestDelay picks the lag with
 * the largest raw cross-correlation, and its result can be passed to compare as the delay. compare
 * steps frame by frame at that lag and skips quiet reference frames. For each kept frame it
 * averages a clamped SNR and an LPC envelope distance: lpc fits order-10 predictors to both
 * windows, and lpcSpectralDistortionDb compares their spectra through logPower.
 */
#include "speech_quality/speech_quality.h"

#include <algorithm>
#include <cmath>

namespace pv::speech_quality {

namespace {

constexpr int kOrder = 10;
const double kPi = std::acos(-1.0);
// Frames quieter than this RMS (about -50 dBov) hold no speech.
constexpr double kActiveRms = 100.0;

double energy(const std::int16_t* x, int n) {
    double e = 0;
    for (int i = 0; i < n; ++i) e += double(x[i]) * x[i];
    return e;
}

// Autocorrelation method over a Hamming-windowed segment, with a little
// white noise added so that silence and pure tones still give a filter.
void lpc(const std::int16_t* x, int n, double a[kOrder + 1]) {
    std::vector<double> w(n);
    // The Hamming window divides by n - 1, so n must be at least 2.
    for (int i = 0; i < n; ++i) w[i] = x[i] * (0.54 - 0.46 * std::cos(2 * kPi * i / (n - 1)));
    double r[kOrder + 1];
    for (int k = 0; k <= kOrder; ++k) {
        r[k] = 0;
        for (int i = k; i < n; ++i) r[k] += w[i] * w[i - k];
    }
    // Scaling r[0] by 1.0001 acts like white noise 40 dB down. It keeps err above zero so the
    // recursion never divides by zero; silence gives r[0] = 1e-9.
    r[0] = r[0] * 1.0001 + 1e-9;
    double previous[kOrder + 1];
    a[0] = 1;
    for (int i = 1; i <= kOrder; ++i) a[i] = 0;
    double err = r[0];
    // Each order m derives a reflection coefficient from the current error, updates lower
    // coefficients, and shrinks err by 1 - k².
    for (int m = 1; m <= kOrder; ++m) {
        double acc = r[m];
        for (int i = 1; i < m; ++i) acc += a[i] * r[m - i];
        const double k = -acc / err;
        // The update reads previous[m - i], which in-place writes would already have overwritten.
        std::copy(a, a + m, previous);
        for (int i = 1; i < m; ++i) a[i] = previous[i] + k * previous[m - i];
        a[m] = k;
        err *= 1 - k * k;
    }
}

double logPower(const double* a, int order, double omega) {
    double re = 0, im = 0;
    for (int k = 0; k <= order; ++k) {
        re += a[k] * std::cos(k * omega);
        im -= a[k] * std::sin(k * omega);
    }
    // The power of 1/A is 1/|A|², hence the minus sign. The 1e-12 keeps the log finite at a zero
    // of A.
    return -10 * std::log10(re * re + im * im + 1e-12);
}

}  // namespace

double lpcSpectralDistortionDb(const double* a, const double* b, int order, int points) {
    double sum = 0;
    for (int i = 0; i < points; ++i) {
        // Bin midpoints: with 128 points omega runs from pi/256 to 255pi/256, never exactly 0 or
        // pi.
        const double omega = kPi * (i + 0.5) / points;
        const double d = logPower(a, order, omega) - logPower(b, order, omega);
        sum += d * d;
    }
    return std::sqrt(sum / points);
}

Figures compare(const std::vector<std::int16_t>& ref, const std::vector<std::int16_t>& test, int delay,
                const Framing& framing) {
    Figures q;
    const int frame = framing.frame, window = std::max(framing.window, framing.frame);
    // Example: ref 1000 samples, test 1010, delay 20 gives usable = 990.
    const long usable = std::min<long>(long(ref.size()), long(test.size()) - delay);
    double snrSum = 0, sdSum = 0;
    for (long start = 0; start + window <= usable; start += frame) {
        // Frame 80 and window 240 put the measured frame at start + 80, the window's middle.
        const long at = start + (window - frame) / 2;
        const double sig = energy(&ref[at], frame);
        // Equivalent to mean square below 100², i.e. RMS under 100.
        if (sig < frame * kActiveRms * kActiveRms) continue;
        double noise = 0;
        for (long t = at; t < at + frame; ++t) {
            const double e = double(ref[t]) - test[t + delay];
            noise += e * e;
        }
        // The clamp caps a near-perfect frame (noise 0) at 35 dB instead of an enormous value.
        snrSum += std::clamp(10 * std::log10(sig / (noise + 1e-9)), -10.0, 35.0);
        double a[kOrder + 1], b[kOrder + 1];
        lpc(&ref[start], window, a);
        lpc(&test[start + delay], window, b);
        sdSum += lpcSpectralDistortionDb(a, b, kOrder, framing.spectrumPoints);
        ++q.frames;
    }
    if (q.frames) {
        q.segmentalSnrDb = snrSum / q.frames;
        q.spectralDistortionDb = sdSum / q.frames;
    }
    return q;
}

int bestDelay(const std::vector<std::int16_t>& ref, const std::vector<std::int16_t>& test, int maxDelay) {
    int best = 0;
    double bestCorrelation = -1e300;
    const std::size_t n = std::min(ref.size(), test.size());
    for (int d = 0; d <= maxDelay; ++d) {
        double c = 0;
        // Unnormalised, and larger d sums fewer overlapping terms.
        for (std::size_t i = 0; i + d < n; ++i) c += double(ref[i]) * test[i + d];
        if (c > bestCorrelation) {
            bestCorrelation = c;
            best = d;
        }
    }
    return best;
}

}  // namespace pv::speech_quality
