// Objective speech-quality measures for codec work, shared by the codecs'
// tests, benchmarks and training tools: segmental SNR and LPC spectral
// distortion of a decoded signal against its reference, and the delay that
// aligns them. Double precision, 16-bit mono samples.
#pragma once

#include <cstdint>
#include <vector>

namespace pv::speech_quality {

// How the signals are cut: frames measured one by one, each frame's LPC
// envelope (order 10) taken over a window centred on it.
struct Framing {
    int frame;           // samples per measured frame
    int window;          // samples of the LPC analysis window, at least a frame
    int spectrumPoints;  // frequencies from 0 to half the rate at which envelopes are compared
};
// 10 ms frames at 8 kHz in 30 ms windows, envelopes at 128 points.
inline constexpr Framing kG729aFraming{80, 240, 128};
// 20 ms frames analysed on their own, envelopes at 64 points.
constexpr Framing sableFraming(int rate) { return {rate / 50, rate / 50, 64}; }

struct Figures {
    double segmentalSnrDb = 0;        // mean over speech frames, each clamped to [-10, 35] dB
    double spectralDistortionDb = 0;  // RMS log-spectral distance of the envelopes, mean over speech frames
    int frames = 0;                   // frames with speech (RMS of 100 or more in the reference)
};

// test[t + delay] is compared with ref[t], over the frames whose analysis
// window fits both signals.
Figures compare(const std::vector<std::int16_t>& ref, const std::vector<std::int16_t>& test, int delay,
                const Framing& framing);

// RMS difference in dB of the log power spectra of 1/A(z) and 1/B(z)
// (a[0] = b[0] = 1, order + 1 coefficients each) at `points` frequencies
// spread evenly over 0 to half the rate.
double lpcSpectralDistortionDb(const double* a, const double* b, int order, int points);

// The delay (0..maxDelay samples) that maximises the correlation of test with ref.
int bestDelay(const std::vector<std::int16_t>& ref, const std::vector<std::int16_t>& test, int maxDelay);

}  // namespace pv::speech_quality
