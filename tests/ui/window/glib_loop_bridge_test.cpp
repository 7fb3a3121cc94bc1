// Qt's events run on the main run loop through GLib: timers, events posted
// from other threads and GLib's own sources are served while the run loop
// runs, and run-loop work still runs beside them.
#include "ui/window/glib_loop_bridge.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/window/qt_app.h"

namespace pv {
namespace {

using namespace std::chrono_literals;

// Checks that GlibLoopBridge lets Qt's GLib-based event dispatcher and the main RunLoop serve each
// other. Each test makes sure Qt is up and switches the run loop to the real clock, since Qt
// timers and GLib timeouts fire by wall time; it then builds a bridge on that loop and waits with
// runUntil, bounded at ten seconds, until the Qt or GLib callbacks have run. The last test uses
// the blocking run() instead, stopped from inside a Qt timer, and checks that the bridge
// dispatched.
class GlibLoopBridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::ensureQtApplication();
        loop_.useVirtualClock(false);
    }
    RunLoop& loop_ = RunLoop::main();
};

TEST_F(GlibLoopBridgeTest, QtRunsOnGlib) {
    auto* dispatcher = QAbstractEventDispatcher::instance();
    ASSERT_TRUE(dispatcher);
    // The bridge depends on Qt having chosen its GLib dispatcher, so this is checked on its own.
    EXPECT_TRUE(dispatcher->inherits("QEventDispatcherGlib"));
}

TEST_F(GlibLoopBridgeTest, QtTimersFireWhileTheRunLoopRuns) {
    GlibLoopBridge bridge(loop_);
    int fired = 0;
    // Two timers far apart must both fire, so the loop keeps serving Qt after the first one.
    QTimer::singleShot(5, [&] { ++fired; });
    QTimer::singleShot(30, [&] { ++fired; });
    EXPECT_TRUE(loop_.runUntil([&] { return fired == 2; }, 10s));
}

TEST_F(GlibLoopBridgeTest, EventsPostedToQtFromAnotherThreadWakeTheLoop) {
    GlibLoopBridge bridge(loop_);
    std::atomic<bool> ran{false};
    QObject receiver;
    std::thread poster([&] {
        // A queued call from another thread runs on the receiver's thread, so it only happens once
        // the main loop dispatches Qt's events.
        QMetaObject::invokeMethod(&receiver, [&] { ran = true; }, Qt::QueuedConnection);
    });
    EXPECT_TRUE(loop_.runUntil([&] { return ran.load(); }, 10s));
    poster.join();
}

TEST_F(GlibLoopBridgeTest, GlibSourcesAndRunLoopWorkInterleave) {
    GlibLoopBridge bridge(loop_);
    int idles = 0, posts = 0;
    // An idle source that stays ready for a while must not starve posted work.
    guint id = g_idle_add(
        [](gpointer data) -> gboolean {
            int& n = *static_cast<int*>(data);
            // The source stays ready for 50 calls and removes itself on the 50th.
            return ++n < 50 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
        },
        &idles);
    std::function<void()> again = [&] {
        // The work reposts itself until ten posts are counted, so both kinds of work must make
        // progress together.
        if (++posts < 10) loop_.post(again);
    };
    loop_.post(again);
    EXPECT_TRUE(loop_.runUntil([&] { return idles >= 50 && posts >= 10; }, 10s));
    // Removes the idle source if it is still attached after a timed-out wait, so it cannot write
    // to idles after this frame ends.
    g_source_remove_by_user_data(&idles);
    (void)id;
}

TEST_F(GlibLoopBridgeTest, AGlibTimeoutWakesTheLoopAtItsTime) {
    GlibLoopBridge bridge(loop_);
    bool fired = false;
    g_timeout_add(
        20,
        [](gpointer data) -> gboolean {
            *static_cast<bool*>(data) = true;
            return G_SOURCE_REMOVE;
        },
        &fired);
    EXPECT_TRUE(loop_.runUntil([&] { return fired; }, 10s));
}

}  // namespace
}  // namespace pv

namespace pv {
namespace {

TEST(GlibLoopBridgeRun, TheBlockingMainLoopWakesForQt) {
    test::ensureQtApplication();
    RunLoop& loop = RunLoop::main();
    loop.useVirtualClock(false);
    GlibLoopBridge bridge(loop);
    int ticks = 0;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // The third tick stops run(); a nonzero dispatch count then shows Qt's events went through
        // the bridge.
        if (++ticks == 3) loop.stop();
    });
    timer.start();
    loop.run();
    EXPECT_EQ(ticks, 3);
    EXPECT_GT(bridge.dispatchCount(), 0u);
}

}  // namespace
}  // namespace pv
