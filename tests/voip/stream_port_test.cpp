// The call's port: surplus frames and look-ahead over the stack's jitter
// buffer, and the frames it sends while the stack holds the call.
#include <gtest/gtest.h>
#include <pjlib.h>
#include <pjmedia.h>
#include <pjmedia/jbuf.h>

#include <cstdint>
#include <future>
#include <thread>
#include <vector>

#include "rtp_sink.h"
#include "test_media_transport.h"
#include "test_stream_info.h"
#include "voip/media_hooks.h"
#include "voip/stream_port.h"

namespace pv::test {
namespace {

class JitterBuffer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(pj_init(), PJ_SUCCESS);
        pj_caching_pool_init(&cp_, nullptr, 0);
        pool_ = pj_pool_create(&cp_.factory, "jb", 4096, 4096, nullptr);
        pj_str_t name = pj_str(const_cast<char*>("jb"));
        ASSERT_EQ(pjmedia_jbuf_create(pool_, &name, 10, 20, 25, &jb_), PJ_SUCCESS);
        ASSERT_EQ(pjmedia_jbuf_set_adaptive(jb_, 4, 4, 20), PJ_SUCCESS);
    }
    void TearDown() override {
        pjmedia_jbuf_destroy(jb_);
        pj_pool_release(pool_);
        pj_caching_pool_destroy(&cp_);
        pj_shutdown();
    }
    void put(int seq) {
        char frame[10] = {static_cast<char>(seq)};
        pjmedia_jbuf_put_frame(jb_, frame, sizeof frame, seq);
    }
    char take(char* first = nullptr) {
        char frame[10] = {};
        pj_size_t size = sizeof frame;
        char type = 0;
        pj_uint32_t bits = 0;
        pv_jbuf_get_frame(jb_, frame, &size, &type, &bits);
        if (first) *first = frame[0];
        return type;
    }
    pj_caching_pool cp_;
    pj_pool_t* pool_ = nullptr;
    pjmedia_jbuf* jb_ = nullptr;
};

TEST_F(JitterBuffer, ANormalFrameLeavingTwiceThePrefetchIsSurplus) {
    for (int seq = 1; seq <= 9; ++seq) put(seq);
    char first = 0;
    EXPECT_EQ(take(&first), PJMEDIA_JB_SURPLUS_FRAME);  // 8 left behind, prefetch 4
    EXPECT_EQ(first, 1);
    EXPECT_EQ(take(), PJMEDIA_JB_NORMAL_FRAME);  // 7 left
}

TEST_F(JitterBuffer, LookAheadSeesTheNextFramesButNotPastTheEndNorALostOne) {
    for (int seq : {1, 2, 3, 5, 6}) put(seq);  // 4 is missing
    take();
    const pj_uint8_t* f = nullptr;
    pj_size_t size = 0;
    pv_jbuf_peek_frame(jb_, false, 0, &f, &size);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f[0], 2);
    EXPECT_EQ(size, 10u);
    pv_jbuf_peek_frame(jb_, false, 2, &f, &size);  // the place of 4
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(size, 0u);
    pv_jbuf_peek_frame(jb_, false, 3, &f, &size);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f[0], 5);
    pv_jbuf_peek_frame(jb_, false, 5, &f, &size);
    EXPECT_EQ(f, nullptr);
    pv_jbuf_peek_frame(jb_, true, 0, &f, &size);  // prefetching: nothing
    EXPECT_EQ(f, nullptr);
}

TEST(JitterBufferSettings, UnsetValuesGetTheSoftphoneDefaults) {
    sip_jb_settings s{-1, -1, -1, -1};
    sip_jb_settings_default(20, &s);
    EXPECT_EQ(s.jb_max, 500);       // 25 frames
    EXPECT_EQ(s.jb_min_pre, 80);    // 4 frames
    EXPECT_EQ(s.jb_max_pre, 400);   // 20 frames
    EXPECT_EQ(s.jb_init, 80);
    sip_jb_settings g729{-1, -1, -1, -1};
    sip_jb_settings_default(10, &g729);
    EXPECT_EQ(g729.jb_min_pre, 40);
    EXPECT_EQ(g729.jb_max_pre, 400);  // 40 of 50 frames
    sip_jb_settings set{100, 60, 300, 1010};
    sip_jb_settings_default(20, &set);
    EXPECT_EQ(set.jb_max, 1020);  // rounded up to whole frames
    EXPECT_EQ(set.jb_min_pre, 60);
    EXPECT_EQ(set.jb_max_pre, 300);
    EXPECT_EQ(set.jb_init, 100);
}

// The stack at work on the call: another thread holds the call's lock
// (a group lock is its holder's again) until this goes.
class StackHoldingTheCall {
public:
    explicit StackHoldingTheCall(pj_grp_lock_t* lock)
        : thread_([this, lock] {
              pj_thread_desc desc{};
              pj_thread_t* self = nullptr;
              pj_thread_register("stack", desc, &self);
              pj_grp_lock_acquire(lock);
              taken_.set_value();
              release_.get_future().wait();
              pj_grp_lock_release(lock);
          }) {
        taken_.get_future().wait();
    }
    ~StackHoldingTheCall() {
        release_.set_value();
        thread_.join();
    }

private:
    std::promise<void> taken_, release_;
    std::thread thread_;
};

// A G.711 stream with our port in front of it, whose call lock the test holds.
class CallPort : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(pj_init(), PJ_SUCCESS);
        pj_caching_pool_init(&cp_, nullptr, 0);
        ASSERT_EQ(pjmedia_endpt_create2(&cp_.factory, nullptr, 0, &endpt_), PJ_SUCCESS);
        ASSERT_EQ(pjmedia_codec_g711_init(endpt_), PJ_SUCCESS);
        pool_ = pj_pool_create(&cp_.factory, "port", 4096, 4096, nullptr);
        // The stream reports its events there; this test reads none.
        ASSERT_EQ(pjmedia_event_mgr_create(pool_, PJMEDIA_EVENT_MGR_NO_THREAD, &events_), PJ_SUCCESS);
        pjmedia_codec_mgr* mgr = pjmedia_endpt_get_codec_mgr(endpt_);
        pj_str_t id = pj_str(const_cast<char*>("PCMU"));
        unsigned count = 1;
        const pjmedia_codec_info* ci = nullptr;
        ASSERT_EQ(pjmedia_codec_mgr_find_codecs_by_id(mgr, &id, &count, &ci, nullptr), PJ_SUCCESS);
        ASSERT_EQ(pjmedia_codec_mgr_get_default_param(mgr, ci, &param_), PJ_SUCCESS);
        param_.setting.vad = 0;  // every frame a packet

        pjmedia_stream_info si = testStreamInfo(*ci, &param_);
        ASSERT_EQ(pjmedia_stream_create(endpt_, pool_, &si, &tp_.base, nullptr, &stream_), PJ_SUCCESS);
        ASSERT_EQ(pjmedia_stream_start(stream_), PJ_SUCCESS);
        ASSERT_EQ(pj_grp_lock_create(pool_, nullptr, &callLock_), PJ_SUCCESS);
        pj_grp_lock_add_ref(callLock_);
        ASSERT_EQ(pv_stream_port_create(stream_, &port_, callLock_), PJ_SUCCESS);
    }
    void TearDown() override {
        if (port_) pjmedia_port_destroy(port_);
        if (callLock_) pj_grp_lock_dec_ref(callLock_);
        if (stream_) pjmedia_stream_destroy(stream_);
        if (events_) pjmedia_event_mgr_destroy(events_);
        if (pool_) pj_pool_release(pool_);
        if (endpt_) pjmedia_endpt_destroy(endpt_);
        pj_caching_pool_destroy(&cp_);
        pj_shutdown();
    }

    // The bridge's tick: a frame of one level.
    void put(std::int16_t level) {
        std::vector<std::int16_t> samples(PJMEDIA_PIA_SPF(&port_->info), level);
        pjmedia_frame frame{};
        frame.type = PJMEDIA_FRAME_TYPE_AUDIO;
        frame.buf = samples.data();
        frame.size = samples.size() * sizeof(std::int16_t);
        ASSERT_EQ(pjmedia_port_put_frame(port_, &frame), PJ_SUCCESS);
    }

    // The levels of the packets sent, in order, each rounded to the thousand
    // put (G.711 keeps them within a few percent); -1 where a sequence
    // number was skipped.
    std::vector<int> levelsSent() const {
        std::vector<int> levels;
        for (std::size_t i = 0; i < tp_.rtp.size(); ++i) {
            const auto& packet = tp_.rtp[i];
            if (i > 0) {
                const auto& before = tp_.rtp[i - 1];
                const int gap = ((packet[2] << 8 | packet[3]) - (before[2] << 8 | before[3]) + 65536) % 65536;
                if (gap != 1) levels.push_back(-1);
            }
            levels.push_back((ulawPeak({packet.begin() + 12, packet.end()}) + 500) / 1000 * 1000);
        }
        return levels;
    }

    // The tally the port gives as the stack stops the stream, under the call's lock.
    pv_stream_port_tally stop() {
        pv_stream_port_tally tally{99, 99};
        pj_grp_lock_acquire(callLock_);
        EXPECT_TRUE(pv_stream_port_stop(port_, &tally));
        pj_grp_lock_release(callLock_);
        return tally;
    }

    pj_caching_pool cp_;
    pjmedia_endpt* endpt_ = nullptr;
    pj_pool_t* pool_ = nullptr;
    pjmedia_event_mgr* events_ = nullptr;
    pjmedia_codec_param param_{};
    TestMediaTransport tp_;
    pjmedia_stream* stream_ = nullptr;
    pj_grp_lock_t* callLock_ = nullptr;
    pjmedia_port* port_ = nullptr;
};

TEST_F(CallPort, AFrameTheStackHeldBackGoesAheadOfTheNextAndOnlyOneWaits) {
    put(1000);
    {
        const StackHoldingTheCall stack(callLock_);
        put(2000);  // waits
        put(3000);  // one already waits: not sent
        EXPECT_EQ(levelsSent(), (std::vector<int>{1000}));
    }
    put(4000);
    EXPECT_EQ(levelsSent(), (std::vector<int>{1000, 2000, 4000}));
    const pv_stream_port_tally tally = stop();
    EXPECT_EQ(tally.sent_late, 1u);
    EXPECT_EQ(tally.not_sent, 1u);
}

TEST_F(CallPort, AFrameStillWaitingWhenTheStreamStopsIsNotSentAndNothingFollows) {
    put(1000);
    {
        const StackHoldingTheCall stack(callLock_);
        put(2000);
    }
    const pv_stream_port_tally tally = stop();
    EXPECT_EQ(tally.sent_late, 0u);
    EXPECT_EQ(tally.not_sent, 1u);
    put(3000);  // the bridge may tick once more before it lets go of the port
    EXPECT_EQ(levelsSent(), (std::vector<int>{1000}));
}

TEST_F(CallPort, OnlyOurPortsStop) {
    pjmedia_port* streamPort = nullptr;
    ASSERT_EQ(pjmedia_stream_get_port(stream_, &streamPort), PJ_SUCCESS);
    pv_stream_port_tally tally{};
    EXPECT_FALSE(pv_stream_port_stop(streamPort, &tally));
    EXPECT_FALSE(pv_stream_port_stop(nullptr, &tally));
}

}  // namespace
}  // namespace pv::test
