// Objective speech-quality measures shared by the codec tests, the
// benchmark and the training tool: segmental SNR and LPC spectral
// distortion over 20 ms frames, and the alignment of a decoded signal.
#pragma once

#include <cstdint>
#include <vector>

namespace pv::speech_quality {

// Segmental SNR in dB over 20 ms segments (segments of silence skipped),
// after aligning by 'delay' samples of the test signal.
double segmentalSnr(const std::vector<std::int16_t>& ref, const std::vector<std::int16_t>& test, int rate,
                    int delay = 0);
// Mean LPC (order 10) log-spectral distortion in dB over active 20 ms frames.
double lpcSpectralDistortion(const std::vector<std::int16_t>& ref, const std::vector<std::int16_t>& test, int rate,
                             int delay = 0);
// Delay (0..maxDelay samples) maximising the correlation of test with ref.
int bestDelay(const std::vector<std::int16_t>& ref, const std::vector<std::int16_t>& test, int maxDelay);

}  // namespace pv::speech_quality
