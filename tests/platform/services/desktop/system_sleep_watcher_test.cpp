// Suspend and resume followed on a bus of the test's own, where the test
// plays logind.
#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <fstream>

#include "peers/support/child_process.h"
#include "core/run_loop.h"
#include "platform/services/desktop/system_sleep_watcher.h"
#include "support/temp_home.h"

namespace pv::desktop {
namespace {

// Owns the logind name on the test bus and emits PrepareForSleep from that connection, so the
// signals come from the name's holder; impostorSignal sends the same signal from a connection that
// holds no name.
class FakeLogind {
public:
    explicit FakeLogind(const std::string& address) {
        EXPECT_GE(sd_bus_new(&bus_), 0);
        sd_bus_set_address(bus_, address.c_str());
        // Bus-client mode makes the connection say Hello to the daemon, which gives it a unique
        // name and must happen before it can request a well-known one.
        sd_bus_set_bus_client(bus_, 1);
        EXPECT_GE(sd_bus_start(bus_), 0);
        EXPECT_GE(sd_bus_request_name(bus_, "org.freedesktop.login1", 0), 0);
    }
    ~FakeLogind() { sd_bus_flush_close_unref(bus_); }
    void prepareForSleep(bool sleeping) {
        EXPECT_GE(sd_bus_emit_signal(bus_, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                     "PrepareForSleep", "b", sleeping ? 1 : 0),
                  0);
        // Flushed so the signal has reached the daemon before the caller starts waiting for the
        // watcher to see it.
        sd_bus_flush(bus_);
    }
    // Another sender may not pretend to be logind.
    void impostorSignal(const std::string& address) {
        // A fresh connection gets its own unique name and owns nothing, so its signal matches
        // logind's path, interface and member but not its sender; its return values go unchecked.
        sd_bus* other = nullptr;
        sd_bus_new(&other);
        sd_bus_set_address(other, address.c_str());
        sd_bus_set_bus_client(other, 1);
        sd_bus_start(other);
        sd_bus_emit_signal(other, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep", "b", 1);
        sd_bus_flush_close_unref(other);
    }

private:
    sd_bus* bus_ = nullptr;
};

TEST(SystemSleepWatcher, FollowsLogindsSuspendAndResume) {
    if (::access("/usr/bin/dbus-daemon", X_OK) != 0) GTEST_SKIP() << "dbus-daemon is not installed";
    test::TempHome dir;
    const auto socket = dir.path() / "bus";
    // The policy lets any client own any name, which FakeLogind needs in order to take logind's
    // name on this session-type bus.
    std::ofstream(dir.path() / "bus.conf")
        << "<busconfig><type>session</type><listen>unix:path=" << socket.string()
        << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/>"
           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    test::ChildProcess::Options o;
    // --nofork keeps the daemon as this child process, and --print-address=1 writes its address to
    // standard output, where readLine picks it up.
    o.arguments = {"dbus-daemon", "--config-file=" + (dir.path() / "bus.conf").string(), "--nofork",
                   "--print-address=1"};
    o.output = dir.path() / "bus.log";
    o.interactive = true;
    test::ChildProcess daemon(std::move(o));
    const auto address = daemon.readLine(std::chrono::seconds(30));
    ASSERT_TRUE(address) << "dbus-daemon did not start";

    std::vector<bool> seen;
    SystemSleepWatcher watcher(RunLoop::main(), [&](bool sleeping) { seen.push_back(sleeping); });
    std::string why;
    ASSERT_TRUE(watcher.start(&why, *address)) << why;

    FakeLogind logind(*address);
    // Sent before the real signal: seen must end as exactly {true, false}, so a true from this
    // sender must not be counted.
    logind.impostorSignal(*address);
    logind.prepareForSleep(true);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !seen.empty(); }, std::chrono::seconds(30)));
    logind.prepareForSleep(false);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return seen.size() >= 2; }, std::chrono::seconds(30)));
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
}

TEST(SystemSleepWatcher, SaysWhyWhenThereIsNoBus) {
    test::TempHome dir;
    SystemSleepWatcher watcher(RunLoop::main(), [](bool) {});
    std::string why;
    // Nothing listens at that path, so start fails and must fill why.
    EXPECT_FALSE(watcher.start(&why, "unix:path=" + (dir.path() / "none").string()));
    EXPECT_FALSE(why.empty());
}

}  // namespace
}  // namespace pv::desktop
