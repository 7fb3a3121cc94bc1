// The encoder's internal rate follows its bit-rate target and maximum: it
// steps down after a long stretch below the down-switch threshold and up
// when the target and the maximum allow, carrying its analysis history
// across; the decoder follows each packet's rate.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "codecs/sable/encoder.h"
#include "codecs/sable/sable.h"
#include "codecs/sable/sable_test_support.h"

namespace pv::test::sable {
namespace {

// The fixed seed gives the same noise on every run. Values lie in -100..99, keeping the signal
// near silence.
std::vector<std::int16_t> quietNoise(int samples) {
    std::vector<std::int16_t> v(samples);
    unsigned seed = 3;
    for (auto& s : v) {
        seed = seed * 1103515245 + 12345;
        s = static_cast<std::int16_t>(static_cast<int>((seed >> 16) % 200) - 100);
    }
    return v;
}

struct RateRun {
    std::vector<int> internalRates;  // per call
    int decodeFailures = 0;
    std::vector<int> decodedFrameSamples;
};

// The encoder memory is cast to SBL_encoder_state so that `fs_kHz` can be read after every call.
// The internal rate is recorded per call, whether or not a payload came out. Decoding uses one
// decoder for the whole run, so its rate must follow the rate of each packet.
RateRun encodeAndDecode(CodecPair& codec, SBL_EncoderControl c, const std::vector<std::int16_t>& pcm) {
    auto* enc = static_cast<SBL_encoder_state*>(codec.encoder());
    SBL_DecoderControl dc{};
    dc.apiSampleRateHz = c.apiSampleRateHz;
    const int step = c.apiSampleRateHz / 50;
    RateRun run;
    for (std::size_t pos = 0; pos + step <= pcm.size(); pos += step) {
        std::uint8_t out[2048];
        std::int16_t n = sizeof(out);
        EXPECT_EQ(SBL_SDK_Encode(enc, &c, pcm.data() + pos, step, out, &n), 0);
        run.internalRates.push_back(enc->fs_kHz);
        if (n == 0) continue;
        std::int16_t frame[960];
        std::int16_t nOut = 0;
        if (SBL_SDK_Decode(codec.decoder(), &dc, 0, out, n, frame, &nOut) != 0) run.decodeFailures++;
        // Output is always 20 ms at the API rate, whatever internal rate the packet used.
        EXPECT_EQ(nOut, step);
        run.decodedFrameSamples.push_back(dc.frameSamples);
    }
    return run;
}

// Ten seconds of quiet noise at an 8000 bit/s target: the run starts at 16 kHz and ends at 12 kHz.
// The last decoded frame is 240 samples, 20 ms at 12 kHz.
TEST(SableRateSwitch, LowTargetStepsDownAfterAQuietStretch) {
    CodecPair codec;
    SBL_EncoderControl c{};
    c.apiSampleRateHz = 16000;
    c.maxInternalSampleRateHz = 16000;
    c.packetSamples = 320;
    c.targetBitRate = 8000;  // below the 15000 bit/s down-switch threshold
    c.lossPercent = 5;
    const RateRun run = encodeAndDecode(codec, c, quietNoise(16000 * 10));
    EXPECT_EQ(run.internalRates.front(), 16);
    EXPECT_EQ(run.internalRates.back(), 12);
    EXPECT_EQ(run.decodeFailures, 0);
    EXPECT_EQ(run.decodedFrameSamples.back(), 240);
}

// The second run reuses the same codec, so the encoder starts from the 16 kHz it reached in the
// first run. Raising the maximum lets the internal rate climb to maxRate/1000. The decoder frames
// become maxRate/50: 320 or 480 samples.
TEST(SableRateSwitch, StepsUpOnlyAsFarAsTheMaximumAllows) {
    for (const int maxRate : {16000, 24000}) {
        CodecPair codec;
        SBL_EncoderControl c{};
        c.apiSampleRateHz = 24000;
        c.maxInternalSampleRateHz = 16000;
        c.packetSamples = 480;
        c.targetBitRate = 40000;
        c.lossPercent = 5;
        const auto pcm = quietNoise(24000 * 2);
        RateRun first = encodeAndDecode(codec, c, pcm);
        EXPECT_EQ(first.internalRates.back(), 16);
        c.maxInternalSampleRateHz = maxRate;
        RateRun second = encodeAndDecode(codec, c, pcm);
        EXPECT_EQ(second.internalRates.back(), maxRate / 1000) << maxRate;
        EXPECT_EQ(second.decodeFailures, 0);
        EXPECT_EQ(second.decodedFrameSamples.back(), maxRate / 50) << maxRate;
    }
}

}  // namespace
}  // namespace pv::test::sable
