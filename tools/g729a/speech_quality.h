// Objective speech quality measures for codec development: segmental SNR and
// LPC spectral distortion between a reference and a decoded signal. Double
// precision; used by the training tool, the codec benchmark and the tests.
#pragma once

#include <cstdint>
#include <vector>

namespace g729a_tools {

struct QualityFigures {
    double segmental_snr_db = 0;         // mean over 10 ms frames with speech, each clamped to [-10, 35] dB
    double spectral_distortion_db = 0;   // RMS log-spectral distance of order-10 LPC envelopes, mean over speech frames
    int frames = 0;                      // frames with speech that were measured
};

// test[t + delay] is compared with ref[t].
QualityFigures compare_speech(const std::vector<std::int16_t>& ref, const std::vector<std::int16_t>& test, int delay);

// RMS difference in dB of the log power spectra of 1/A(z) and 1/B(z)
// (a[0] = b[0] = 1), over 0..4 kHz.
double lpc_spectral_distortion_db(const double a[11], const double b[11]);

}  // namespace g729a_tools
