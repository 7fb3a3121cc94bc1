// Surplus frames and look-ahead over the stack's jitter buffer.
#include <gtest/gtest.h>
#include <pjlib.h>
#include <pjmedia/jbuf.h>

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

}  // namespace
}  // namespace pv::test
