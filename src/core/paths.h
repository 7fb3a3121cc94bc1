// Where the application keeps its files. The home is $PARLAVOX_HOME, else
// ~/.local/share/parlavox; it is read on every call so tests can point it at
// a temporary folder.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pv::Paths {

std::filesystem::path home();
std::filesystem::path documents();    // home/Documents
std::filesystem::path library();      // home/Library
std::filesystem::path caches();       // home/Library/Caches
std::filesystem::path preferences();  // home/Library/Preferences
std::filesystem::path logFile();      // home/Library/Logs/parlavox.log, the program's log
// The bundle's read-only resources: $PARLAVOX_RESOURCES, else the folder
// the build was configured with.
std::filesystem::path resources();

// Creates the folder and its parents when missing, each readable by the
// user only (0700); false when it cannot.
bool ensureDirectory(const std::filesystem::path& dir);

// Which file a path names: one put in its place later is another file, told
// apart by its device and inode.
struct FileIdentity {
    unsigned long long device = 0, inode = 0;
    auto operator<=>(const FileIdentity&) const = default;
};
// Of the file the path names (links followed); none when there is none.
std::optional<FileIdentity> identityOf(const std::filesystem::path& path);

// What a file that is not a regular file is, for a message: "a folder",
// "a FIFO", "a socket", "a device", else "something else"; from its st_mode.
const char* kindOfFile(mode_t mode);

// Held while files of a folder are set aside, by every program and thread that
// sets one aside (an advisory lock on the folder itself): two that found the
// same file damaged take turns, and the second can see that it has gone.
// Taking it waits for whoever holds it; it goes with the object.
class SetAsideLock {
public:
    explicit SetAsideLock(const std::filesystem::path& folder);
    ~SetAsideLock();
    SetAsideLock(const SetAsideLock&) = delete;
    SetAsideLock& operator=(const SetAsideLock&) = delete;

private:
    int fd_ = -1;
};

// Moves a damaged file out of the way, beside itself, to the first free name
// of "<file><suffix>", "<file><suffix>.2", ..., readable by the user only:
// what it held is kept. Files that belong with it ("<file><companion>", when
// present) go with it to "<new name><companion>": all of them or none, so
// none is left behind for a new file at the old name. The new path; none when
// there was no file or something could not be moved (why, when asked for).
// The first form takes the folder's SetAsideLock itself; the second is for a
// caller that holds it already.
std::optional<std::filesystem::path> setAside(const std::filesystem::path& file, std::string_view suffix,
                                              std::initializer_list<std::string_view> companions = {},
                                              std::string* why = nullptr);
std::optional<std::filesystem::path> setAside(const SetAsideLock& held, const std::filesystem::path& file,
                                              std::string_view suffix,
                                              std::initializer_list<std::string_view> companions = {},
                                              std::string* why = nullptr);

// Renames each (from, to) in turn with move (::rename unless a test gives
// another; 0 or -1 with errno). When one fails, those already moved go back,
// last first. None when every one moved; else why, naming every file that
// could not go back either and is left at its new name.
using MoveFunction = int (*)(const char* from, const char* to);
std::optional<std::string> moveAllOrNone(const std::vector<std::pair<std::filesystem::path, std::filesystem::path>>& moves,
                                         MoveFunction move = ::rename);

}  // namespace pv::Paths
