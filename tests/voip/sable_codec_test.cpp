// The SABLE codec adapter in the stack's codec framework: modes and their
// bit rates, encoding one frame per packet, and loss recovery that reads
// the redundant copy out of the packets waiting in the jitter buffer.
#include <gtest/gtest.h>

#include <pjlib.h>
#include <pjmedia.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "codecs/sable/sable.h"
#include "platform/audio/wav_file.h"
#include "support/temp_home.h"
#include "voip/extended_codec.h"
#include "voip/sable_codec.h"

namespace pv::test {
namespace {

// The levels are checked point by point, including a negative quality and qualities above the
// table's top. Both 12 and 20 give level 5, while 4 gives 3 and 5 gives 2, so no case can be
// inferred from its neighbours.
TEST(SableCodecQuality, QualityMapsToBitRateLevels) {
    const struct {
        int quality;
        int level;
    } cases[] = {{-1, 3}, {0, 1}, {2, 1}, {3, 2}, {4, 3}, {5, 2}, {8, 4}, {11, 5}, {12, 5}, {20, 5}};
    for (const auto& c : cases) EXPECT_EQ(pjmedia_codec_sable_quality_level(c.quality), c.level) << c.quality;
}

// Each test gets its own library init, caching pool and media endpoint; the SABLE factory is
// registered only by the test's own init call.
class SableCodec : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(pj_init(), PJ_SUCCESS);
        pj_caching_pool_init(&cp_, nullptr, 0);
        ASSERT_EQ(pjmedia_endpt_create2(&cp_.factory, nullptr, 0, &endpt_), PJ_SUCCESS);
        mgr_ = pjmedia_endpt_get_codec_mgr(endpt_);
    }
    // The codec factory is deinitialized before the endpoint and pool it was registered with are
    // destroyed, the reverse of SetUp.
    void TearDown() override {
        pjmedia_codec_sable_deinit();
        pjmedia_endpt_destroy2(endpt_);
        pj_caching_pool_destroy(&cp_);
        pj_shutdown();
    }

    // Enumerates at most 32 codecs of every kind and keeps only those whose encoding name is
    // SABLE, one entry per registered clock rate.
    std::vector<pjmedia_codec_info> sableModes() {
        pjmedia_codec_info info[32];
        unsigned prio[32];
        unsigned count = 32;
        EXPECT_EQ(pjmedia_codec_mgr_enum_codecs(mgr_, &count, info, prio), PJ_SUCCESS);
        std::vector<pjmedia_codec_info> out;
        for (unsigned i = 0; i < count; i++)
            if (std::string(info[i].encoding_name.ptr, info[i].encoding_name.slen) == "SABLE") out.push_back(info[i]);
        return out;
    }

    // Looks up exactly one codec by its "SABLE/<rate>" id, fills param with its defaults and opens
    // the codec with those same defaults. The caller owns the result and must close and dealloc
    // it. Failures are only non-fatal expectations, so a null codec can still come back.
    pjmedia_codec* open(unsigned clockRate, pjmedia_codec_param* param) {
        const pjmedia_codec_info* info = nullptr;
        unsigned count = 1;
        const std::string id = "SABLE/" + std::to_string(clockRate);
        pj_str_t pjId = pj_str(const_cast<char*>(id.c_str()));
        EXPECT_EQ(pjmedia_codec_mgr_find_codecs_by_id(mgr_, &pjId, &count, &info, nullptr), PJ_SUCCESS);
        EXPECT_EQ(count, 1u);
        EXPECT_EQ(pjmedia_codec_mgr_get_default_param(mgr_, info, param), PJ_SUCCESS);
        pjmedia_codec* codec = nullptr;
        EXPECT_EQ(pjmedia_codec_mgr_alloc_codec(mgr_, info, &codec), PJ_SUCCESS);
        EXPECT_EQ(pjmedia_codec_init(codec, nullptr), PJ_SUCCESS);
        EXPECT_EQ(pjmedia_codec_open(codec, param), PJ_SUCCESS);
        return codec;
    }

    pj_caching_pool cp_;
    pjmedia_endpt* endpt_ = nullptr;
    pjmedia_codec_mgr* mgr_ = nullptr;
};

// Returns an empty vector when the fixture cannot be read, so callers then encode no packets.
std::vector<std::int16_t> speech() {
    auto r = readWavFile((sourceDir() / "tests/codecs/sable/fixtures/speech_kal_8k.wav").string());
    EXPECT_TRUE(r.audio) << r.error;
    return r.audio ? r.audio->samples : std::vector<std::int16_t>{};
}

// Cuts pcm into whole frames of spf samples and encodes each one into its own packet; a trailing
// partial frame is dropped. The input size is in bytes, two per 16-bit sample, so spf 160 at 8 kHz
// gives 320 bytes per frame.
std::vector<std::vector<std::uint8_t>> encodeAll(pjmedia_codec* codec, const std::vector<std::int16_t>& pcm,
                                                 unsigned spf) {
    std::vector<std::vector<std::uint8_t>> packets;
    for (std::size_t pos = 0; pos + spf <= pcm.size(); pos += spf) {
        pjmedia_frame in{};
        in.type = PJMEDIA_FRAME_TYPE_AUDIO;
        in.buf = const_cast<std::int16_t*>(pcm.data() + pos);
        in.size = spf * 2;
        // The encoder is told this is all the room it has for one packet.
        std::uint8_t buf[1500];
        pjmedia_frame out{};
        out.buf = buf;
        EXPECT_EQ(pjmedia_codec_encode(codec, &in, sizeof(buf), &out), PJ_SUCCESS);
        EXPECT_EQ(out.type, PJMEDIA_FRAME_TYPE_AUDIO);
        packets.emplace_back(buf, buf + out.size);
    }
    return packets;
}

TEST_F(SableCodec, OptionsLeaveModesOut) {
    // Excluding the 16 and 32 kHz modes leaves the 8 kHz mode alone, registered with payload type
    // 105.
    ASSERT_EQ(pjmedia_codec_sable_init(endpt_, PJMEDIA_SABLE_NO_16000 | PJMEDIA_SABLE_NO_32000, 4, -1), PJ_SUCCESS);
    const auto modes = sableModes();
    ASSERT_EQ(modes.size(), 1u);
    EXPECT_EQ(modes[0].clock_rate, 8000u);
    EXPECT_EQ(modes[0].pt, 105u);
}

TEST_F(SableCodec, AllModesCarryTheirBitRates) {
    ASSERT_EQ(pjmedia_codec_sable_init(endpt_, 0, 4, -1), PJ_SUCCESS);
    EXPECT_EQ(pjmedia_codec_sable_init(endpt_, 0, 8, -1), PJ_SUCCESS);  // once only
    // Still three modes after the second init, so that call registered no duplicates.
    EXPECT_EQ(sableModes().size(), 3u);
    const struct {
        unsigned rate;
        unsigned bps;
    } cases[] = {{8000, 12000}, {16000, 24000}, {32000, 48000}};
    for (const auto& c : cases) {
        pjmedia_codec_param param;
        pjmedia_codec* codec = open(c.rate, &param);
        EXPECT_EQ(param.info.avg_bps, c.bps);
        // The peak rate is declared as twice the average, for example 24000 average and 48000 peak
        // at 16 kHz.
        EXPECT_EQ(param.info.max_bps, 2 * c.bps);
        EXPECT_EQ(param.info.frm_ptime, 20);
        EXPECT_EQ(param.setting.plc, 1);
        EXPECT_EQ(param.setting.vad, 0);
        // Every mode encodes, 32 kHz included.
        std::vector<std::int16_t> tone(c.rate / 50 * 10);
        // Ten 20 ms frames of a sine: rate / 50 samples per frame, so 160 per frame and 1600 in
        // all at 8 kHz.
        for (std::size_t i = 0; i < tone.size(); i++) tone[i] = static_cast<std::int16_t>(6000 * std::sin(0.05 * i));
        const auto packets = encodeAll(codec, tone, c.rate / 50);
        // Only the last packet is checked, after the encoder has already taken nine frames.
        EXPECT_GT(packets.back().size(), 0u) << c.rate;
        pjmedia_codec_close(codec);
        pjmedia_codec_mgr_dealloc_codec(mgr_, codec);
    }
}

TEST_F(SableCodec, AnEncoderAnsweringZeroBytesSendsNothing) {
    ASSERT_EQ(pjmedia_codec_sable_init(endpt_, 0, 4, -1), PJ_SUCCESS);
    pjmedia_codec_param param;
    pjmedia_codec* codec = open(8000, &param);
    std::vector<std::int16_t> pcm(160, 1000);
    pjmedia_frame in{};
    in.type = PJMEDIA_FRAME_TYPE_AUDIO;
    in.buf = pcm.data();
    in.size = 320;
    // Four bytes of room is too little for a packet; the adapter still returns success and marks
    // the frame as carrying nothing instead of failing.
    std::uint8_t buf[4];
    pjmedia_frame out{};
    out.buf = buf;
    EXPECT_EQ(pjmedia_codec_encode(codec, &in, sizeof(buf), &out), PJ_SUCCESS);
    EXPECT_EQ(out.type, PJMEDIA_FRAME_TYPE_NONE);
    EXPECT_EQ(out.size, 0u);
    pjmedia_codec_close(codec);
    pjmedia_codec_mgr_dealloc_codec(mgr_, codec);
}

// The jitter buffer as the recovery sees it: packets waiting after the lost one.
struct FakeJitterBuffer {
    // Pointers into packet vectors that the test keeps alive; a null entry is a packet that has
    // not arrived.
    std::vector<const std::vector<std::uint8_t>*> waiting;
    int peeks = 0;
    // The callback handed to the decoder. It counts every call and yields the packet at offset, or
    // a null frame of size 0 for any offset past the list and for any null entry.
    static void peek(void* user, unsigned offset, const pj_uint8_t** frame, pj_size_t* size) {
        auto* jb = static_cast<FakeJitterBuffer*>(user);
        jb->peeks++;
        *frame = nullptr;
        *size = 0;
        if (offset < jb->waiting.size() && jb->waiting[offset]) {
            *frame = jb->waiting[offset]->data();
            *size = jb->waiting[offset]->size();
        }
    }
};

TEST_F(SableCodec, LostFrameIsRebuiltFromTheNextPacketsCopy) {
    ASSERT_EQ(pjmedia_codec_sable_init(endpt_, 0, 4, -1), PJ_SUCCESS);
    pjmedia_codec_param param;
    pjmedia_codec* enc = open(8000, &param);
    const auto packets = encodeAll(enc, speech(), 160);
    // param is overwritten with the same 8 kHz defaults before the decoder opens.
    pjmedia_codec* dec = open(8000, &param);
    FakeJitterBuffer jb;
    pjmedia_codec_ext_set(dec, &FakeJitterBuffer::peek, &jb);

    // A reference decoder that is handed the redundant copy by hand.
    std::int32_t size = 0;
    // The reference decoder runs on raw SDK state sized by the library. It must see the same
    // packet sequence as the adapter, so that both stay in lockstep and their output can be
    // compared sample for sample.
    SBL_SDK_Get_Decoder_Size(&size);
    std::vector<std::uint8_t> ref(size);
    SBL_SDK_InitDecoder(ref.data());
    SBL_DecoderControl rc{};
    rc.apiSampleRateHz = 8000;

    int rebuilt = 0;
    // Stops two short of the end so that the two packets after a lost one always exist.
    for (std::size_t i = 0; i + 2 < packets.size(); i++) {
        std::int16_t got[160], want[160];
        std::int16_t n = 0;
        pjmedia_frame out{};
        out.buf = got;
        // Packets 3, 10, 17 and every seventh one after them are treated as lost and never decoded
        // directly.
        if (i % 7 == 3) {
            std::uint8_t lbrr[1024];
            std::int16_t nl = 0;
            // The reference pulls packet i's redundant copy out of packet i+1; when none is found
            // it falls back to decoding with no payload.
            SBL_SDK_search_for_LBRR(packets[i + 1].data(), static_cast<int>(packets[i + 1].size()), 1, lbrr, &nl);
            if (nl > 0) {
                rebuilt++;
                SBL_SDK_Decode(ref.data(), &rc, 0, lbrr, nl, want, &n);
            } else {
                SBL_SDK_Decode(ref.data(), &rc, 1, nullptr, 0, want, &n);
            }
            // The adapter gets only the jitter buffer's view of the two following packets and must
            // find the same copy on its own.
            jb.waiting = {&packets[i + 1], &packets[i + 2]};
            ASSERT_EQ(pjmedia_codec_recover(dec, sizeof(got), &out), PJ_SUCCESS);
        } else {
            SBL_SDK_Decode(ref.data(), &rc, 0, packets[i].data(), static_cast<int>(packets[i].size()), want, &n);
            pjmedia_frame in{};
            in.type = PJMEDIA_FRAME_TYPE_AUDIO;
            in.buf = const_cast<std::uint8_t*>(packets[i].data());
            in.size = packets[i].size();
            ASSERT_EQ(pjmedia_codec_decode(dec, &in, sizeof(got), &out), PJ_SUCCESS);
        }
        // 160 samples of 16 bits each.
        ASSERT_EQ(out.size, 320u);
        ASSERT_EQ(0, std::memcmp(got, want, sizeof(got))) << "packet " << i;
    }
    // More than ten of the losses must have been rebuilt from a copy rather than concealed.
    EXPECT_GT(rebuilt, 10);
    // The peek hook is removed before the decoder closes, while jb on this test's stack is still
    // alive.
    pjmedia_codec_ext_clear(dec);
    for (pjmedia_codec* c : {enc, dec}) {
        pjmedia_codec_close(c);
        pjmedia_codec_mgr_dealloc_codec(mgr_, c);
    }
}

TEST_F(SableCodec, ThirdLossInARowIsConcealedWithoutLookingAhead) {
    ASSERT_EQ(pjmedia_codec_sable_init(endpt_, 0, 4, -1), PJ_SUCCESS);
    pjmedia_codec_param param;
    pjmedia_codec* dec = open(8000, &param);
    FakeJitterBuffer jb;
    pjmedia_codec_ext_set(dec, &FakeJitterBuffer::peek, &jb);
    std::int16_t pcm[160];
    pjmedia_frame out{};
    out.buf = pcm;
    for (int loss = 1; loss <= 3; loss++) {
        const int before = jb.peeks;
        ASSERT_EQ(pjmedia_codec_recover(dec, sizeof(pcm), &out), PJ_SUCCESS);
        // The first two consecutive losses each look at two waiting packets; from the third loss
        // on, the decoder conceals without peeking.
        EXPECT_EQ(jb.peeks - before, loss <= 2 ? 2 : 0) << loss;
    }
    // A decoded frame starts the count again.
    std::uint8_t junk[3] = {1, 2, 3};
    pjmedia_frame in{};
    in.type = PJMEDIA_FRAME_TYPE_AUDIO;
    in.buf = junk;
    in.size = sizeof(junk);
    // Three junk bytes are enough to end the run of losses, whether or not they decode to speech.
    ASSERT_EQ(pjmedia_codec_decode(dec, &in, sizeof(pcm), &out), PJ_SUCCESS);
    const int before = jb.peeks;
    ASSERT_EQ(pjmedia_codec_recover(dec, sizeof(pcm), &out), PJ_SUCCESS);
    EXPECT_EQ(jb.peeks - before, 2);
    pjmedia_codec_ext_clear(dec);
    pjmedia_codec_close(dec);
    pjmedia_codec_mgr_dealloc_codec(mgr_, dec);
}

TEST_F(SableCodec, APacketTheDecoderCannotReadCountsConcealedNotDecoded) {
    ASSERT_EQ(pjmedia_codec_sable_init(endpt_, 0, 4, -1), PJ_SUCCESS);
    pjmedia_codec_param param;
    pjmedia_codec* enc = open(8000, &param);
    // Packet 40 must exist, so the speech fixture needs at least 41 frames, or 820 ms.
    const auto packets = encodeAll(enc, speech(), 160);
    pjmedia_codec* dec = open(8000, &param);
    // The counters are not tied to one codec, so they are cleared here to count only this test's
    // two decode calls.
    pjmedia_codec_sable_reset_stats();
    std::int16_t pcm[160];
    pjmedia_frame out{};
    out.buf = pcm;
    // Whole, then cut to its first byte.
    for (std::size_t size : {packets[40].size(), std::size_t{1}}) {
        pjmedia_frame in{};
        in.type = PJMEDIA_FRAME_TYPE_AUDIO;
        in.buf = const_cast<std::uint8_t*>(packets[40].data());
        in.size = size;
        // Both calls succeed; only the stats tell the readable packet apart from the one-byte
        // remnant.
        ASSERT_EQ(pjmedia_codec_decode(dec, &in, sizeof(pcm), &out), PJ_SUCCESS);
    }
    const auto stats = pjmedia_codec_sable_get_stats();
    EXPECT_EQ(stats.decoded, 1u);
    EXPECT_EQ(stats.concealed, 1u);
    for (pjmedia_codec* c : {enc, dec}) {
        pjmedia_codec_close(c);
        pjmedia_codec_mgr_dealloc_codec(mgr_, c);
    }
}

}  // namespace
}  // namespace pv::test
