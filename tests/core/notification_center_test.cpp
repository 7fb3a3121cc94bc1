/*
 * Tests NotificationCenter. Observers are chosen by name, by sender or both, and tokens unregister
 * when reset or destroyed, including in the middle of a post. postOnMainThread queues the post on
 * the main RunLoop when called from a worker and delivers at once on the main thread. A queued
 * post whose center is gone before the main loop polls is expected to be dropped.
 */
#include "core/notification_center.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/run_loop.h"

namespace pv {
namespace {

using namespace std::chrono_literals;

TEST(NotificationCenter, ObserversFilterByNameAndSender) {
    NotificationCenter center;
    int sender = 0, other = 0;
    std::vector<std::string> seen;
    auto byName = center.addObserver("CallState", nullptr, [&](const Notification& n) { seen.push_back("name:" + n.name); });
    // An empty name with a sender matches every name that sender posts, while a null sender with a
    // name matches that name from any sender.
    auto bySender = center.addObserver("", &sender, [&](const Notification& n) { seen.push_back("sender:" + n.name); });
    center.post("CallState", &other, Dictionary{{"state", 1}});
    center.post("RegState", &sender);
    center.post("CallState", &sender);
    // Trace: the post from other matches only the name, RegState from sender matches only the
    // sender observer, and the last post matches both, in the order they were added.
    EXPECT_EQ(seen, (std::vector<std::string>{"name:CallState", "sender:RegState", "name:CallState", "sender:CallState"}));
}

TEST(NotificationCenter, TokenUnregistersOnDestructionAndDuringAPost) {
    NotificationCenter center;
    int first = 0, second = 0;
    NotificationCenter::Token secondToken;
    auto firstToken = center.addObserver("N", nullptr, [&](const Notification&) {
        ++first;
        secondToken.reset();  // an observer removed mid-post is not called any more
    });
    secondToken = center.addObserver("N", nullptr, [&](const Notification&) { ++second; });
    center.post("N");
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    { auto scoped = center.addObserver("N", nullptr, [&](const Notification&) { ++second; }); }
    // The scoped token was destroyed at its closing brace, so only the first observer runs on this
    // post.
    center.post("N");
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 0);
}

TEST(NotificationCenter, PostOnMainThreadFromAWorkerArrivesOnTheMainLoop) {
    NotificationCenter center;
    std::atomic<bool> onMain{false};
    Value received;
    auto token = center.addObserver("RegState", nullptr, [&](const Notification& n) {
        onMain = RunLoop::isMainThread();
        received = n.userInfo;
    });
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        center.postOnMainThread({"RegState", nullptr, Dictionary{{"code", 200}}}, false);
        returned = true;  // without waiting: returns before the main loop runs it
    });
    worker.join();
    EXPECT_TRUE(returned);
    // Nothing is delivered until the main loop runs; runUntil then drives it for up to two
    // seconds.
    EXPECT_TRUE(received.isNull());
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return !received.isNull(); }, 2s));
    EXPECT_TRUE(onMain);
    EXPECT_EQ(received["code"], Value(200));
}

// A center that goes before its queued post reaches the main loop: the post
// is dropped, the center is never touched after it is gone.
TEST(NotificationCenter, APostQueuedForACenterThatIsGoneIsDropped) {
    auto center = std::make_unique<NotificationCenter>();
    int calls = 0;
    auto token = center->addObserver("RegState", nullptr, [&](const Notification&) { ++calls; });
    std::thread([&] { center->postOnMainThread({"RegState", nullptr, {}}, false); }).join();
    // Both the observer and the center are destroyed while the post still waits in the main loop's
    // queue.
    token.reset();
    center.reset();
    RunLoop::main().poll();
    EXPECT_EQ(calls, 0);
}

TEST(NotificationCenter, PostOnMainThreadFromTheMainThreadIsImmediate) {
    NotificationCenter center;
    bool ran = false;
    auto token = center.addObserver("X", nullptr, [&](const Notification& n) { ran = n.userInfo.isNull(); });
    // On the main thread, delivery happens before postOnMainThread returns, with no poll.
    center.postOnMainThread({"X", nullptr, {}}, false);
    EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace pv
