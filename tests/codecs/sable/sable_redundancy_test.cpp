// In-band redundancy (LBRR), discontinuous transmission and concealment.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "codecs/sable/sable.h"
#include "codecs/sable/sable_test_support.h"

namespace pv::test::sable {
namespace {

constexpr int kRate = 8000;
// 20 ms at 8000 Hz: 160 samples.
constexpr int kFrame = kRate / 50;

// `dtxEnabled` is left 0 by value-initialisation, so tests that want DTX set it themselves.
SBL_EncoderControl phoneControl() {
    SBL_EncoderControl c{};
    c.apiSampleRateHz = kRate;
    c.maxInternalSampleRateHz = kRate;
    c.packetSamples = kFrame;
    c.targetBitRate = 12000;
    c.lossPercent = 5;
    c.complexityMode = 0;
    c.inBandFecEnabled = 1;
    return c;
}

// Over 42 silent frames with DTX on, frames 1–5, 21–26 and 42 are sent. After the first five,
// silence is sent in a 21-frame cycle: six frames out (21–26), then fifteen suppressed (27–41),
// and frame 42 starts the next cycle.
TEST(SableDtx, SilenceIsSentSixFramesInTwentyOne) {
    CodecPair codec;
    SBL_EncoderControl c = phoneControl();
    c.dtxEnabled = 1;
    const std::vector<std::int16_t> silence(kFrame, 0);
    std::vector<int> delivered;
    for (int f = 1; f <= 42; f++) {
        std::uint8_t out[2048];
        std::int16_t n = sizeof(out);
        ASSERT_EQ(SBL_SDK_Encode(codec.encoder(), &c, silence.data(), kFrame, out, &n), 0);
        if (n > 0) delivered.push_back(f);
    }
    const std::vector<int> expected = {1, 2, 3, 4, 5, 21, 22, 23, 24, 25, 26, 42};
    EXPECT_EQ(delivered, expected);
}

TEST(SableDtx, WithoutDtxEverySilentFrameIsSent) {
    CodecPair codec;
    SBL_EncoderControl c = phoneControl();
    const std::vector<std::int16_t> silence(kFrame, 0);
    for (int f = 0; f < 30; f++) {
        std::uint8_t out[2048];
        std::int16_t n = sizeof(out);
        ASSERT_EQ(SBL_SDK_Encode(codec.encoder(), &c, silence.data(), kFrame, out, &n), 0);
        EXPECT_GT(n, 0);
    }
}

struct Stream {
    std::vector<std::int16_t> pcm;
    std::vector<std::vector<std::uint8_t>> packets;
};

// The speech is encoded with default EncoderSettings in a fresh codec. The PCM is kept so that
// decoded output can be compared against it.
Stream encodeSpeech() {
    Stream s;
    s.pcm = loadSpeech("speech_kal_8k.wav");
    CodecPair codec;
    EncoderSettings e;
    s.packets = encodeSignal(codec.encoder(), e, s.pcm);
    return s;
}

TEST(SableLbrr, ActiveFramesTravelAgainInTheNextPacket) {
    const Stream s = encodeSpeech();
    int withCopy = 0;
    // The search starts at packet 1, because packet 0 has no earlier frame to copy.
    for (std::size_t i = 1; i < s.packets.size(); i++) {
        std::uint8_t lbrr[1024];
        std::int16_t n = 0;
        const auto& p = s.packets[i];
        SBL_SDK_search_for_LBRR(p.data(), static_cast<int>(p.size()), 1, lbrr, &n);
        if (n > 0) {
            withCopy++;
            std::int16_t none = 5;
            SBL_SDK_search_for_LBRR(p.data(), static_cast<int>(p.size()), 2, lbrr, &none);
            // A copy at offset 1 must never be matched by one at offset 2. More than a third of
            // the packets must carry a copy.
            EXPECT_EQ(none, 0) << "the encoder only places copies one packet later";
        }
    }
    EXPECT_GT(withCopy, static_cast<int>(s.packets.size() / 3));
}

TEST(SableLbrr, DecoderLearnsTheSendersFecOffset) {
    const Stream s = encodeSpeech();
    CodecPair codec;
    SBL_DecoderControl dc{};
    dc.apiSampleRateHz = kRate;
    int sawOffset1 = 0;
    for (const auto& p : s.packets) {
        std::int16_t pcm[960];
        std::int16_t n = 0;
        // The result code is ignored here; only the learned `fecOffset` is counted.
        SBL_SDK_Decode(codec.decoder(), &dc, 0, p.data(), static_cast<int>(p.size()), pcm, &n);
        if (dc.fecOffset == 1) sawOffset1++;
    }
    EXPECT_GT(sawOffset1, 0);
}

// Every fifth packet is lost. Recovering it from the next packet's copy
// must come closer to the original than concealing it.
TEST(SableLbrr, RecoveredFrameIsCloserThanConcealment) {
    const Stream s = encodeSpeech();
    CodecPair conceal, recover;
    SBL_DecoderControl dcA{}, dcB{};
    dcA.apiSampleRateHz = dcB.apiSampleRateHz = kRate;
    std::vector<std::int16_t> outA, outB;
    std::vector<bool> lost;
    int recovered = 0;
    for (std::size_t i = 0; i < s.packets.size(); i++) {
        std::int16_t a[960], b[960];
        std::int16_t na = 0, nb = 0;
        const auto& p = s.packets[i];
        // Packets with i % 5 == 3 are lost, unless it is the last packet, which has no successor
        // to recover from.
        const bool isLost = i % 5 == 3 && i + 1 < s.packets.size();
        if (isLost) {
            SBL_SDK_Decode(conceal.decoder(), &dcA, 1, nullptr, 0, a, &na);
            std::uint8_t lbrr[1024];
            std::int16_t nl = 0;
            const auto& next = s.packets[i + 1];
            SBL_SDK_search_for_LBRR(next.data(), static_cast<int>(next.size()), 1, lbrr, &nl);
            if (nl > 0) {
                // The recovered copy is decoded as an ordinary packet, with the lost flag 0. If no
                // copy is found, the packet is concealed like in the other decoder.
                SBL_SDK_Decode(recover.decoder(), &dcB, 0, lbrr, nl, b, &nb);
                recovered++;
            } else {
                SBL_SDK_Decode(recover.decoder(), &dcB, 1, nullptr, 0, b, &nb);
            }
        } else {
            SBL_SDK_Decode(conceal.decoder(), &dcA, 0, p.data(), static_cast<int>(p.size()), a, &na);
            SBL_SDK_Decode(recover.decoder(), &dcB, 0, p.data(), static_cast<int>(p.size()), b, &nb);
        }
        outA.insert(outA.end(), a, a + na);
        outB.insert(outB.end(), b, b + nb);
        // The mask is marked only where the recovering decoder produced samples for the lost
        // packet. Its length follows `na`, one flag per concealed sample.
        lost.insert(lost.end(), na, isLost && nb > 0);
    }
    ASSERT_GT(recovered, 10);
    // The delay is measured on the recovered output and then used for both outputs.
    const int delay = bestDelay(s.pcm, outB, kRate / 100);
    // Error energy on the lost frames only.
    double errA = 0, errB = 0;
    // Only samples inside lost frames count, compared at the same delay.
    for (std::size_t i = 0; i + delay < outA.size() && i < s.pcm.size(); i++) {
        if (!lost[i + delay]) continue;
        const double da = double(s.pcm[i]) - outA[i + delay];
        const double db = double(s.pcm[i]) - outB[i + delay];
        errA += da * da;
        errB += db * db;
    }
    const double lsdA = lpcSpectralDistortion(s.pcm, outA, kRate, delay);
    const double lsdB = lpcSpectralDistortion(s.pcm, outB, kRate, delay);
    std::printf("lost frames: error energy concealed %.3g, recovered %.3g; LSD %.2f vs %.2f dB\n", errA, errB, lsdA,
                lsdB);
    EXPECT_LT(errB, errA);
    EXPECT_LT(lsdB, lsdA);
}

TEST(SableConcealment, LostFramesFadeButDoNotFallSilentAtOnce) {
    const Stream s = encodeSpeech();
    CodecPair codec;
    SBL_DecoderControl dc{};
    dc.apiSampleRateHz = kRate;
    std::int16_t pcm[960];
    std::int16_t n = 0;
    // Decode up to the loudest frame, then lose ten frames: the fade must show
    // above the comfort noise that fills a long gap.
    std::size_t loudest = 10;
    double most = 0;
    // The loudest 160-sample frame of the original is chosen, with ten packets kept on either
    // side. Packet f is taken to match PCM frame f.
    for (std::size_t f = 10; f + 10 < s.packets.size(); f++) {
        double e = 0;
        for (int i = 0; i < kFrame; i++) e += double(s.pcm[f * kFrame + i]) * s.pcm[f * kFrame + i];
        if (e > most) {
            most = e;
            loudest = f;
        }
    }
    // Decoding runs up to and including the loudest packet, so the concealment starts from loud
    // speech.
    for (std::size_t i = 0; i <= loudest; i++)
        SBL_SDK_Decode(codec.decoder(), &dc, 0, s.packets[i].data(), static_cast<int>(s.packets[i].size()), pcm, &n);
    std::vector<double> energies;
    for (int f = 0; f < 10; f++) {
        // Each lost-flag call must return 0 and a full frame. The first concealed frame must carry
        // energy, and the tenth must carry less.
        ASSERT_EQ(SBL_SDK_Decode(codec.decoder(), &dc, 1, nullptr, 0, pcm, &n), 0);
        ASSERT_EQ(n, kFrame);
        double e = 0;
        for (int i = 0; i < n; i++) e += double(pcm[i]) * pcm[i];
        energies.push_back(e);
    }
    EXPECT_GT(energies[0], 0);
    EXPECT_LT(energies[9], energies[0]);
}

}  // namespace
}  // namespace pv::test::sable
