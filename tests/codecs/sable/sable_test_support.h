// Helpers of the SABLE tests: fixtures, whole-signal encode/decode and the
// speech-quality measures the thresholds are set in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pv::test::sable {

// Held-out speech next to the tests (never used in training).
std::vector<std::int16_t> loadSpeech(const std::string& name, unsigned* rate = nullptr);

struct EncoderSettings {
    int rate = 8000;
    int maxInternalRate = 8000;
    int bitRate = 12000;
    int packetMs = 20;
    int complexity = 0;
    int loss = 5;
    int fec = 1;
    int dtx = 0;
};

// Owns an encoder and a decoder block as the SDK asks callers to.
class CodecPair {
public:
    CodecPair();
    void* encoder() { return enc_.data(); }
    void* decoder() { return dec_.data(); }

private:
    std::vector<std::uint8_t> enc_;
    std::vector<std::uint8_t> dec_;
};

// Encodes the whole signal, one packet per call; returns the packets.
std::vector<std::vector<std::uint8_t>> encodeSignal(void* enc, const EncoderSettings& s,
                                                    const std::vector<std::int16_t>& pcm);
// Decodes every packet (all frames) at the output rate.
std::vector<std::int16_t> decodePackets(void* dec, int outRate, const std::vector<std::vector<std::uint8_t>>& packets);

// Segmental SNR in dB over 20 ms segments (segments of silence skipped),
// after aligning by 'delay' samples of the test signal.
double segmentalSnr(const std::vector<std::int16_t>& ref, const std::vector<std::int16_t>& test, int rate,
                    int delay = 0);
// Mean LPC (order 10) log-spectral distortion in dB over active 20 ms frames.
double lpcSpectralDistortion(const std::vector<std::int16_t>& ref, const std::vector<std::int16_t>& test, int rate,
                             int delay = 0);
// Delay (0..maxDelay samples) maximising the correlation of test with ref.
int bestDelay(const std::vector<std::int16_t>& ref, const std::vector<std::int16_t>& test, int maxDelay);

}  // namespace pv::test::sable
