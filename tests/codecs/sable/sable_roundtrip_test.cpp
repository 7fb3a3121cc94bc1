// Whole signals through encoder and decoder: the decoder rebuilds exactly
// what the encoder's quantiser reconstructed, and the same input always
// gives the same packets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "codecs/sable/decoder.h"
#include "codecs/sable/encoder.h"
#include "codecs/sable/sable.h"
#include "codecs/sable/sable_test_support.h"

namespace pv::test::sable {
namespace {

// Good enough to feed the codec speech at the other internal rates.
std::vector<std::int16_t> resampleLinear(const std::vector<std::int16_t>& in, unsigned from, int to) {
    // Output length scales the input by to/from, rounding down: 8000 samples at 16000 Hz resampled
    // to 12000 gives 8000 * 12000 / 16000 = 6000 samples.
    const std::size_t n = in.size() * static_cast<std::size_t>(to) / from;
    std::vector<std::int16_t> out(n);
    for (std::size_t i = 0; i < n; i++) {
        // Output sample i sits at input position i * from / to. With from 16000 and to 24000,
        // output 4 sits at about 2.67, so it blends in[2] and in[3] with weights 0.33 and 0.67.
        const double pos = double(i) * from / to;
        const std::size_t j = static_cast<std::size_t>(pos);
        const double f = pos - j;
        // The last input sample has no right neighbour, so it is held instead.
        const double b = j + 1 < in.size() ? in[j + 1] : in[j];
        // The cast truncates the blend toward zero rather than rounding it.
        out[i] = static_cast<std::int16_t>(in[j] * (1 - f) + b * f);
    }
    return out;
}

// One parameter set: a fixture file, the rate the codec runs at (the fixture is resampled when its
// rate differs), a target bit rate and a complexity mode.
struct BitExactCase {
    const char* fixture;
    int rate;
    int bitRate;
    int complexity;
};

class SableBitExact : public ::testing::TestWithParam<BitExactCase> {};

// The encoder's quantiser output must equal the decoder's reconstruction
// sample for sample, frame after frame, before the decoder's output filter.
TEST_P(SableBitExact, DecoderRebuildsTheEncodersReconstruction) {
    const BitExactCase c = GetParam();
    unsigned fixtureRate = 0;
    auto pcm = loadSpeech(c.fixture, &fixtureRate);
    if (static_cast<int>(fixtureRate) != c.rate) pcm = resampleLinear(pcm, fixtureRate, c.rate);
    CodecPair codec;
    auto* enc = static_cast<SBL_encoder_state*>(codec.encoder());
    auto* dec = static_cast<SBL_decoder_state*>(codec.decoder());
    SBL_EncoderControl ec{};
    ec.apiSampleRateHz = c.rate;
    ec.maxInternalSampleRateHz = c.rate;
    // One 20 ms packet per call, rate/50 samples, which is the same as the step the loop feeds in:
    // 160 at 8 kHz, 480 at 24 kHz.
    ec.packetSamples = c.rate / 50;
    ec.targetBitRate = c.bitRate;
    ec.lossPercent = 5;
    ec.complexityMode = c.complexity;
    ec.inBandFecEnabled = 1;
    SBL_DecoderControl dc{};
    dc.apiSampleRateHz = c.rate;
    const int step = c.rate / 50;
    int frames = 0;
    for (std::size_t pos = 0; pos + step <= pcm.size(); pos += step) {
        std::uint8_t buf[2048];
        // n goes in holding the capacity of buf and is checked afterward as the packet length.
        std::int16_t n = sizeof(buf);
        ASSERT_EQ(SBL_SDK_Encode(enc, &ec, pcm.data() + pos, step, buf, &n), 0);
        ASSERT_GT(n, 0);
        std::int16_t out[SBL_MAX_API_FRAME_SAMPLES];
        std::int16_t nOut = 0;
        // Loss flag 0 decodes the packet just produced, so the decoder's state follows the
        // encoder's frame for frame.
        ASSERT_EQ(SBL_SDK_Decode(dec, &dc, 0, buf, n, out, &nOut), 0);
        ASSERT_EQ(nOut, step);
        // The comparison length is read from the encoder after the call: frame_length samples of
        // its quantiser output against the decoder's buffer.
        const int fl = enc->frame_length;
        ASSERT_EQ(0, std::memcmp(enc->sNSQ.xq, dec->outBuf, fl * sizeof(std::int16_t))) << "frame " << frames;
        frames++;
    }
    // More than 200 frames of 20 ms means over four seconds were compared at any rate, so a short
    // or empty fixture fails here.
    EXPECT_GT(frames, 200);
}

// The 12 kHz and 24 kHz cases take the 16 kHz fixture through resampleLinear, with steps of 240
// and 480 samples.
INSTANTIATE_TEST_SUITE_P(Rates, SableBitExact,
                         ::testing::Values(BitExactCase{"speech_kal_8k.wav", 8000, 12000, 0},
                                           BitExactCase{"speech_kal_8k.wav", 8000, 20000, 1},
                                           BitExactCase{"speech_kal_8k.wav", 8000, 9000, 2},
                                           BitExactCase{"speech_slt_16k.wav", 16000, 24000, 0},
                                           BitExactCase{"speech_slt_16k.wav", 16000, 32000, 2},
                                           BitExactCase{"speech_slt_16k.wav", 12000, 20000, 1},
                                           BitExactCase{"speech_slt_16k.wav", 24000, 40000, 0},
                                           BitExactCase{"speech_slt_16k.wav", 24000, 60000, 2}));


class SableDeterminism : public ::testing::TestWithParam<std::tuple<int, int>> {};

// Two encoders fed the same speech, each call made on a stack scribbled
// with a different pattern, send the same packets.
TEST_P(SableDeterminism, SameInputGivesTheSamePackets) {
    const auto [rate, complexity] = GetParam();
    unsigned fixtureRate = 0;
    // Only 8000 uses the 8 kHz fixture. The 12, 16 and 24 kHz cases start from the 16 kHz one and
    // are resampled when the rate differs.
    auto pcm = loadSpeech(rate == 8000 ? "speech_kal_8k.wav" : "speech_slt_16k.wav", &fixtureRate);
    // Caps the speech at four seconds, counted in the fixture's own rate because the cut comes
    // before resampling.
    pcm.resize(std::min<std::size_t>(pcm.size(), fixtureRate * 4));
    if (static_cast<int>(fixtureRate) != rate) pcm = resampleLinear(pcm, fixtureRate, rate);
    CodecPair first, second;
    SBL_EncoderControl ec{};
    ec.apiSampleRateHz = rate;
    ec.maxInternalSampleRateHz = rate;
    ec.packetSamples = rate / 50;
    // The bit rate is twice the sample rate: 16000 at 8 kHz, 48000 at 24 kHz.
    ec.targetBitRate = rate * 2;
    ec.lossPercent = 5;
    ec.complexityMode = complexity;
    ec.inBandFecEnabled = 1;
    const int step = rate / 50;
    int voiced = 0;
    for (std::size_t pos = 0; pos + step <= pcm.size(); pos += step) {
        std::uint8_t a[2048], b[2048];
        std::int16_t na = sizeof(a), nb = sizeof(b);
        // A different pattern before each encoder means any read of memory the encoder never wrote
        // would make the two packets differ.
        scribbleStack(0x00);
        ASSERT_EQ(SBL_SDK_Encode(first.encoder(), &ec, pcm.data() + pos, step, a, &na), 0);
        scribbleStack(0xA7);
        ASSERT_EQ(SBL_SDK_Encode(second.encoder(), &ec, pcm.data() + pos, step, b, &nb), 0);
        // Comparing the packets as byte strings checks both their length and their content.
        ASSERT_EQ(std::basic_string<std::uint8_t>(a, a + na), std::basic_string<std::uint8_t>(b, b + nb))
            << "packet " << pos / step;
        // A frame counts as voiced when the first encoder's prev_sigtype is 0 after the call.
        if (static_cast<SBL_encoder_state*>(first.encoder())->prev_sigtype == 0) voiced++;
    }
    // The pitch search ran on many frames, at the rate asked for.
    EXPECT_GT(voiced, 40);
    // fs_kHz is in kHz, so a rate of 24000 must leave it at 24.
    EXPECT_EQ(static_cast<SBL_encoder_state*>(first.encoder())->fs_kHz, rate / 1000);
}

INSTANTIATE_TEST_SUITE_P(RatesAndComplexities, SableDeterminism,
                         ::testing::Combine(::testing::Values(8000, 12000, 16000, 24000), ::testing::Values(0, 1, 2)),
                         [](const auto& info) {
                             return std::to_string(std::get<0>(info.param)) + "Hz_complexity" +
                                    std::to_string(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace pv::test::sable
