// A save is durable when it returns: the file's bytes are synced before the
// rename that puts them in place, and the folder after it. The test program
// stands in for fsync and rename (forwarding to the kernel) to see the order,
// and to fail them on demand.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/services/user_defaults.h"
#include "support/temp_home.h"

namespace {

std::mutex gMutex;
std::atomic<bool> gRecording{false};
std::vector<std::string> gCalls;
// Faults on demand: a folder's sync, a rename.
std::atomic<bool> gFailFolderSync{false};
std::atomic<bool> gFailRename{false};

bool isFolder(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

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
    if (gFailFolderSync && isFolder(fd)) {
        errno = EIO;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int rename(const char* from, const char* to) {
    record(std::string("rename ") + from + " " + to);
    if (gFailRename) {
        errno = EIO;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to));
}

namespace pv {
namespace {

TEST(UserDefaultsDurability, EverySaveSyncsTheFileThenTheFolder) {
    test::TempHome home;
    const auto dir = std::filesystem::canonical(home.path());
    UserDefaults defaults(dir / "settings.json");
    const std::string file = (dir / "settings.json").string();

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
        // A temporary file of its own beside it, synced, then renamed over it.
        ASSERT_EQ(gCalls.size(), 3u) << how;
        const std::string synced = gCalls[0].substr(std::string("fsync ").size());
        const std::filesystem::path temporary = synced;
        EXPECT_EQ(gCalls[0], "fsync " + synced) << how;
        EXPECT_EQ(temporary.parent_path(), dir) << how;
        EXPECT_TRUE(temporary.filename().string().starts_with(".")) << how;
        EXPECT_EQ(temporary.extension(), ".tmp") << how;
        EXPECT_EQ(gCalls[1], "rename " + synced + " " + file) << how;
        EXPECT_EQ(gCalls[2], "fsync " + dir.string()) << how;
    }
}

// What a save answers and what the store holds afterwards are what the file
// holds, for one key and for several: a folder that cannot be synced after
// the rename leaves the new file in place, a rename that fails the old one.
TEST(UserDefaultsDurability, WhatASaveAnswersAndTheStoreHoldsAreWhatTheFileHolds) {
    using Values = std::map<std::string, std::optional<std::string>>;
    struct Fault {
        const char* what;
        std::atomic<bool>& flag;
        bool fileChanges;
    };
    struct Save {
        const char* how;
        std::function<bool(UserDefaults&)> apply;
        Values after;
    };
    const Values before{{"a", "old"}, {"b", "old"}};
    const Save saves[] = {
        {"setObject", [](UserDefaults& d) { return d.setObject("a", Value("new")); }, {{"a", "new"}, {"b", "old"}}},
        {"removeObjectForKey", [](UserDefaults& d) { return d.removeObjectForKey("b"); }, {{"a", "old"}, {"b", {}}}},
        {"setObjects", [](UserDefaults& d) { return d.setObjects(Dictionary{{"a", "new"}, {"b", Value()}}); },
         {{"a", "new"}, {"b", {}}}},
    };
    for (const Fault& fault : {Fault{"the folder cannot be synced", gFailFolderSync, true},
                               Fault{"the rename fails", gFailRename, false}}) {
        for (const Save& save : saves) {
            SCOPED_TRACE(std::string(fault.what) + ", " + save.how);
            test::TempHome home;
            const auto file = home.path() / "settings.json";
            UserDefaults defaults(file);
            ASSERT_TRUE(defaults.setObjects(Dictionary{{"a", "old"}, {"b", "old"}}));
            fault.flag = true;
            const bool saved = save.apply(defaults);
            fault.flag = false;
            const auto values = [](const UserDefaults& d) {
                return Values{{"a", d.stringForKey("a")}, {"b", d.stringForKey("b")}};
            };
            const UserDefaults restarted(file);
            EXPECT_EQ(values(restarted), fault.fileChanges ? save.after : before);
            EXPECT_EQ(saved, fault.fileChanges);
            EXPECT_EQ(values(defaults), values(restarted));
        }
    }
}

}  // namespace
}  // namespace pv
