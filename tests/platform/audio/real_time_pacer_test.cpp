#include "platform/audio/real_time_pacer.h"

#include <gtest/gtest.h>

namespace pv::audio {
namespace {

using Clock = RealTimePacer::Clock;
using std::chrono::duration;

constexpr unsigned kRate = 8000;
constexpr std::size_t kPeriod = 160, kBurst = 4 * kPeriod;

double seconds(Clock::duration d) { return duration<double>(d).count(); }
Clock::duration after(double s) { return std::chrono::duration_cast<Clock::duration>(duration<double>(s)); }

// A device that never waits (ALSA's null device) moves its burst at once,
// then one period per period of time: one wait per period, none longer.
TEST(RealTimePacer, HoldsADeviceThatNeverWaitsToRealTime) {
    RealTimePacer pacer(kRate, kBurst);
    const Clock::time_point begin{};
    pacer.start(begin);
    Clock::time_point now = begin;
    int waits = 0;
    const int periods = 3000;  // a minute
    for (int i = 0; i < periods; ++i) {
        const Clock::duration wait = pacer.moved(kPeriod, now);
        EXPECT_LE(seconds(wait), double(kPeriod) / kRate) << i;
        if (wait > Clock::duration::zero()) ++waits;
        now += wait;
    }
    EXPECT_EQ(waits, periods - static_cast<int>(kBurst / kPeriod));
    const double expected = double(periods * kPeriod - kBurst) / (kRate * (1 + RealTimePacer::kDriftAllowance));
    EXPECT_NEAR(seconds(now - begin), expected, 0.001);
    EXPECT_GT(seconds(now - begin), 0.99 * periods * kPeriod / kRate);
}

// A real card waits for its own clock; one that runs fast, or that takes a
// buffer's worth at once when it starts, is never held back in an hour.
TEST(RealTimePacer, NeverHoldsBackACardThatKeepsTime) {
    for (const double fast : {1.0, 1.003}) {
        SCOPED_TRACE(fast);
        RealTimePacer pacer(kRate, kBurst);
        Clock::time_point now{};
        pacer.start(now);
        for (std::size_t f = 0; f < kBurst - kPeriod; f += kPeriod) ASSERT_EQ(pacer.moved(kPeriod, now).count(), 0);
        for (int i = 0; i < 3600 * 50; ++i) {
            now += after(double(kPeriod) / kRate / fast);
            ASSERT_EQ(pacer.moved(kPeriod, now).count(), 0) << i;
        }
    }
}

// After a stall (a machine that froze, a device that came back) it catches
// up by one burst, not by everything the stall missed.
TEST(RealTimePacer, CatchesUpAfterAStallByOneBurstOnly) {
    RealTimePacer pacer(kRate, kBurst);
    Clock::time_point now{};
    pacer.start(now);
    EXPECT_EQ(pacer.moved(kBurst, now).count(), 0);
    now += std::chrono::seconds(5);
    std::size_t free = 0;
    while (pacer.moved(kPeriod, now).count() == 0) free += kPeriod;
    EXPECT_EQ(free, kBurst);
    // A new start gives the burst again.
    pacer.start(now);
    EXPECT_EQ(pacer.moved(kBurst, now).count(), 0);
    EXPECT_GT(pacer.moved(1, now).count(), 0);
}

}  // namespace
}  // namespace pv::audio
