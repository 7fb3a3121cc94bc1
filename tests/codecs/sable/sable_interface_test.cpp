// The SDK interface: control records, result codes and the checks behind
// them, input buffering and the decoder's frame bookkeeping.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "codecs/sable/sable.h"
#include "codecs/sable/sable_test_support.h"

namespace pv::test::sable {
namespace {

// Builds an encoder control record for `rate` Hz with `packetMs` milliseconds per packet. The
// product is taken in long long so that rate times milliseconds cannot overflow an int. For
// example, 8000 Hz at 20 ms gives 8000*20/1000 = 160 samples, and 44100 Hz at 20 ms gives 882.
// Callers change single fields afterwards to make one check fail.
SBL_EncoderControl control(int rate, int maxRate, int packetMs) {
    SBL_EncoderControl c{};
    c.apiSampleRateHz = rate;
    c.maxInternalSampleRateHz = maxRate;
    c.packetSamples = static_cast<int>(static_cast<long long>(rate) * packetMs / 1000);
    c.targetBitRate = 12000;
    c.lossPercent = 5;
    c.complexityMode = 0;
    c.inBandFecEnabled = 1;
    c.dtxEnabled = 0;
    return c;
}

// The two sines peak at 8000 + 3000 = 11000, well inside the int16 range, so the cast never wraps.
// `rate` must be nonzero because it divides the phase.
std::vector<std::int16_t> tone(int rate, int samples) {
    std::vector<std::int16_t> v(samples);
    for (int i = 0; i < samples; i++) v[i] = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440.0 * i / rate) +
                                                                        3000 * std::sin(2 * M_PI * 1230.0 * i / rate));
    return v;
}

// The memset fills every field with a nonzero byte pattern, so each expectation proves that
// InitEncoder wrote that field rather than finding it already zero. The reported defaults are a
// target of 20000 bit/s and zero for every other field.
TEST(SableInterface, InitialisedEncoderReportsItsDefaults) {
    CodecPair codec;
    SBL_EncoderControl c;
    std::memset(&c, 0x7F, sizeof(c));
    ASSERT_EQ(SBL_SDK_InitEncoder(codec.encoder(), &c), 0);
    EXPECT_EQ(c.apiSampleRateHz, 0);
    EXPECT_EQ(c.maxInternalSampleRateHz, 0);
    EXPECT_EQ(c.packetSamples, 0);
    EXPECT_EQ(c.targetBitRate, 20000);
    EXPECT_EQ(c.lossPercent, 0);
    EXPECT_EQ(c.complexityMode, 0);
    EXPECT_EQ(c.inBandFecEnabled, 0);
    EXPECT_EQ(c.dtxEnabled, 0);
}

// One row per encoder check. `samples` is the count passed to Encode and may differ from
// `packetMs` worth. `expected` is the result code that Encode must return.
struct ResultCase {
    const char* what;
    int rate;
    int maxRate;
    int packetMs;
    int samples;
    int loss;
    int complexity;
    int fec;
    int dtx;
    int expected;
};

class SableEncodeResult : public ::testing::TestWithParam<ResultCase> {};

// The fields are overwritten after `control()` so that each row can break exactly the check it
// names. Whenever a nonzero code comes back, the payload length must also be reset to 0.
TEST_P(SableEncodeResult, ReportsTheFailingCheck) {
    const ResultCase r = GetParam();
    CodecPair codec;
    SBL_EncoderControl c = control(r.rate, r.maxRate, r.packetMs);
    c.lossPercent = r.loss;
    c.complexityMode = r.complexity;
    c.inBandFecEnabled = r.fec;
    c.dtxEnabled = r.dtx;
    // A rate of 0 or less would divide by zero inside `tone`, so 8000 stands in for the signal.
    // The 4800 samples cover the largest count in the table, 640.
    const auto pcm = tone(r.rate > 0 ? r.rate : 8000, 4800);
    std::uint8_t out[2048];
    std::int16_t n = sizeof(out);
    EXPECT_EQ(SBL_SDK_Encode(codec.encoder(), &c, pcm.data(), r.samples, out, &n), r.expected) << r.what;
    if (r.expected != 0) {
        EXPECT_EQ(n, 0) << r.what;
    }
}

// The codes read off the rows are: -1 sample count, -2 API or internal rate, -3 packet size, -5
// loss, -6 complexity, -7 FEC flag, -8 DTX. The labels show the count is taken in whole
// milliseconds: at 44100 Hz, 441 and 445 samples count as 10 ms and pass, while 440 counts as 9 ms
// and fails. With a 40 ms packet the first call still takes only 20 ms, so 320 samples give -1. In
// the last row both the complexity and DTX checks fail, and the DTX code is the one returned.
INSTANTIATE_TEST_SUITE_P(
    Checks, SableEncodeResult,
    ::testing::Values(ResultCase{"valid 20 ms", 8000, 8000, 20, 160, 5, 0, 1, 0, 0},
                      ResultCase{"API rate 11025", 11025, 8000, 20, 220, 5, 0, 1, 0, -2},
                      ResultCase{"internal rate 32000", 32000, 32000, 20, 640, 5, 0, 1, 0, -2},
                      ResultCase{"44100 Hz, 441 samples (10 ms)", 44100, 16000, 20, 441, 5, 0, 1, 0, 0},
                      ResultCase{"44100 Hz, 440 samples (9 ms)", 44100, 16000, 20, 440, 5, 0, 1, 0, -1},
                      ResultCase{"44100 Hz, 445 samples (10 ms)", 44100, 16000, 20, 445, 5, 0, 1, 0, 0},
                      ResultCase{"negative sample count", 8000, 8000, 20, -160, 5, 0, 1, 0, -1},
                      ResultCase{"40 ms before the packet size moved", 8000, 8000, 40, 320, 5, 0, 1, 0, -1},
                      ResultCase{"packet of 30 ms", 8000, 8000, 30, 160, 5, 0, 1, 0, -3},
                      ResultCase{"loss 101", 8000, 8000, 20, 160, 101, 0, 1, 0, -5},
                      ResultCase{"complexity 3", 8000, 8000, 20, 160, 5, 3, 1, 0, -6},
                      ResultCase{"FEC flag 2", 8000, 8000, 20, 160, 5, 0, 2, 0, -7},
                      ResultCase{"complexity 3 and DTX 2: the last check decides", 8000, 8000, 20, 160, 5, 3, 1, 2,
                                 -8}));

// The whole encoder state, sized by Get_Encoder_Size, is snapshotted byte for byte. The memcmp
// after the rejected call shows that the -2 path returns before anything in the state is written.
TEST(SableInterface, RejectedRatesLeaveTheStateUntouched) {
    CodecPair codec;
    std::int32_t size = 0;
    SBL_SDK_Get_Encoder_Size(&size);
    std::vector<std::uint8_t> before(static_cast<std::uint8_t*>(codec.encoder()),
                                     static_cast<std::uint8_t*>(codec.encoder()) + size);
    SBL_EncoderControl c = control(11025, 8000, 20);
    const auto pcm = tone(8000, 220);
    std::uint8_t out[2048];
    std::int16_t n = sizeof(out);
    EXPECT_EQ(SBL_SDK_Encode(codec.encoder(), &c, pcm.data(), 220, out, &n), -2);
    EXPECT_EQ(0, std::memcmp(before.data(), codec.encoder(), size));
}

// The first call refuses 320 samples (40 ms) with -1 even though the packet size asks for 40 ms.
// It accepts 160 samples, which are buffered without output. After that, the 40 ms packet size
// applies.
TEST(SableInterface, FirstCallAcceptsOnlyTheInitialPacketSizeThenTakesTheNewOne) {
    CodecPair codec;
    SBL_EncoderControl c = control(8000, 8000, 40);
    const auto pcm = tone(8000, 8000);
    std::uint8_t out[2048];
    std::int16_t n = sizeof(out);
    EXPECT_EQ(SBL_SDK_Encode(codec.encoder(), &c, pcm.data(), 320, out, &n), -1);
    n = sizeof(out);
    EXPECT_EQ(SBL_SDK_Encode(codec.encoder(), &c, pcm.data(), 160, out, &n), 0);
    EXPECT_EQ(n, 0);  // half of a 40 ms packet
    n = sizeof(out);
    // The 320 new samples complete the 320-sample packet begun by the buffered 160, so a payload
    // comes out. The query then reports the 40 ms packet size.
    EXPECT_EQ(SBL_SDK_Encode(codec.encoder(), &c, pcm.data() + 160, 320, out, &n), 0);
    EXPECT_GT(n, 0);
    SBL_EncoderControl q{};
    SBL_SDK_QueryEncoder(codec.encoder(), &q);
    EXPECT_EQ(q.packetSamples, 320);
    EXPECT_EQ(q.apiSampleRateHz, 8000);
    EXPECT_EQ(q.maxInternalSampleRateHz, 8000);
}

// 80 samples are 10 ms at 8000 Hz, half of the 160-sample packet. Even calls only buffer, and each
// odd call completes a packet and returns a payload.
TEST(SableInterface, TenMillisecondCallsDeliverEverySecondCall) {
    CodecPair codec;
    SBL_EncoderControl c = control(8000, 8000, 20);
    const auto pcm = tone(8000, 8000);
    for (int call = 0; call < 20; call++) {
        std::uint8_t out[2048];
        std::int16_t n = sizeof(out);
        ASSERT_EQ(SBL_SDK_Encode(codec.encoder(), &c, pcm.data() + call * 80, 80, out, &n), 0);
        if (call % 2 == 0)
            EXPECT_EQ(n, 0) << call;
        else
            EXPECT_GT(n, 0) << call;
    }
}

// `n` carries the payload capacity in and the payload length out. Three bytes are too few, which
// gives -4 and n = 0.
TEST(SableInterface, TooSmallPayloadBufferDropsThePacket) {
    CodecPair codec;
    SBL_EncoderControl c = control(8000, 8000, 20);
    const auto pcm = tone(8000, 800);
    std::uint8_t out[2048];
    std::int16_t n = 3;
    EXPECT_EQ(SBL_SDK_Encode(codec.encoder(), &c, pcm.data(), 160, out, &n), -4);
    EXPECT_EQ(n, 0);
    // The next call delivers a full packet, so the refused packet was dropped rather than carried
    // into the next one.
    n = sizeof(out);  // the next packet starts afresh
    EXPECT_EQ(SBL_SDK_Encode(codec.encoder(), &c, pcm.data() + 160, 160, out, &n), 0);
    EXPECT_GT(n, 3);
}

// The stored target is clamped: 3000 is raised to 5000, 200000 is cut to 100000, and 12000 is kept
// as given. The query comes after one Encode call, which is where the target is stored.
TEST(SableInterface, QueryReportsLimitedBitRates) {
    struct Case {
        int asked;
        int stored;
    };
    for (const Case k : {Case{3000, 5000}, Case{200000, 100000}, Case{12000, 12000}}) {
        CodecPair codec;
        SBL_EncoderControl c = control(8000, 8000, 20);
        c.targetBitRate = k.asked;
        const auto pcm = tone(8000, 160);
        std::uint8_t out[2048];
        std::int16_t n = sizeof(out);
        ASSERT_EQ(SBL_SDK_Encode(codec.encoder(), &c, pcm.data(), 160, out, &n), 0);
        SBL_EncoderControl q{};
        SBL_SDK_QueryEncoder(codec.encoder(), &q);
        EXPECT_EQ(q.targetBitRate, k.stored) << k.asked;
    }
}

// Decoder side.

std::vector<std::uint8_t> onePacket(int packetMs, int rate = 8000) {
    // A fresh encoder per call means every packet returned comes from the start of a stream. One
    // second of tone is encoded at `rate`.
    CodecPair codec;
    SBL_EncoderControl c = control(rate, rate, packetMs);
    const auto pcm = tone(rate, rate);
    std::uint8_t out[2048];
    // The first call may carry 20 ms only; then the packet size applies.
    for (int pos = 0, call = 0;; call++) {
        // The first call carries 20 ms (rate/50); later calls carry `packetMs` worth. For a 60 ms
        // packet at 8000 Hz this is 160 samples, then 480. The 640 samples in hand then fill a
        // 480-sample packet.
        const int step = call == 0 ? rate / 50 : static_cast<int>(static_cast<long long>(rate) * packetMs / 1000);
        std::int16_t n = sizeof(out);
        EXPECT_EQ(SBL_SDK_Encode(codec.encoder(), &c, pcm.data() + pos, step, out, &n), 0);
        pos += step;
        // Payloads from the first call are skipped, so with 20 ms packets the second packet is
        // returned, not the first.
        if (n > 0 && call > 0) return {out, out + n};
    }
}

// A 60 ms packet holds three 20 ms frames. Each Decode call with the same packet yields one
// 160-sample frame, and `moreFramesPending` stays 1 until the last frame. The caller must
// therefore pass the same packet again while that flag is set.
TEST(SableInterface, ThreeFramePacketIsDecodedFrameByFrame) {
    const auto packet = onePacket(60);
    CodecPair codec;
    SBL_DecoderControl dc{};
    dc.apiSampleRateHz = 8000;
    const int pending[3] = {1, 1, 0};
    for (int f = 0; f < 3; f++) {
        std::int16_t pcm[960];
        std::int16_t n = 0;
        ASSERT_EQ(SBL_SDK_Decode(codec.decoder(), &dc, 0, packet.data(), static_cast<int>(packet.size()), pcm, &n), 0);
        EXPECT_EQ(n, 160);
        EXPECT_EQ(dc.moreFramesPending, pending[f]) << f;
    }
    EXPECT_EQ(dc.framesInPacket, 3);
    EXPECT_EQ(dc.frameSamples, 160);
}

// A packet over 1024 bytes decodes exactly as a lost one would, in a fresh
// decoder and after good packets, and the stream goes on as after a loss.
TEST(SableInterface, OversizedPayloadDecodesAsALostPacket) {
    const auto packet = onePacket(20);
    const std::vector<std::uint8_t> big(1025, 0x55);
    for (int goodBefore : {0, 1, 3}) {
        SCOPED_TRACE("good packets before: " + std::to_string(goodBefore));
        // Two decoders run in step: `refused` receives the oversized payload, and `lost` receives
        // the lost flag with a good packet. After each step the PCM and the whole control records
        // are compared byte for byte.
        CodecPair refused, lost;
        SBL_DecoderControl rc{}, lc{};
        rc.apiSampleRateHz = lc.apiSampleRateHz = 8000;
        std::int16_t a[960], b[960];
        std::int16_t na = 0, nb = 0;
        const auto decodeBoth = [&](int refusedResult, const std::vector<std::uint8_t>& forRefused, int lostFlag) {
            EXPECT_EQ(SBL_SDK_Decode(refused.decoder(), &rc, 0, forRefused.data(),
                                     static_cast<int>(forRefused.size()), a, &na),
                      refusedResult);
            EXPECT_EQ(SBL_SDK_Decode(lost.decoder(), &lc, lostFlag, packet.data(), static_cast<int>(packet.size()), b,
                                     &nb),
                      0);
            ASSERT_EQ(na, nb);
            EXPECT_EQ(std::vector<std::int16_t>(a, a + na), std::vector<std::int16_t>(b, b + nb));
            EXPECT_EQ(std::memcmp(&rc, &lc, sizeof rc), 0);
        };
        for (int i = 0; i < goodBefore; i++) decodeBoth(0, packet, 0);
        // The oversized payload returns -11, while the decode flagged as lost returns 0. The
        // output and the control record must still match.
        decodeBoth(-11, big, 1);
        EXPECT_EQ(rc.moreFramesPending, 0);
        // Three good packets afterwards show that both decoders left the gap in the same state.
        for (int i = 0; i < 3; i++) decodeBoth(0, packet, 0);
    }
}

// 7999 Hz lies below the accepted output rates, so Decode returns -10. It still writes 160
// samples, one 20 ms frame at the 8 kHz internal rate. `frameSamples` is preset to -5, which shows
// that the refused call leaves that field unwritten.
TEST(SableInterface, OutputRateOutOfRangeLeavesTheInternalFrame) {
    const auto packet = onePacket(20);
    CodecPair codec;
    SBL_DecoderControl dc{};
    dc.apiSampleRateHz = 7999;
    dc.frameSamples = -5;
    std::int16_t pcm[960];
    std::int16_t n = 0;
    EXPECT_EQ(SBL_SDK_Decode(codec.decoder(), &dc, 0, packet.data(), static_cast<int>(packet.size()), pcm, &n), -10);
    EXPECT_EQ(n, 160);
    EXPECT_EQ(dc.frameSamples, -5);
}

// A refused output rate leaves the remembered one as it was; the next call
// must still set the resampler up for the new internal rate, and write no
// more than one frame at the output rate.
TEST(SableInterface, ResamplerFollowsTheInternalRateAfterARefusedOutputRate) {
    // Both packets are 20 ms, one encoded at 8 kHz and one at 16 kHz internally.
    const auto narrow = onePacket(20, 8000), wide = onePacket(20, 16000);
    CodecPair codec;
    SBL_DecoderControl dc{};
    auto decode = [&](const std::vector<std::uint8_t>& packet, int outRate, std::int16_t* n) {
        dc.apiSampleRateHz = outRate;
        // Exactly the buffer the interface asks for, so that a longer write shows.
        std::vector<std::int16_t> pcm(SBL_MAX_API_FRAME_SAMPLES);
        return SBL_SDK_Decode(codec.decoder(), &dc, 0, packet.data(), static_cast<int>(packet.size()), pcm.data(), n);
    };
    std::int16_t n = 0;
    // 20 ms at 48000 Hz is 960 samples.
    EXPECT_EQ(decode(narrow, 48000, &n), 0);
    EXPECT_EQ(n, 960);
    // With the output rate refused, the 16 kHz packet comes out at its internal length: 320
    // samples.
    EXPECT_EQ(decode(wide, 7999, &n), -10);
    EXPECT_EQ(n, 320);
    // Back at 48000 Hz the output is still 960 samples. The resampler was therefore set up for the
    // new 16 kHz input even though the remembered output rate had not changed.
    EXPECT_EQ(decode(wide, 48000, &n), 0);
    EXPECT_EQ(n, 960);
    EXPECT_EQ(dc.frameSamples, 320);
}

// The decoder takes 16 kHz from the packet (`frameSamples` 320) and resamples it to the 8 kHz
// output: 160 samples.
TEST(SableInterface, DecoderFollowsThePacketsRateAndResamplesToTheOutputRate) {
    const auto packet = onePacket(20, 16000);
    CodecPair codec;
    SBL_DecoderControl dc{};
    dc.apiSampleRateHz = 8000;
    std::int16_t pcm[960];
    std::int16_t n = 0;
    EXPECT_EQ(SBL_SDK_Decode(codec.decoder(), &dc, 0, packet.data(), static_cast<int>(packet.size()), pcm, &n), 0);
    EXPECT_EQ(dc.frameSamples, 320);
    EXPECT_EQ(n, 160);
}

// Input above the internal rate is converted on the way in and out.
TEST(SableInterface, ApiRatesAboveTheInternalRateRoundTrip) {
    // The internal maximum is 16000, below each API rate. `step` is 20 ms at the API rate: 960,
    // 882 or 640 samples.
    for (const int apiRate : {48000, 44100, 32000}) {
        CodecPair codec;
        SBL_EncoderControl c = control(apiRate, 16000, 20);
        c.targetBitRate = 24000;
        const auto pcm = tone(apiRate, apiRate);
        SBL_DecoderControl dc{};
        dc.apiSampleRateHz = apiRate;
        const int step = apiRate / 50;
        std::size_t decoded = 0;
        for (int f = 0; f < 40; f++) {
            std::uint8_t out[2048];
            std::int16_t n = sizeof(out);
            ASSERT_EQ(SBL_SDK_Encode(codec.encoder(), &c, pcm.data() + f * step, step, out, &n), 0) << apiRate;
            // Calls that only buffer input return no payload, and there is nothing to decode.
            if (n == 0) continue;
            std::int16_t frame[960];
            std::int16_t nOut = 0;
            ASSERT_EQ(SBL_SDK_Decode(codec.decoder(), &dc, 0, out, n, frame, &nOut), 0) << apiRate;
            EXPECT_EQ(nOut, step) << apiRate;
            // The decoded frame is always 320 samples, 20 ms at the 16 kHz internal rate, whatever
            // the API rate.
            EXPECT_EQ(dc.frameSamples, 320) << apiRate;
            decoded += nOut;
        }
        // Requiring more than 30 of the 40 frames to be decoded leaves room for a few calls that
        // return no payload.
        EXPECT_GT(decoded, static_cast<std::size_t>(30 * step)) << apiRate;
    }
}

// `n` is preset to 77 so that the test shows the search writes 0 for offsets 0, 3 and -1 rather
// than leaving `n` alone.
TEST(SableInterface, RedundancySearchIgnoresOffsetsItCannotAnswer) {
    const auto packet = onePacket(20);
    std::uint8_t lbrr[1024];
    for (int offset : {0, 3, -1}) {
        std::int16_t n = 77;
        SBL_SDK_search_for_LBRR(packet.data(), static_cast<int>(packet.size()), offset, lbrr, &n);
        EXPECT_EQ(n, 0) << offset;
    }
}

// A linear congruential generator fills 200 payloads of 1 to 60 bytes, taking the bits from bit 16
// up. Each call must return 0, -11 or -12 and still output samples. The do/while drains any packet
// that claims several frames. `failures` must be above 0, so at least some payloads are rejected.
TEST(SableInterface, CorruptPayloadsAreConcealedNeverReadPastTheirEnd) {
    CodecPair codec;
    SBL_DecoderControl dc{};
    dc.apiSampleRateHz = 8000;
    unsigned seed = 12345;
    int failures = 0;
    for (int i = 0; i < 200; i++) {
        std::vector<std::uint8_t> junk(1 + (i % 60));
        for (auto& b : junk) {
            seed = seed * 1103515245 + 12345;
            b = static_cast<std::uint8_t>(seed >> 16);
        }
        std::int16_t pcm[960];
        std::int16_t n = 0;
        do {
            const int r = SBL_SDK_Decode(codec.decoder(), &dc, 0, junk.data(), static_cast<int>(junk.size()), pcm, &n);
            EXPECT_TRUE(r == 0 || r == -11 || r == -12) << r;
            if (r) failures++;
            EXPECT_GT(n, 0);
        } while (dc.moreFramesPending);
    }
    EXPECT_GT(failures, 0);
}

}  // namespace
}  // namespace pv::test::sable
