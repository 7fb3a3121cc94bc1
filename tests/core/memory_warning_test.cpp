/*
 * Checks that postMemoryWarning calls the registered handlers in the order they were added, then
 * posts kDidReceiveMemoryWarningNotification on the default center, and that a removed handler,
 * even one that removes itself, is not called again.
 */
#include "core/memory_warning.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/notification_center.h"

namespace pv {
namespace {

TEST(MemoryWarning, RunsHandlersInOrderThenPostsTheNotification) {
    std::vector<std::string> seen;
    const auto first = addMemoryWarningHandler([&] { seen.push_back("first"); });
    // second is declared before the assignment so that the lambda can capture it by reference and
    // read the id when it runs.
    std::uint64_t second = 0;
    second = addMemoryWarningHandler([&] {
        seen.push_back("second");
        removeMemoryWarningHandler(second);  // a handler may remove itself
    });
    auto token = NotificationCenter::defaultCenter().addObserver(kDidReceiveMemoryWarningNotification, nullptr,
                                                                 [&](const Notification&) { seen.push_back("notification"); });
    postMemoryWarning();
    postMemoryWarning();
    removeMemoryWarningHandler(first);
    postMemoryWarning();
    // Trace: the first post gives first, second, notification; second removed itself, so the next
    // gives first, notification; once first is removed, only the notification remains.
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "second", "notification", "first", "notification", "notification"}));
}

}  // namespace
}  // namespace pv
