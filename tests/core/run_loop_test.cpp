/*
 * Tests RunLoop and Timer. It covers which thread counts as main, including in a child forked from
 * another thread, and posted work running in order on the loop's thread. It also covers one-shot,
 * repeating and invalidated timers on the real clock and on a virtual clock that moves only
 * through advance. Finally it checks performOnMainThread with and without waiting, and stop from
 * another thread ending run.
 */
#include "core/run_loop.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

namespace pv {
namespace {

using namespace std::chrono_literals;

TEST(RunLoop, MainThreadIsTheProcessThread) {
    EXPECT_TRUE(RunLoop::isMainThread());
    bool other = true;
    std::thread([&] { other = RunLoop::isMainThread(); }).join();
    EXPECT_FALSE(other);
}

TEST(RunLoop, AChildForkedFromAnotherThreadRunsOnItsOwnMainThread) {
    int status = -1;
    std::thread([&] {
        ASSERT_FALSE(RunLoop::isMainThread());  // known to this thread before the fork
        const pid_t child = ::fork();
        // The forking thread is the child's only thread, and the child must count it as main; the
        // exit status carries the answer back.
        if (child == 0) ::_exit(RunLoop::isMainThread() ? 0 : 1);
        ASSERT_GT(child, 0);
        ASSERT_EQ(::waitpid(child, &status, 0), child);
    }).join();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The fork leaves the parent's main thread unchanged.
    EXPECT_TRUE(RunLoop::isMainThread());
}

TEST(RunLoop, PostedWorkRunsOnTheLoopThreadInOrder) {
    RunLoop loop;
    std::vector<int> order;
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i) loop.post([&, i] { order.push_back(i); });
    });
    worker.join();
    // Work is queued while the loop is not running; runUntil drains it, and the vector shows the
    // first-in, first-out order.
    EXPECT_TRUE(loop.runUntil([&] { return order.size() == 3; }, 2s));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST(RunLoop, OneShotAndRepeatingTimersOnTheRealClock) {
    RunLoop loop;
    int once = 0, repeated = 0;
    auto oneShot = Timer::scheduled(loop, 10ms, false, [&](Timer&) { ++once; });
    auto repeating = Timer::scheduled(loop, 5ms, true, [&](Timer& t) {
        // Invalidating from inside its own callback stops the repeating timer after exactly three
        // firings.
        if (++repeated == 3) t.invalidate();
    });
    EXPECT_TRUE(loop.runUntil([&] { return once == 1 && repeated == 3; }, 2s));
    // A further 30 ms shows that neither timer fires again.
    loop.runFor(30ms);
    EXPECT_EQ(once, 1);
    EXPECT_EQ(repeated, 3);
    // A one-shot timer is no longer valid once it has fired.
    EXPECT_FALSE(oneShot->isValid());
    EXPECT_FALSE(repeating->isValid());
}

TEST(RunLoop, InvalidatedTimerNeverFires) {
    RunLoop loop;
    bool fired = false;
    auto t = Timer::scheduled(loop, 5ms, false, [&](Timer&) { fired = true; });
    t->invalidate();
    loop.runFor(30ms);
    EXPECT_FALSE(fired);
}

TEST(RunLoop, VirtualClockFiresTimersInTimeOrderOnlyWhenAdvanced) {
    RunLoop loop;
    // From here time moves only through advance, so firings depend on the advanced amounts rather
    // than on real time.
    loop.useVirtualClock(true);
    std::vector<std::string> fired;
    auto ring = Timer::scheduled(loop, 2s, true, [&](Timer&) { fired.push_back("ring"); });
    auto once = Timer::scheduled(loop, 3s, false, [&](Timer&) { fired.push_back("once"); });
    const auto start = loop.now();
    loop.advance(1999ms);
    EXPECT_TRUE(fired.empty());
    loop.advance(4001ms);  // t = 6 s: ring at 2, once at 3, ring at 4 and 6
    EXPECT_EQ(fired, (std::vector<std::string>{"ring", "once", "ring", "ring"}));
    EXPECT_EQ(loop.now() - start, 6s);
    ring->invalidate();
}

TEST(RunLoop, TimerScheduledFromAnotherThreadFires) {
    RunLoop loop;
    std::atomic<bool> fired{false};
    std::shared_ptr<Timer> t;
    // The timer is scheduled from another thread before this thread runs the loop at all.
    std::thread([&] { t = Timer::scheduled(loop, 5ms, false, [&](Timer&) { fired = true; }); }).join();
    EXPECT_TRUE(loop.runUntil([&] { return fired.load(); }, 2s));
}

TEST(RunLoop, PerformOnMainThreadWaitsOrNot) {
    auto& main = RunLoop::main();
    std::atomic<int> ran{0};
    std::atomic<bool> returned{false};
    std::thread poster([&] {
        performOnMainThread([&] { ran = 1; }, false);
        performOnMainThread([&] { ran = 2; }, true);  // blocks until the main loop ran it
        returned = (ran == 2);
    });
    // The waiting call blocks the poster until the main loop runs it, so this thread must drive
    // the loop before join, or the join would never return.
    EXPECT_TRUE(main.runUntil([&] { return returned.load(); }, 2s));
    poster.join();
    EXPECT_TRUE(returned);

    bool inline_ = false;
    performOnMainThread([&] { inline_ = true; }, true);
    EXPECT_TRUE(inline_);  // on the main thread with wait: at once
    bool queued = false;
    performOnMainThread([&] { queued = true; }, false);
    // Without waiting, even a call on the main thread is queued until the loop is polled.
    EXPECT_FALSE(queued);
    main.poll();
    EXPECT_TRUE(queued);
}

TEST(RunLoop, RunStopsWhenAskedFromAnotherThread) {
    RunLoop loop;
    std::thread stopper([&] {
        // A stop() before run() begins would be undone by its restart.
        while (!loop.isRunning()) std::this_thread::yield();
        loop.stop();
    });
    loop.run();  // returns only because of stop()
    stopper.join();
    EXPECT_FALSE(loop.isRunning());
}

}  // namespace
}  // namespace pv
