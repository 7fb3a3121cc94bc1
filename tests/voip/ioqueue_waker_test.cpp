// Ending a long ioqueue poll from another thread. A wake that went missing
// would leave the poll waiting for its hour and the test for its time-out.
#include <gtest/gtest.h>
#include <pjlib.h>

#include <thread>

#include "voip/ioqueue_waker.h"

namespace pv {
namespace {

class WakerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(pj_init(), PJ_SUCCESS);
        pj_caching_pool_init(&cp_, nullptr, 0);
        pool_ = pj_pool_create(&cp_.factory, "waker", 4096, 4096, nullptr);
        ASSERT_EQ(pj_ioqueue_create(pool_, 16, &ioqueue_), PJ_SUCCESS);
        ASSERT_EQ(waker_.open(pool_, ioqueue_), PJ_SUCCESS);
    }
    void TearDown() override {
        waker_.close();
        pj_ioqueue_destroy(ioqueue_);
        pj_pool_release(pool_);
        pj_caching_pool_destroy(&cp_);
        pj_shutdown();
    }
    // Polls as a long-waiting thread would, on a thread registered with pjlib.
    int pollForAnHour() {
        int events = -1;
        std::thread poller([&] {
            pj_thread_desc desc{};
            pj_thread_t* self = nullptr;
            pj_thread_register("poller", desc, &self);
            pj_time_val hour = {3600, 0};
            events = pj_ioqueue_poll(ioqueue_, &hour);
        });
        waker_.wake();
        poller.join();
        return events;
    }

    pj_caching_pool cp_;
    pj_pool_t* pool_ = nullptr;
    pj_ioqueue_t* ioqueue_ = nullptr;
    IoqueueWaker waker_;
};

TEST_F(WakerTest, AWakeEndsALongPollAndTheNextOneToo) {
    EXPECT_GT(pollForAnHour(), 0);
    EXPECT_TRUE(waker_.takeWoken());
    EXPECT_FALSE(waker_.takeWoken());
    // Read and armed again.
    EXPECT_GT(pollForAnHour(), 0);
    EXPECT_TRUE(waker_.takeWoken());
}

TEST_F(WakerTest, WakesThatPileUpAreAllDrainedAtOnce) {
    for (int i = 0; i < 100; ++i) waker_.wake();
    pj_time_val none = {0, 0};
    EXPECT_GT(pj_ioqueue_poll(ioqueue_, &none), 0);
    EXPECT_EQ(pj_ioqueue_poll(ioqueue_, &none), 0);
}

// Closed, it has left the ioqueue: a wake reaches no poll, closing again
// does nothing, and it can be opened again on the same ioqueue.
TEST_F(WakerTest, AClosedWakerLeavesTheIoqueueAndCanOpenAgain) {
    waker_.close();
    waker_.wake();
    pj_time_val none = {0, 0};
    EXPECT_EQ(pj_ioqueue_poll(ioqueue_, &none), 0);
    waker_.close();
    ASSERT_EQ(waker_.open(pool_, ioqueue_), PJ_SUCCESS);
    waker_.takeWoken();
    EXPECT_GT(pollForAnHour(), 0);
    EXPECT_TRUE(waker_.takeWoken());
}

}  // namespace
}  // namespace pv
