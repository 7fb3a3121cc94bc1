// Cellular calls as tests report them: a desktop has no modem of its own.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "core/run_loop.h"
#include "platform/services/call_center.h"

namespace pv {
namespace {

// resetCalls clears the call state that tests share. The handler runs off the main thread and
// waits in performOnMainThread until the main loop has handled each event, so the handled list
// must keep the order in which events were reported.
TEST(CallCenter, EventsReachTheHandlerInOrderOnThePlatformsThreadWhichMayWaitForTheMainThread) {
    CTCallCenter::resetCalls();
    CTCallCenter center;
    std::vector<std::string> handled;  // touched on the main thread only
    // Starts true and is ANDed on each call, so one call on the main thread makes it false for
    // good.
    bool onOtherThread = true;
    center.setCallEventHandler([&](const CTCall& call) {
        onOtherThread = onOtherThread && !RunLoop::isMainThread();
        // As the application's handler does: the main thread handles it, this one waits.
        performOnMainThread([&, call] { handled.push_back(call.callID + " " + call.callState); }, true);
    });
    for (int i = 0; i < 20; ++i) {
        CTCallCenter::reportCallEvent({"c" + std::to_string(i), CTCallStateIncoming});
        CTCallCenter::reportCallEvent({"c" + std::to_string(i), CTCallStateDisconnected});
    }
    // Twenty ids times two events each gives 40 entries.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return handled.size() == 40; }, std::chrono::seconds(30)));
    EXPECT_TRUE(onOtherThread);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(handled[2 * i], "c" + std::to_string(i) + " " + CTCallStateIncoming);
        EXPECT_EQ(handled[2 * i + 1], "c" + std::to_string(i) + " " + CTCallStateDisconnected);
    }
    // Removing the handler stops later calls from reaching the locals it captured by reference.
    center.setCallEventHandler(nullptr);
}

// b ends disconnected, so only a remains, and it must carry its latest state.
TEST(CallCenter, CurrentCallsAreTheOnesNotDisconnected) {
    CTCallCenter::resetCalls();
    CTCallCenter center;
    CTCallCenter::reportCallEvent({"a", CTCallStateIncoming});
    CTCallCenter::reportCallEvent({"b", CTCallStateDialing});
    CTCallCenter::reportCallEvent({"a", CTCallStateConnected});
    CTCallCenter::reportCallEvent({"b", CTCallStateDisconnected});
    const auto calls = center.currentCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].callID, "a");
    EXPECT_EQ(calls[0].callState, CTCallStateConnected);
    // Cleared again so that later tests start with no calls.
    CTCallCenter::resetCalls();
}

}  // namespace
}  // namespace pv
