#include "platform/addressbook/address_book_file_failure.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/paths.h"

namespace pv {

namespace {

namespace fs = std::filesystem;

// What is in the way and, when the system said, its reason.
struct Obstacle {
    std::string what;
    std::string reason;
};

// The reason of the system call that just failed.
Obstacle failedCall(const char* before, const fs::path& file, const char* after) {
    const int number = errno;
    return {before + file.string() + after, std::strerror(number)};
}

// A file that must be a regular file the program can read and write, when
// it is there at all.
std::optional<Obstacle> fileObstacle(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        if (errno == ENOENT) return std::nullopt;
        return failedCall("", file, " cannot be reached");
    }
    if (!S_ISREG(st.st_mode)) return Obstacle{file.string() + " is " + Paths::kindOfFile(st.st_mode), {}};
    if (::access(file.c_str(), R_OK) != 0) return failedCall("", file, " cannot be read");
    if (::access(file.c_str(), W_OK) != 0)
        return failedCall("", file, " cannot be written");
    return std::nullopt;
}

// The journals are made and removed in the book's folder.
std::optional<Obstacle> folderObstacle(const fs::path& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0)
        return failedCall("its folder ", folder, " cannot be reached");
    if (!S_ISDIR(st.st_mode))
        return Obstacle{"its folder " + folder.string() + " is " + Paths::kindOfFile(st.st_mode), {}};
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return failedCall("its folder ", folder, " cannot be written");
    return std::nullopt;
}

std::optional<Obstacle> obstacleAt(const fs::path& path) {
    if (auto obstacle = fileObstacle(path)) return obstacle;
    for (const char* journal : {"-wal", "-shm", "-journal"})
        if (auto obstacle = fileObstacle(path.string() + journal)) return obstacle;
    return folderObstacle(path.parent_path());
}

bool isAboutItsFiles(int code) {
    switch (code) {
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_IOERR:
    case SQLITE_AUTH: return true;
    default: return false;
    }
}

}  // namespace

ABFileFailure explainAddressBookFailure(const PVDatabase& db, const fs::path& path) {
    const int code = db.lastErrorCode() & 0xff;
    std::string said = db.lastErrorMessage();
    switch (code) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return {ABFailureCause::Busy, "another program is using it (" + said + ")"};
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return {ABFailureCause::Damaged, "it is damaged (" + said + ")"};
    case SQLITE_FULL: return {ABFailureCause::DiskFull, "the disk is full (" + said + ")"};
    default: break;
    }
    if (!isAboutItsFiles(code)) return {ABFailureCause::Unknown, said};
    const ABFailureCause cause = code == SQLITE_CANTOPEN ? ABFailureCause::CannotOpen : ABFailureCause::NotWritable;
    if (auto obstacle = obstacleAt(path)) {
        // The library's words beside the system's reason (a failed open's
        // message carries a reason of its own).
        const std::string library = db.sqliteHandle() ? said : sqlite3_errstr(code);
        const std::string why = obstacle->reason.empty() ? library : obstacle->reason + "; " + library;
        return {cause, obstacle->what + " (" + why + ")"};
    }
    // Nothing seen in the way: at least the system's reason, which the
    // library's words leave out (an open's failure carries it already).
    if (const int number = db.sqliteHandle() ? sqlite3_system_errno(db.sqliteHandle()) : 0)
        said += " (" + std::string(std::strerror(number)) + ")";
    return {cause, said};
}

}  // namespace pv
