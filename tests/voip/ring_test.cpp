// The ring and the ring-back state, without a running stack: the ring's
// timer lives on the main loop, here on its virtual clock.
#include <gtest/gtest.h>

#include "core/run_loop.h"
#include "platform/services/bundle.h"
#include "platform/audio/system_sound.h"
#include "voip/sip_ring.h"

namespace {

// Each test runs the main loop on its virtual clock and starts with an empty record of played
// sounds, so the ring's timer fires only when the test polls or advances that clock.
class Ring : public ::testing::Test {
protected:
    void SetUp() override {
        pv::RunLoop::main().useVirtualClock(true);
        pv::clearPlayedSystemSounds();
        config_.ringback_slot = PJSUA_INVALID_ID;  // no tone in the bridge: nothing to connect
        const auto path = pv::NSBundle::mainBundle().pathForResource(kRingResource, kRingResourceType);
        ASSERT_TRUE(path) << "the ring ships with the bundle";
        // The ring sound is registered into config_.ring_id before any test starts ringing.
        ASSERT_EQ(pv::AudioServicesCreateSystemSoundID(*path, &config_.ring_id), 0);
    }
    void TearDown() override {
        // Stops any ring a test left running before the main loop goes back to real time.
        sip_ring_stop(&config_);
        pv::RunLoop::main().useVirtualClock(false);
    }
    app_config_t config_{};
};

TEST_F(Ring, RingsAtOnceThenEveryTwoSecondsUntilStopped) {
    sip_ring_start(&config_);
    sip_ring_start(&config_);  // nested: still one timer
    EXPECT_EQ(config_.ring_cnt, 1);
    // Kept so that, after the stop, the test can check that the timer itself was invalidated and
    // not only dropped from the config.
    auto timer = config_.ring_timer;
    ASSERT_TRUE(timer);

    // The first ring plays on the first poll, with no wait.
    pv::RunLoop::main().poll();
    EXPECT_EQ(pv::playedSystemSounds(), std::vector<std::string>{"phone2.caf"});
    pv::RunLoop::main().advance(std::chrono::milliseconds(1900));
    EXPECT_EQ(pv::playedSystemSounds().size(), 1u);
    // 1900 + 4100 = 6000 ms in all: rings at 2, 4 and 6 s join the first one, which makes four
    // plays.
    pv::RunLoop::main().advance(std::chrono::milliseconds(4100));
    EXPECT_EQ(pv::playedSystemSounds().size(), 4u);

    sip_ring_stop(&config_);
    EXPECT_FALSE(config_.ring_timer);
    EXPECT_FALSE(timer->isValid());
    EXPECT_EQ(config_.ring_on, 0);
    EXPECT_EQ(config_.ring_cnt, 0);
    pv::RunLoop::main().advance(std::chrono::seconds(10));
    EXPECT_EQ(pv::playedSystemSounds().size(), 4u);
}

TEST_F(Ring, StoppingBeforeTheFirstRingPlaysNothing) {
    sip_ring_start(&config_);
    sip_ring_stop(&config_);
    pv::RunLoop::main().poll();
    EXPECT_TRUE(pv::playedSystemSounds().empty());
}

TEST_F(Ring, StopWithNothingRunningChangesNothing) {
    sip_ring_stop(&config_);
    EXPECT_EQ(config_.ring_cnt, 0);
    EXPECT_EQ(config_.ringback_cnt, 0);

    sip_ringback_start(&config_);
    sip_ringback_start(&config_);
    EXPECT_EQ(config_.ringback_on, 1);
    EXPECT_EQ(config_.ringback_cnt, 1);
    // sip_ring_stop ends the ring-back too, and calling it a second time keeps both the flag and
    // the count at zero.
    sip_ring_stop(&config_);
    sip_ring_stop(&config_);
    EXPECT_EQ(config_.ringback_on, 0);
    EXPECT_EQ(config_.ringback_cnt, 0);
}

}  // namespace
