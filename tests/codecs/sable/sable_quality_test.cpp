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
    EXPECT_GT(kbps * 1000, 0.75 * c.bitRate);
    EXPECT_LT(kbps * 1000, 1.2 * c.bitRate);
    EXPECT_LE(lsd, c.maxLsd);
}

// Thresholds sit a little below the measurement with the table set they
// were last set for (segmental SNR / LPC distortion / rate), trained-1:
//   8 kHz:   8000: 4.60 dB / 2.22 dB / 7.90 kbit/s; 12000: 6.26 / 1.43 / 12.17; 20000: 7.02 / 0.84 / 20.13
//   16 kHz: 16000: 6.69 / 1.44 / 16.21;             24000: 6.50 / 1.03 / 23.96; 40000: 6.91 / 0.59 / 38.32
// (the provisional tables before training gave 2.49 / 3.94 dB at 8000 bit/s
// and 6.30 / 2.85 dB at 16000 bit/s, 16 kHz.) Raise them when retrained
// tables do better.
INSTANTIATE_TEST_SUITE_P(TargetRates, SableQuality,
                         ::testing::Values(QualityCase{"speech_kal_8k.wav", 8000, 8000, 4.0, 2.5},
                                           QualityCase{"speech_kal_8k.wav", 8000, 12000, 5.6, 1.7},
                                           QualityCase{"speech_kal_8k.wav", 8000, 20000, 6.3, 1.05},
                                           QualityCase{"speech_slt_16k.wav", 16000, 16000, 6.0, 1.7},
                                           QualityCase{"speech_slt_16k.wav", 16000, 24000, 5.8, 1.3},
                                           QualityCase{"speech_slt_16k.wav", 16000, 40000, 6.2, 0.8}));

}  // namespace
}  // namespace pv::test::sable
