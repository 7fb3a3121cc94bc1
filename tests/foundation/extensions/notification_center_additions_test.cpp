/*
 * Tests the helpers that post a NotificationCenter notification on the main thread. Each test
 * registers one observer for every name and sender (empty name, null object) that writes what it
 * receives into a Received. Posted from the main thread, the observers run before the call
 * returns; posted from a worker, they wait for the main RunLoop, and with the wait flag set the
 * worker stays blocked until they have run. The tests drive that loop with runUntil, with a
 * 2-second limit.
 */
#include "foundation/extensions/notification_center_additions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/run_loop.h"

namespace pv {
namespace {

using namespace std::chrono_literals;

// Counted in atomics because a worker thread reads them as well; the starting values of object and
// userInfo are not ones a notification delivers here, so a delivered null can be told apart from
// nothing delivered.
struct Received {
    std::atomic<int> count{0};
    std::atomic<bool> onMainThread{false};
    std::string name;
    const void* object = reinterpret_cast<const void*>(1);
    Value userInfo = "unset";
};

NotificationCenter::Token observe(NotificationCenter& center, Received& r) {
    return center.addObserver("", nullptr, [&r](const Notification& n) {
        r.onMainThread = RunLoop::isMainThread();
        r.name = n.name;
        r.object = n.object;
        r.userInfo = n.userInfo;
        ++r.count;
    });
}

TEST(NotificationCenterAdditions, FromTheMainThreadObserversRunBeforeReturning) {
    NotificationCenter center;
    Received r;
    auto token = observe(center, r);
    int sender = 0;
    postNotificationOnMainThreadWithName(center, "CallState", &sender, Dictionary{{"state", 5}});
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(r.name, "CallState");
    EXPECT_EQ(r.object, &sender);
    EXPECT_EQ(r.userInfo, Value(Dictionary{{"state", 5}}));
    postNotificationOnMainThreadWithName(center, "RegState", nullptr);
    EXPECT_EQ(r.count, 2);
    EXPECT_EQ(r.object, nullptr);
    // A post with no user info delivers a null value, not the previous one.
    EXPECT_TRUE(r.userInfo.isNull());
    postNotificationOnMainThread(center, Notification{"Plain", nullptr, {}});
    EXPECT_EQ(r.count, 3);
    EXPECT_EQ(r.name, "Plain");
}

TEST(NotificationCenterAdditions, FromAnotherThreadWithoutWaitingObserversRunLaterOnMain) {
    NotificationCenter center;
    Received r;
    auto token = observe(center, r);
    std::thread worker([&] {
        Value info = Dictionary{{"code", 200}};
        postNotificationOnMainThreadWithName(center, "RegState", nullptr, info);
        info = Value();  // the poster drops its own copy at once
        postNotificationOnMainThread(center, Notification{"Second", nullptr, {}});
    });
    worker.join();
    // The worker has made both posts, yet nothing has run, because the main loop has not been
    // driven.
    EXPECT_EQ(r.count, 0);  // returned before the observers ran
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return r.count == 2; }, 2s));
    EXPECT_TRUE(r.onMainThread);
    // The last values come from "Second", so it ran after the first post.
    EXPECT_EQ(r.name, "Second");
    EXPECT_EQ(r.object, nullptr);
    EXPECT_TRUE(r.userInfo.isNull());
}

TEST(NotificationCenterAdditions, FromAnotherThreadWaitingBlocksUntilObserversRan) {
    NotificationCenter center;
    Received r;
    auto token = observe(center, r);
    std::atomic<bool> returned{false};
    int countWhenReturned = -1;
    std::thread worker([&] {
        postNotificationOnMainThreadWithName(center, "CallState", nullptr, Dictionary{{"x", 1}}, true);
        countWhenReturned = r.count;
        returned = true;
    });
    // The main loop must run here: the worker's wait ends only after the observers have run on the
    // main thread.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return returned.load(); }, 2s));
    worker.join();
    // The observer had already run once when the waiting post returned.
    EXPECT_EQ(countWhenReturned, 1);
    EXPECT_TRUE(r.onMainThread);
    EXPECT_EQ(r.userInfo, Value(Dictionary{{"x", 1}}));

    // Reset so the second round waits on its own return.
    returned = false;
    std::thread second([&] {
        postNotificationOnMainThread(center, Notification{"N", nullptr, {}}, true);
        returned = true;
    });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return returned.load(); }, 2s));
    second.join();
    EXPECT_EQ(r.count, 2);
}

}  // namespace
}  // namespace pv
