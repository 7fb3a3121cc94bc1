// The G.729 codec adapter in the stack's codec framework: its private name,
// packet parsing, silence suppression, decoding limits and concealment.
#include <gtest/gtest.h>
#include <pjlib.h>
#include <pjmedia.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "codecs/g729a/g729a.h"
#include "synthetic_speech.h"
#include "voip/g729_codec.h"

namespace pv::test {
namespace {

namespace g = g729_codec;

// Each test gets a fresh pjlib, media endpoint and G.729 adapter factory, torn down in reverse
// order; codec_ stays null until open() runs.
class G729Adapter : public ::testing::Test {
protected:
    void SetUp() override {
        // pj_init must come first, because the caching pool and the endpoint below are built on an
        // initialised pjlib.
        ASSERT_EQ(pj_init(), PJ_SUCCESS);
        pj_caching_pool_init(&cp_, nullptr, 0);
        ASSERT_EQ(pjmedia_endpt_create(&cp_.factory, nullptr, 1, &endpt_), PJ_SUCCESS);
        // Registers the adapter's factory with the endpoint's codec manager, which is how find()
        // and open() reach it.
        ASSERT_EQ(pjmedia_codec_g729_init(endpt_), PJ_SUCCESS);
        mgr_ = pjmedia_endpt_get_codec_mgr(endpt_);
    }
    void TearDown() override {
        // Only a test that called open() has a codec; it is closed before being handed back to the
        // manager.
        if (codec_) {
            pjmedia_codec_close(codec_);
            pjmedia_codec_mgr_dealloc_codec(mgr_, codec_);
        }
        pjmedia_endpt_destroy(endpt_);  // destroys the factory too
        // The pool goes after the endpoint, whose memory comes from this pool's factory.
        pj_caching_pool_destroy(&cp_);
        pj_shutdown();
    }
    // The codec the manager knows under this id, or null.
    const pjmedia_codec_info* find(const char* id) {
        pj_str_t s = pj_str(const_cast<char*>(id));
        // count is both the capacity (one) and, on return, the number of matches; a failed lookup
        // or zero matches gives null.
        unsigned count = 1;
        const pjmedia_codec_info* info[1] = {};
        if (pjmedia_codec_mgr_find_codecs_by_id(mgr_, &s, &count, info, nullptr) != PJ_SUCCESS || count == 0)
            return nullptr;
        return info[0];
    }
    // Takes the manager's defaults, overrides vad and plc, then runs alloc, init and open in that
    // order; param_ is kept so a test can change it and call modify. A failed ASSERT records a
    // fatal failure and returns from this helper only.
    void open(bool vad = false, bool plc = true) {
        const pjmedia_codec_info* info = find(g::kCodecId);
        ASSERT_NE(info, nullptr);
        ASSERT_EQ(pjmedia_codec_mgr_get_default_param(mgr_, info, &param_), PJ_SUCCESS);
        param_.setting.vad = vad;
        param_.setting.plc = plc;
        ASSERT_EQ(pjmedia_codec_mgr_alloc_codec(mgr_, info, &codec_), PJ_SUCCESS);
        ASSERT_EQ(pjmedia_codec_init(codec_, nullptr), PJ_SUCCESS);
        ASSERT_EQ(pjmedia_codec_open(codec_, &param_), PJ_SUCCESS);
    }
    // Sizes are in bytes, so 160 samples give 320, and ts is in samples; out is reset to 64 zero
    // bytes. The returned frame carries what the codec set: AUDIO with a payload, or NONE when
    // silence suppression sent nothing.
    pjmedia_frame encode(const std::int16_t* pcm, std::size_t samples, std::uint64_t ts, std::vector<std::uint8_t>* out) {
        pjmedia_frame in{};
        in.type = PJMEDIA_FRAME_TYPE_AUDIO;
        in.buf = const_cast<std::int16_t*>(pcm);
        in.size = samples * 2;
        in.timestamp.u64 = ts;
        out->assign(64, 0);
        pjmedia_frame o{};
        o.buf = out->data();
        EXPECT_EQ(pjmedia_codec_encode(codec_, &in, static_cast<unsigned>(out->size()), &o), PJ_SUCCESS);
        return o;
    }

    pj_caching_pool cp_;
    pjmedia_endpt* endpt_ = nullptr;
    pjmedia_codec_mgr* mgr_ = nullptr;
    pjmedia_codec* codec_ = nullptr;
    pjmedia_codec_param param_;
};

TEST_F(G729Adapter, OfferedOnlyUnderItsPrivateNameAndDynamicPayloadType) {
    EXPECT_EQ(find("G729/8000"), nullptr);  // a standard peer cannot pick it
    const pjmedia_codec_info* info = find(g::kCodecId);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(std::string(info->encoding_name.ptr, info->encoding_name.slen), "PV-G729A");
    EXPECT_EQ(info->pt, 108u);
    // RTP dynamic payload types start at 96.
    EXPECT_GE(info->pt, 96u);
    pjmedia_codec_param p;
    ASSERT_EQ(pjmedia_codec_mgr_get_default_param(mgr_, info, &p), PJ_SUCCESS);
    // Ten-millisecond frames, two per packet: at 8000 bit/s, 20 ms is 160 bits, which is 20 bytes
    // per packet.
    EXPECT_EQ(p.info.frm_ptime, 10);
    EXPECT_EQ(p.setting.frm_per_pkt, 2);
    EXPECT_EQ(p.info.avg_bps, 8000u);
    EXPECT_TRUE(p.setting.vad);
    EXPECT_TRUE(p.setting.plc);
    ASSERT_EQ(p.setting.dec_fmtp.cnt, 1);
    EXPECT_EQ(std::string(p.setting.dec_fmtp.param[0].name.ptr, p.setting.dec_fmtp.param[0].name.slen), "annexb");
}

TEST_F(G729Adapter, PacketsSplitIntoTenByteFramesAndIgnoreATrailer) {
    open();
    // Only the payload length matters to these cases, so zero bytes are enough.
    std::uint8_t payload[22] = {};
    struct Case {
        std::size_t size;
        unsigned frames;
    } cases[] = {{20, 2}, {22, 2}, {9, 0}, {0, 0}, {30, 3}};
    for (const auto& c : cases) {
        pjmedia_frame frames[4];
        unsigned count = 4;
        pj_timestamp ts;
        ts.u64 = 16000;
        std::vector<std::uint8_t> buf(payload, payload + sizeof payload);
        buf.resize(c.size);
        ASSERT_EQ(pjmedia_codec_parse(codec_, buf.data(), buf.size(), &ts, &count, frames), PJ_SUCCESS);
        ASSERT_EQ(count, c.frames) << c.size;
        for (unsigned i = 0; i < count; ++i) {
            EXPECT_EQ(frames[i].size, 10u);
            // Each frame is 80 samples after the one before it: 16000, 16080, 16160.
            EXPECT_EQ(frames[i].timestamp.u64, 16000u + 80 * i);
            // Frames point into the packet buffer at 10-byte steps, not into copies of it.
            EXPECT_EQ(frames[i].buf, buf.data() + 10 * i);
        }
    }
}

// Two 10 ms frames per 20 ms of PCM, exactly what the codec library makes;
// decoding gives the library's samples too (with concealment off: the
// concealment's history smooths what it saves).
TEST_F(G729Adapter, EncodesAndDecodesAsTheCodecDoes) {
    open(false, false);
    const auto pcm = syntheticSpeech(8000, 150, 9000, 8000, 1);
    // A reference encoder and decoder run in step with the adapter, each in a state buffer sized
    // by the library.
    std::vector<std::uint8_t> enc(g729a_enc_mem_size()), dec(g729a_dec_mem_size());
    g729a_enc_init(enc.data());
    g729a_dec_init(dec.data());
    // The loop steps 160 samples (20 ms) at a time, and each packet's timestamp is its sample
    // offset.
    for (std::size_t at = 0; at + 160 <= pcm.size(); at += 160) {
        std::vector<std::uint8_t> out;
        const pjmedia_frame f = encode(&pcm[at], 160, at, &out);
        ASSERT_EQ(f.type, PJMEDIA_FRAME_TYPE_AUDIO);
        ASSERT_EQ(f.size, 20u);
        std::uint8_t ref[20];
        g729a_enc_process(enc.data(), &pcm[at], ref);
        // The adapter's one 20-byte packet must equal two library frames of 10 bytes each: samples
        // 0..79, then 80..159.
        g729a_enc_process(enc.data(), &pcm[at + 80], ref + 10);
        ASSERT_EQ(std::memcmp(out.data(), ref, 20), 0) << at;
        // Each 10-byte frame is decoded on its own to 80 samples (160 bytes). Both decoders get
        // the same frames in the same order, so their states stay comparable frame after frame.
        for (int k = 0; k < 2; ++k) {
            pjmedia_frame in{};
            in.type = PJMEDIA_FRAME_TYPE_AUDIO;
            in.buf = out.data() + 10 * k;
            in.size = 10;
            std::int16_t pcm_out[80], pcm_ref[80];
            pjmedia_frame o{};
            o.buf = pcm_out;
            ASSERT_EQ(pjmedia_codec_decode(codec_, &in, sizeof pcm_out, &o), PJ_SUCCESS);
            ASSERT_EQ(o.size, 160u);
            g729a_dec_process(dec.data(), ref + 10 * k, pcm_ref, 0);
            ASSERT_EQ(std::memcmp(pcm_out, pcm_ref, sizeof pcm_ref), 0);
        }
    }
}

TEST_F(G729Adapter, SilenceIsSuppressedForFiveSecondsAtATime) {
    open(true);
    std::vector<std::int16_t> speech(160);
    // One second of sine tone (50 frames of 160 samples), and every frame of it must go out as
    // audio.
    for (std::size_t i = 0; i < speech.size(); ++i) speech[i] = static_cast<std::int16_t>(8000 * std::sin(0.3 * i));
    const std::vector<std::int16_t> silence(160, 0);
    std::vector<std::uint8_t> out;
    for (std::uint64_t ts = 0; ts < 8000; ts += 160)
        ASSERT_EQ(encode(speech.data(), 160, ts, &out).type, PJMEDIA_FRAME_TYPE_AUDIO) << ts;
    // The detector takes a moment to call the silence silent; from then on
    // nothing goes out until 40000 samples after the last packet sent.
    std::uint64_t ts = 8000, last_sent = 0;
    // Allows up to one more second for the detector. last_sent ends as the timestamp of the last
    // silent frame still sent, or stays 0 if the very first was suppressed.
    for (; ts < 8000 + 8000; ts += 160) {
        if (encode(silence.data(), 160, ts, &out).type == PJMEDIA_FRAME_TYPE_NONE) break;
        last_sent = ts;
    }
    ASSERT_LT(ts, 16000u) << "silence never detected";
    // 40000 samples at 8000 Hz is five seconds; every frame inside that span sends nothing.
    for (ts += 160; ts < last_sent + 40000; ts += 160)
        ASSERT_EQ(encode(silence.data(), 160, ts, &out).type, PJMEDIA_FRAME_TYPE_NONE) << ts;
    // At exactly last_sent + 40000 one packet goes out, and the frame after it is suppressed
    // again.
    EXPECT_EQ(encode(silence.data(), 160, ts, &out).type, PJMEDIA_FRAME_TYPE_AUDIO);
    EXPECT_EQ(out.size() >= 20, true);
    EXPECT_EQ(encode(silence.data(), 160, ts + 160, &out).type, PJMEDIA_FRAME_TYPE_NONE);
}

TEST_F(G729Adapter, ShortBuffersAreRefusedAndLeaveTheDecoderAsItWas) {
    open(false, false);
    const auto pcm = syntheticSpeech(1600, 150, 9000, 8000, 3);
    std::vector<std::uint8_t> dec(g729a_dec_mem_size());
    g729a_dec_init(dec.data());
    for (std::size_t at = 0; at + 160 <= pcm.size(); at += 160) {
        std::vector<std::uint8_t> bits;
        // Only the first of the two 10-byte frames in each packet is decoded below.
        encode(&pcm[at], 160, at, &bits);
        pjmedia_frame in{};
        in.type = PJMEDIA_FRAME_TYPE_AUDIO;
        in.buf = bits.data();
        in.size = 10;
        std::int16_t out[80], ref[80];
        pjmedia_frame o{};
        o.buf = out;
        // An output buffer of 159 bytes, one short of the 160 that a frame decodes to, is refused.
        EXPECT_EQ(pjmedia_codec_decode(codec_, &in, 159, &o), PJMEDIA_CODEC_EPCMTOOSHORT);
        in.size = 9;
        EXPECT_EQ(pjmedia_codec_decode(codec_, &in, sizeof out, &o), PJMEDIA_CODEC_EFRMTOOSHORT);
        in.size = 10;
        ASSERT_EQ(pjmedia_codec_decode(codec_, &in, sizeof out, &o), PJ_SUCCESS);
        // The reference decoder sees only the calls that succeeded. Matching output shows that
        // neither refused call changed the adapter's decoder state.
        g729a_dec_process(dec.data(), bits.data(), ref, 0);
        ASSERT_EQ(std::memcmp(out, ref, sizeof ref), 0);
    }
}

TEST_F(G729Adapter, LostFramesAreConcealedWhenConcealmentIsOn) {
    open();
    std::int16_t out[80];
    pjmedia_frame o{};
    o.buf = out;
    // Recover has the same 160-byte output minimum as decode.
    EXPECT_EQ(pjmedia_codec_recover(codec_, 159, &o), PJMEDIA_CODEC_EPCMTOOSHORT);
    ASSERT_EQ(pjmedia_codec_recover(codec_, sizeof out, &o), PJ_SUCCESS);
    EXPECT_EQ(o.size, 160u);

    // Turning concealment off through modify makes recover fail with PJ_EINVALIDOP instead of
    // producing samples.
    param_.setting.plc = 0;
    ASSERT_EQ(pjmedia_codec_modify(codec_, &param_), PJ_SUCCESS);
    EXPECT_EQ(pjmedia_codec_recover(codec_, sizeof out, &o), PJ_EINVALIDOP);
    // modify refuses a changed payload type with PJMEDIA_EINVALIDPT.
    param_.info.pt = 18;
    EXPECT_EQ(pjmedia_codec_modify(codec_, &param_), PJMEDIA_EINVALIDPT);
}

}  // namespace
}  // namespace pv::test
