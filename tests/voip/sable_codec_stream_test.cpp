// SABLE packets through a call's receiving side: the stream's jitter buffer
// and our port in front of it must hand every packet a phone may send to the
// decoder whole, or the decoder reads a cut packet as something else.
#include <gtest/gtest.h>

#include <pjlib.h>
#include <pjmedia.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "codecs/sable/sable.h"
#include "platform/audio/wav_file.h"
#include "support/temp_home.h"
#include "test_media_transport.h"
#include "test_stream_info.h"
#include "voip/sable_codec.h"
#include "voip/stack_defaults.h"
#include "voip/stream_port.h"

namespace pv::test {
namespace {

// The stack's log lines that tell of a packet cut on its way in.
std::mutex gLogMutex;
std::vector<std::string> gCutWarnings;
void keepCutWarnings(int, const char* data, int length) {
    const std::string line(data, static_cast<std::size_t>(length));
    if (line.find("truncated") == std::string::npos) return;
    const std::lock_guard lock(gLogMutex);
    gCutWarnings.push_back(line);
}

std::vector<std::int16_t> squareWave(unsigned rate, unsigned hz, std::size_t samples) {
    std::vector<std::int16_t> out(samples);
    for (std::size_t i = 0; i < samples; i++) out[i] = (i * 2 * hz / rate) % 2 ? -20000 : 20000;
    return out;
}

// The fixture's speech at another rate, each sample repeated (still speech
// to the encoder, with the images of its spectrum above it).
std::vector<std::int16_t> speechAt(unsigned rate) {
    const bool wide = rate >= 16000;
    auto r = readWavFile((sourceDir() / (wide ? "tests/codecs/sable/fixtures/speech_slt_16k.wav"
                                              : "tests/codecs/sable/fixtures/speech_kal_8k.wav"))
                             .string());
    EXPECT_TRUE(r.audio) << r.error;
    if (!r.audio) return {};
    const unsigned repeat = rate / (wide ? 16000 : 8000);
    std::vector<std::int16_t> out;
    for (std::int16_t s : r.audio->samples) out.insert(out.end(), repeat, s);
    return out;
}

std::vector<std::uint8_t> rtpPacket(unsigned pt, std::uint16_t seq, std::uint32_t ts,
                                    const std::vector<std::uint8_t>& payload) {
    std::vector<std::uint8_t> p(12);
    p[0] = 0x80;
    p[1] = static_cast<std::uint8_t>(pt);
    for (int i = 0; i < 2; i++) p[2 + i] = static_cast<std::uint8_t>(seq >> (8 - 8 * i));
    for (int i = 0; i < 4; i++) p[4 + i] = static_cast<std::uint8_t>(ts >> (24 - 8 * i));
    p[11] = 1;  // the peer's SSRC
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

class SableStream : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(pj_init(), PJ_SUCCESS);
        previousLog_ = pj_log_get_log_func();
        previousLevel_ = pj_log_get_level();
        pj_log_set_log_func(&keepCutWarnings);
        pj_log_set_level(4);
        gCutWarnings.clear();
        pj_caching_pool_init(&cp_, nullptr, 0);
        ASSERT_EQ(pjmedia_endpt_create2(&cp_.factory, nullptr, 0, &endpt_), PJ_SUCCESS);
        // As the phone registers it: the media configuration's quality.
        pjsua_media_config media;
        sip_media_config_default(&media);
        ASSERT_EQ(pjmedia_codec_sable_init(endpt_, 0, static_cast<int>(media.quality), -1), PJ_SUCCESS);
        mgr_ = pjmedia_endpt_get_codec_mgr(endpt_);
        pool_ = pj_pool_create(&cp_.factory, "sablestream", 4096, 4096, nullptr);
        ASSERT_EQ(pjmedia_event_mgr_create(pool_, PJMEDIA_EVENT_MGR_NO_THREAD, &events_), PJ_SUCCESS);
    }
    void TearDown() override {
        closeStream();
        if (events_) pjmedia_event_mgr_destroy(events_);
        if (pool_) pj_pool_release(pool_);
        pjmedia_codec_sable_deinit();
        if (endpt_) pjmedia_endpt_destroy2(endpt_);
        pj_caching_pool_destroy(&cp_);
        pj_log_set_log_func(previousLog_);
        pj_log_set_level(previousLevel_);
        pj_shutdown();
    }

    const pjmedia_codec_info* codecInfo(unsigned rate) {
        const pjmedia_codec_info* info = nullptr;
        unsigned count = 1;
        const std::string id = "SABLE/" + std::to_string(rate);
        pj_str_t pjId = pj_str(const_cast<char*>(id.c_str()));
        EXPECT_EQ(pjmedia_codec_mgr_find_codecs_by_id(mgr_, &pjId, &count, &info, nullptr), PJ_SUCCESS);
        return info;
    }

    // A call's receiving side at the rate, with our port in front: the
    // stream sized from the codec's parameters as the stack sizes it.
    void openStream(unsigned rate) {
        const pjmedia_codec_info* info = codecInfo(rate);
        ASSERT_TRUE(info);
        ASSERT_EQ(pjmedia_codec_mgr_get_default_param(mgr_, info, &param_), PJ_SUCCESS);
        pjmedia_stream_info si = testStreamInfo(*info, &param_);
        // Four frames wait: the port plays them as they come, none counts as
        // surplus (that would take two at once) and none is thrown away.
        si.jb_init = si.jb_min_pre = 80;
        si.jb_max_pre = 160;
        si.jb_max = 500;
        si.jb_discard_algo = PJMEDIA_JB_DISCARD_NONE;
        ASSERT_EQ(pjmedia_stream_create(endpt_, pool_, &si, &tp_.base, nullptr, &stream_), PJ_SUCCESS);
        ASSERT_EQ(pjmedia_stream_start(stream_), PJ_SUCCESS);
        ASSERT_EQ(pv_stream_port_create(stream_, &port_), PJ_SUCCESS);
        ASSERT_TRUE(tp_.rtpCb2);
    }
    void closeStream() {
        if (port_) pjmedia_port_destroy(std::exchange(port_, nullptr));
        if (stream_) pjmedia_stream_destroy(std::exchange(stream_, nullptr));
    }

    // What a phone sends at the rate: packets encoded with the room a
    // sending stream gives the encoder.
    std::vector<std::vector<std::uint8_t>> sent(unsigned rate, const std::vector<std::int16_t>& pcm) {
        pjmedia_codec_param param;
        pjmedia_codec* enc = nullptr;
        const pjmedia_codec_info* info = codecInfo(rate);
        EXPECT_EQ(pjmedia_codec_mgr_get_default_param(mgr_, info, &param), PJ_SUCCESS);
        EXPECT_EQ(pjmedia_codec_mgr_alloc_codec(mgr_, info, &enc), PJ_SUCCESS);
        EXPECT_EQ(pjmedia_codec_init(enc, nullptr), PJ_SUCCESS);
        EXPECT_EQ(pjmedia_codec_open(enc, &param), PJ_SUCCESS);
        const unsigned room = param.info.max_bps * PJMEDIA_MAX_FRAME_DURATION_MS / 8 / 1000 - sizeof(pjmedia_rtp_hdr);
        const unsigned spf = rate / 50;
        std::vector<std::vector<std::uint8_t>> packets;
        std::vector<std::uint8_t> buf(room);
        for (std::size_t pos = 0; pos + spf <= pcm.size(); pos += spf) {
            pjmedia_frame in{};
            in.type = PJMEDIA_FRAME_TYPE_AUDIO;
            in.buf = const_cast<std::int16_t*>(pcm.data() + pos);
            in.size = spf * sizeof(std::int16_t);
            pjmedia_frame out{};
            out.buf = buf.data();
            EXPECT_EQ(pjmedia_codec_encode(enc, &in, room, &out), PJ_SUCCESS);
            if (out.size) packets.emplace_back(buf.begin(), buf.begin() + static_cast<long>(out.size));
        }
        pjmedia_codec_close(enc);
        pjmedia_codec_mgr_dealloc_codec(mgr_, enc);
        return packets;
    }

    void receive(const std::vector<std::uint8_t>& payload) {
        tp_.receiveRtp(rtpPacket(param_.info.pt, seq_, seq_ * (param_.info.clock_rate / 50), payload));
        seq_++;
    }

    std::vector<std::int16_t> play() {
        std::vector<std::int16_t> pcm(PJMEDIA_PIA_SPF(&port_->info));
        pjmedia_frame frame{};
        frame.buf = pcm.data();
        frame.size = pcm.size() * sizeof(std::int16_t);
        EXPECT_EQ(pjmedia_port_get_frame(port_, &frame), PJ_SUCCESS);
        return pcm;
    }

    pj_log_func* previousLog_ = nullptr;
    int previousLevel_ = 0;
    pj_caching_pool cp_;
    pjmedia_endpt* endpt_ = nullptr;
    pjmedia_codec_mgr* mgr_ = nullptr;
    pj_pool_t* pool_ = nullptr;
    pjmedia_event_mgr* events_ = nullptr;
    pjmedia_codec_param param_{};
    TestMediaTransport tp_;
    pjmedia_stream* stream_ = nullptr;
    pjmedia_port* port_ = nullptr;
    std::uint16_t seq_ = 1;
};

TEST_F(SableStream, EveryPacketAPhoneSendsIsDecodedWholeAtEveryRate) {
    constexpr std::size_t kWaiting = 5;
    // Whether the signals make packets wider than one frame's share of the
    // codec's highest bit rate: what the stack would make the receiving
    // frames from the bit rate alone.
    const struct {
        unsigned rate;
        bool widerThanAFrameAtMaxRate;
    } cases[] = {{8000, true}, {16000, true}, {32000, false}};
    for (const auto& c : cases) {
        const unsigned rate = c.rate;
        SCOPED_TRACE(rate);
        std::vector<std::int16_t> signal = speechAt(rate);
        // A loud square wave makes the largest packets: above a hundred
        // bytes at 8 kHz.
        const auto square = squareWave(rate, 3000, rate * 2);
        signal.insert(signal.end(), square.begin(), square.end());
        const auto packets = sent(rate, signal);
        ASSERT_GT(packets.size(), 100u);
        std::size_t largest = 0;
        for (const auto& p : packets) largest = std::max(largest, p.size());

        openStream(rate);
        EXPECT_EQ(largest > param_.info.max_bps * 20 / 8000, c.widerThanAFrameAtMaxRate) << largest;

        // The same packets decoded straight away.
        std::int32_t size = 0;
        SBL_SDK_Get_Decoder_Size(&size);
        std::vector<std::uint8_t> ref(static_cast<std::size_t>(size));
        ASSERT_EQ(SBL_SDK_InitDecoder(ref.data()), 0);
        SBL_DecoderControl rc{};
        rc.apiSampleRateHz = static_cast<std::int32_t>(rate);
        const unsigned spf = rate / 50;

        for (std::size_t i = 0; i < kWaiting; i++) receive(packets[i]);
        for (std::size_t i = 0; i < packets.size(); i++) {
            if (i + kWaiting < packets.size()) receive(packets[i + kWaiting]);
            std::vector<std::int16_t> want(SBL_MAX_API_FRAME_SAMPLES);
            std::int16_t n = 0;
            SBL_SDK_Decode(ref.data(), &rc, 0, packets[i].data(), static_cast<std::int32_t>(packets[i].size()),
                           want.data(), &n);
            ASSERT_EQ(n, static_cast<std::int16_t>(spf));
            want.resize(spf);
            ASSERT_EQ(play(), want) << "packet " << i << " of " << packets[i].size() << " bytes";
        }
        closeStream();
        seq_ = 1;
    }
    const std::lock_guard lock(gLogMutex);
    EXPECT_TRUE(gCutWarnings.empty()) << gCutWarnings.size() << " cut, first: " << gCutWarnings.front();
}

}  // namespace
}  // namespace pv::test
