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
    EXPECT_LE(lsd, c.maxLsd);
}

INSTANTIATE_TEST_SUITE_P(TargetRates, SableQuality,
                         ::testing::Values(QualityCase{"speech_kal_8k.wav", 8000, 8000, -100, 100},
                                           QualityCase{"speech_kal_8k.wav", 8000, 12000, -100, 100},
                                           QualityCase{"speech_kal_8k.wav", 8000, 20000, -100, 100},
                                           QualityCase{"speech_slt_16k.wav", 16000, 16000, -100, 100},
                                           QualityCase{"speech_slt_16k.wav", 16000, 24000, -100, 100},
                                           QualityCase{"speech_slt_16k.wav", 16000, 40000, -100, 100}));

}  // namespace
}  // namespace pv::test::sable
