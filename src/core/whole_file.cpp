#include "core/whole_file.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "core/crypto.h"

namespace pv {

namespace {

// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;

std::string cause(int error) { return std::strerror(error); }

bool fail(std::string* failure, std::string why) {
    if (failure) *failure = std::move(why);
    return false;
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

std::optional<struct stat> standardOutput() {
    struct stat st {};
    if (::fstat(STDOUT_FILENO, &st) != 0) return std::nullopt;
    return st;
}

// A FIFO whose reader goes away mid-write would end the program with
// SIGPIPE: while this lives the write answers EPIPE instead, which is
// reported, and the signal it raised is taken back before the mask returns.
class PipeSignalHeld {
public:
    PipeSignalHeld() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        pendingBefore_ = ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
        ::pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
    }
    ~PipeSignalHeld() {
        const timespec none{};
        if (!pendingBefore_)
            while (::sigtimedwait(&pipe_, nullptr, &none) > 0) {
            }
        ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    PipeSignalHeld(const PipeSignalHeld&) = delete;
    PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;

private:
    sigset_t pipe_;
    sigset_t previous_;
    bool pendingBefore_ = false;
};

// Every byte, or the error that stopped the write; written says how far it got.
int writeAll(int fd, std::string_view bytes, std::size_t& written) {
    written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A descriptor left non-blocking by whoever gave it to us (a
            // shell's pipe): wait until it takes more.
            pollfd ready{fd, POLLOUT, 0};
            if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return errno;
            continue;
        }
        return n < 0 ? errno : EIO;
    }
    return 0;
}

std::string stoppedAfter(std::size_t written, std::size_t size, int error) {
    return "the write stopped after " + std::to_string(written) + " of " + std::to_string(size) +
           " bytes: " + cause(error);
}

// Into a descriptor that is not ours to replace: a FIFO, a device, the
// standard output.
bool writeInto(int fd, std::string_view bytes, std::string* failure) {
    const PipeSignalHeld held;
    std::size_t written = 0;
    if (const int error = writeAll(fd, bytes, written)) return fail(failure, stoppedAfter(written, bytes.size(), error));
    return true;
}

bool writeStraight(const std::filesystem::path& file, bool truncate, std::string_view bytes, std::string* failure) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | (truncate ? O_TRUNC : 0));
    if (fd < 0) return fail(failure, "it could not be opened for writing: " + cause(errno));
    const bool written = writeInto(fd, bytes, failure);
    if (::close(fd) != 0 && written) return fail(failure, "it could not be closed: " + cause(errno));
    return written;
}

// Where a chain of symbolic links ends: the first path that is no link, or
// names nothing yet. Each link's text is read from the link's own folder,
// as the system reads it; nothing is normalised ("dir/.." stays the
// system's to follow).
std::optional<std::filesystem::path> endOfLinks(std::filesystem::path path, std::string* failure) {
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno == ENOENT) return path;
            fail(failure, path.string() + " cannot be reached: " + cause(errno));
            return std::nullopt;
        }
        if (!S_ISLNK(st.st_mode)) return path;
        std::error_code ec;
        const std::filesystem::path target = std::filesystem::read_symlink(path, ec);
        if (ec) {
            fail(failure, "the link " + path.string() + " cannot be read: " + ec.message());
            return std::nullopt;
        }
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    fail(failure, "its symbolic links do not end: " + cause(ELOOP));
    return std::nullopt;
}

std::string randomName() {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string name;
    for (std::uint8_t b : crypto::randomBytes(6)) name += kLetters[b % (sizeof kLetters - 1)];
    return name;
}

// A temporary file of its own in the target's folder, made new (never one
// found there, which may be anything), written, on the disk, then renamed
// over the target: a reader sees the old file or the new one, whole.
bool replaceWhole(const std::filesystem::path& target, std::string_view bytes, std::optional<mode_t> keptMode,
                  std::string* failure) {
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    std::string temporary;
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 100; ++tries) {
        temporary = target.string() + "." + randomName() + ".tmp";
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT) return fail(failure, "the folder " + folder.string() + " does not exist");
        if (error == ENOTDIR) return fail(failure, folder.string() + " is not a folder");
        return fail(failure, "no temporary file can be made in the folder " + folder.string() + ": " + cause(error));
    }
    int error = keptMode && ::fchmod(fd, *keptMode) != 0 ? errno : 0;
    std::size_t written = 0;
    if (!error) error = writeAll(fd, bytes, written);
    if (!error && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && !error) error = errno;
    if (error) {
        ::unlink(temporary.c_str());
        return fail(failure, "the temporary file " + temporary + " could not be written whole (" +
                                 stoppedAfter(written, bytes.size(), error) + ")");
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        error = errno;
        ::unlink(temporary.c_str());
        return fail(failure, "the temporary file " + temporary + " could not take its place: " + cause(error));
    }
    // The new entry reaches the disk with its folder. The file is in place
    // either way: a folder that cannot be synced (some file systems) is no
    // failure of the write.
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

}  // namespace

bool writeWholeFile(const std::filesystem::path& file, std::string_view bytes, std::string* failure) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        if (errno != ENOENT) return fail(failure, "it cannot be reached: " + cause(errno));
        // Nothing there yet, or a link to nothing: the file is made where
        // the last link points, as the shell's ">" would.
        const auto end = endOfLinks(file, failure);
        return end && replaceWhole(*end, bytes, std::nullopt, failure);
    }
    if (const auto out = standardOutput(); out && sameFile(*out, st)) return writeInto(STDOUT_FILENO, bytes, failure);
    if (S_ISDIR(st.st_mode)) return fail(failure, "it is a folder");
    if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) return writeStraight(file, false, bytes, failure);
    if (S_ISSOCK(st.st_mode)) return fail(failure, "it is a socket");
    if (!S_ISREG(st.st_mode)) return fail(failure, "it is a block device");
    const auto end = endOfLinks(file, failure);
    if (!end) return false;
    // A link of /proc/…/fd opens a file its text does not name (one
    // deleted, one elsewhere): only writing through it reaches that file.
    struct stat ended {};
    if (::stat(end->c_str(), &ended) != 0 || !sameFile(ended, st)) return writeStraight(file, true, bytes, failure);
    if (::faccessat(AT_FDCWD, end->c_str(), W_OK, AT_EACCESS) != 0)
        return fail(failure, (*end == file ? std::string("it") : end->string()) + " may not be written: " + cause(errno));
    return replaceWhole(*end, bytes, st.st_mode & 0777, failure);
}

bool isStandardOutput(const std::filesystem::path& file) {
    struct stat st {};
    const auto out = standardOutput();
    return out && ::stat(file.c_str(), &st) == 0 && sameFile(*out, st);
}

}  // namespace pv
