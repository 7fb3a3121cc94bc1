#include "platform/addressbook/address_book_watcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>

#include "core/run_loop.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace pv {
namespace {

namespace fs = std::filesystem;

// The process's inotify descriptors.
std::set<int> inotifyDescriptors() {
    std::set<int> fds;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (fs::read_symlink(entry.path(), ec).string() == "anon_inode:inotify")
            fds.insert(std::stoi(entry.path().filename().string()));
    }
    return fds;
}

// Reading the changes fails: the watcher says so, tells of a change (one may
// have been missed) and watches the folder again.
TEST(ABFileWatcherTest, AFailedReadIsLoggedAndTheFolderWatchedAgain) {
    test::TempHome home;
    const fs::path folder = home.path() / "watched";
    ASSERT_TRUE(fs::create_directories(folder));
    int calls = 0;
    const auto before = inotifyDescriptors();
    auto watcher = ABFileWatcher::watch(folder, [&] { ++calls; });
    ASSERT_TRUE(watcher);
    std::set<int> added;
    for (int fd : inotifyDescriptors())
        if (!before.count(fd)) added.insert(fd);
    ASSERT_EQ(added.size(), 1u);
    const int watching = *added.begin();

    // The watcher's descriptor now reads a folder, which fails; the inotify
    // instance stays alive (and its readiness reported) through a copy.
    const int instance = ::dup(watching);
    const int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(instance, 0);
    ASSERT_GE(directory, 0);
    ASSERT_EQ(::dup2(directory, watching), watching);
    ::close(directory);

    test::LogCapture log;
    std::ofstream(folder / "first") << "x";
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return calls > 0; }, std::chrono::seconds(30)));
    ::close(instance);
    EXPECT_TRUE(log.contains("address book: reading the changes of " + folder.string() + " failed (Is a directory)"))
        << (log.empty() ? "nothing logged" : log.lines().front());

    const int seen = calls;
    std::ofstream(folder / "second") << "x";
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return calls > seen; }, std::chrono::seconds(30)));
}

}  // namespace
}  // namespace pv
