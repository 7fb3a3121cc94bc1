// Quality on held-out speech at each target rate, and the bit rate reached.
#include <gtest/gtest.h>

#include <cstdio>

#include "codecs/sable/sable_test_support.h"

namespace pv::test::sable {
namespace {

struct QualityCase {
    const char* fixture;
    int rate;
    int bitRate;
    double minSegSnr;
    double maxLsd;
};

class SableQuality : public ::testing::TestWithParam<QualityCase> {};

TEST_P(SableQuality, HeldOutSpeechMeetsItsThresholds) {
    const QualityCase c = GetParam();
    const auto pcm = loadSpeech(c.fixture);
    CodecPair codec;
    EncoderSettings s;
    s.rate = c.rate;
    s.maxInternalRate = c.rate;
    s.bitRate = c.bitRate;
    s.fec = 0;  // the target is the rate of the main stream
    const auto packets = encodeSignal(codec.encoder(), s, pcm);
    const auto out = decodePackets(codec.decoder(), c.rate, packets);
    std::size_t bytes = 0;
    for (const auto& p : packets) bytes += p.size();
    const double seconds = double(packets.size()) * 0.02;
    const double kbps = bytes * 8 / seconds / 1000;
    const int delay = bestDelay(pcm, out, c.rate / 100);
    const double snr = segmentalSnr(pcm, out, c.rate, delay);
    const double lsd = lpcSpectralDistortion(pcm, out, c.rate, delay);
    std::printf("%s at %d bit/s: %.2f kbit/s, segSNR %.2f dB, LSD %.2f dB, delay %d\n", c.fixture, c.bitRate, kbps, snr,
                lsd, delay);
    EXPECT_GE(snr, c.minSegSnr);
    // The main stream keeps close to its target (active speech throughout).
    EXPECT_GT(kbps * 1000, 0.8 * c.bitRate);
    EXPECT_LT(kbps * 1000, 1.25 * c.bitRate);
    EXPECT_LE(lsd, c.maxLsd);
}

// Thresholds sit a little below the first measurement with the current
// tables (segmental SNR / LPC distortion / rate, measured):
//   8 kHz:   8000: 2.49 dB / 3.94 dB / 8.02 kbit/s; 12000: 4.74 / 2.70 / 12.37; 20000: 6.43 / 1.42 / 20.44
//   16 kHz: 16000: 6.30 / 2.85 / 18.56;             24000: 7.21 / 2.02 / 25.76; 40000: 6.95 / 1.07 / 40.40
// Raise them when retrained tables do better.
INSTANTIATE_TEST_SUITE_P(TargetRates, SableQuality,
                         ::testing::Values(QualityCase{"speech_kal_8k.wav", 8000, 8000, 1.8, 4.3},
                                           QualityCase{"speech_kal_8k.wav", 8000, 12000, 4.0, 3.0},
                                           QualityCase{"speech_kal_8k.wav", 8000, 20000, 5.7, 1.7},
                                           QualityCase{"speech_slt_16k.wav", 16000, 16000, 5.6, 3.15},
                                           QualityCase{"speech_slt_16k.wav", 16000, 24000, 6.5, 2.3},
                                           QualityCase{"speech_slt_16k.wav", 16000, 40000, 6.2, 1.35}));

}  // namespace
}  // namespace pv::test::sable
