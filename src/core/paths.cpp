/*
 * Derives every application folder from home(), which reads the environment anew on each call, and
 * sets damaged files aside under a folder-wide advisory lock. setAside checks that the file is
 * there, picks a name free for the file and each companion, then hands the list of renames to
 * moveAllOrNone. moveAllOrNone either completes all of them or undoes those already done. Files
 * that are moved are made readable by their owner only.
 */
#include "core/paths.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#ifndef PV_RESOURCE_DIR
#define PV_RESOURCE_DIR "resources"
#endif

namespace pv::Paths {

namespace fs = std::filesystem;

fs::path home() {
    // An empty variable counts as unset, in both this test and the HOME one.
    if (const char* h = std::getenv("PARLAVOX_HOME"); h && *h) return h;
    if (const char* u = std::getenv("HOME"); u && *u) return fs::path(u) / ".local/share/parlavox";
    return fs::temp_directory_path() / "parlavox";
}

fs::path documents() { return home() / "Documents"; }
fs::path library() { return home() / "Library"; }
fs::path caches() { return library() / "Caches"; }
fs::path preferences() { return library() / "Preferences"; }
fs::path logFile() { return library() / "Logs" / "parlavox.log"; }

fs::path resources() {
    if (const char* r = std::getenv("PARLAVOX_RESOURCES"); r && *r) return r;
    return PV_RESOURCE_DIR;
}

bool ensureDirectory(const fs::path& dir) {
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return true;
    // Every level made here is the user's alone, like the files it will hold.
    fs::path level;
    // Builds the path one component at a time, so "/a/b" tries "/", "/a" and then "/a/b"; EEXIST
    // is accepted because another process may create a level between the check and mkdir.
    for (const auto& part : dir) {
        level /= part;
        if (fs::is_directory(level, ec)) continue;
        if (::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    // Checked again because EEXIST also comes from an existing file that is not a folder.
    return fs::is_directory(dir, ec);
}

namespace {

bool present(const fs::path& p) {
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link counts as present; a path whose
    // status cannot be read counts as absent.
    return fs::exists(fs::symlink_status(p, ec));
}

}  // namespace

std::optional<FileIdentity> identityOf(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
}

const char* kindOfFile(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "something else";
}

SetAsideLock::SetAsideLock(const fs::path& folder) {
    // A bare file name has an empty parent, which stands for the current folder.
    fd_ = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Without the folder nothing in it can be moved either: the moves fail
    // on their own and say why.
    if (fd_ < 0) return;
    // Retried only when a signal interrupts the wait; any other failure leaves the folder open but
    // unlocked.
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
}

SetAsideLock::~SetAsideLock() {
    if (fd_ >= 0) ::close(fd_);  // closing lets go of the lock
}

std::optional<std::string> moveAllOrNone(const std::vector<std::pair<fs::path, fs::path>>& moves, MoveFunction move) {
    for (std::size_t i = 0; i < moves.size(); ++i) {
        const auto& [from, to] = moves[i];
        if (move(from.c_str(), to.c_str()) == 0) {
            ::chmod(to.c_str(), 0600);
            continue;
        }
        // Built before any move back, since those moves would overwrite errno.
        std::string reason = "cannot move " + from.string() + " to " + to.string() + ": " + std::strerror(errno);
        // What has moved goes back: all of them or none. One that cannot is
        // named, since it is no longer where it belongs.
        while (i-- > 0) {
            if (move(moves[i].second.c_str(), moves[i].first.c_str()) == 0) continue;
            reason += "; " + moves[i].second.string() + " cannot go back to " + moves[i].first.string() + ": " +
                      std::strerror(errno);
        }
        return reason;
    }
    return std::nullopt;
}

std::optional<fs::path> setAside(const fs::path& file, std::string_view suffix,
                                 std::initializer_list<std::string_view> companions, std::string* why) {
    const SetAsideLock lock(file.parent_path());
    return setAside(lock, file, suffix, companions, why);
}

std::optional<fs::path> setAside(const SetAsideLock&, const fs::path& file, std::string_view suffix,
                                 std::initializer_list<std::string_view> companions, std::string* why) {
    const auto failed = [&](std::string reason) -> std::optional<fs::path> {
        if (why) *why = std::move(reason);
        return std::nullopt;
    };
    if (!present(file)) return failed(file.string() + " is gone");
    std::vector<std::string_view> moving;
    for (std::string_view c : companions)
        if (present(file.string() + std::string(c))) moving.push_back(c);
    // A free name for the file and every companion alike.
    std::optional<fs::path> aside;
    for (int n = 1; n <= 100 && !aside; ++n) {
        // With file "db" and suffix ".bad" the candidates are "db.bad", then "db.bad.2", and so on
        // up to "db.bad.100".
        const fs::path candidate = file.string() + std::string(suffix) + (n > 1 ? "." + std::to_string(n) : "");
        bool free = !present(candidate);
        // Every companion passed in must be free too, whether or not it is present beside the
        // file.
        for (std::string_view c : companions) free = free && !present(candidate.string() + std::string(c));
        if (free) aside = candidate;
    }
    if (!aside) return failed("no free name beside " + file.string());
    // Companions first, the file last: until the file has moved, nothing
    // would take its place.
    std::vector<std::pair<fs::path, fs::path>> moves;
    for (std::string_view c : moving)
        moves.emplace_back(file.string() + std::string(c), aside->string() + std::string(c));
    moves.emplace_back(file, *aside);
    if (auto reason = moveAllOrNone(moves)) return failed(std::move(*reason));
    return aside;
}

}  // namespace pv::Paths
