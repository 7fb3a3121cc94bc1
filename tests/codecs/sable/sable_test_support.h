// Helpers of the SABLE tests: fixtures, whole-signal encode/decode and the
// speech-quality measures the thresholds are set in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "speech_quality/speech_quality.h"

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

// Fills the stack below the caller with the pattern, so that a read of
// memory the code under test never wrote differs from one call to the next.
void scribbleStack(std::uint8_t pattern);

using pv::speech_quality::bestDelay;
// The measures the thresholds are set in: 20 ms frames, each analysed on its
// own; test[t + delay] against ref[t].
inline double segmentalSnr(const std::vector<std::int16_t>& ref, const std::vector<std::int16_t>& test, int rate,
                           int delay = 0) {
    return speech_quality::compare(ref, test, delay, speech_quality::sableFraming(rate)).segmentalSnrDb;
}
inline double lpcSpectralDistortion(const std::vector<std::int16_t>& ref, const std::vector<std::int16_t>& test,
                                    int rate, int delay = 0) {
    return speech_quality::compare(ref, test, delay, speech_quality::sableFraming(rate)).spectralDistortionDb;
}

}  // namespace pv::test::sable
