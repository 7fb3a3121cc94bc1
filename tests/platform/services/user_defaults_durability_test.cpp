// A save is durable when it returns: the file's bytes are synced before the
// rename that puts them in place, and the folder after it. The test program
// stands in for fsync and rename (forwarding to the kernel) to see the order.
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/services/user_defaults.h"
#include "support/temp_home.h"

namespace {

std::mutex gMutex;
std::atomic<bool> gRecording{false};
std::vector<std::string> gCalls;

std::string pathOf(int fd) {
    char buf[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "?";
}

void record(std::string call) {
    if (!gRecording) return;
    std::lock_guard lock(gMutex);
    gCalls.push_back(std::move(call));
}

}  // namespace

extern "C" int fsync(int fd) {
    record("fsync " + pathOf(fd));
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int rename(const char* from, const char* to) {
    record(std::string("rename ") + from + " " + to);
    return static_cast<int>(::syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to));
}

namespace pv {
namespace {

TEST(UserDefaultsDurability, EverySaveSyncsTheFileThenTheFolder) {
    test::TempHome home;
    const auto dir = std::filesystem::canonical(home.path());
    UserDefaults defaults(dir / "settings.json");
    const std::string file = (dir / "settings.json").string();
    const std::vector<std::string> expected = {"fsync " + file + ".tmp", "rename " + file + ".tmp " + file,
                                               "fsync " + dir.string()};
    for (const char* how : {"setObject", "removeObjectForKey", "synchronize"}) {
        {
            std::lock_guard lock(gMutex);
            gCalls.clear();
        }
        gRecording = true;
        const std::string h = how;
        const bool saved = h == "setObject"            ? defaults.setObject("k", Value("v"))
                           : h == "removeObjectForKey" ? defaults.removeObjectForKey("k")
                                                       : defaults.synchronize();
        gRecording = false;
        EXPECT_TRUE(saved) << how;
        std::lock_guard lock(gMutex);
        EXPECT_EQ(gCalls, expected) << how;
    }
}

}  // namespace
}  // namespace pv
