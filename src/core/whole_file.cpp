#include "core/whole_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "core/file_content.h"
#include "core/file_replacement.h"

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

// Into a descriptor that is not ours to replace: a FIFO, a device, the
// standard output.
bool writeInto(int fd, const FileContent& content, std::string* failure) {
    const PipeSignalHeld held;
    if (auto why = content(fd)) return fail(failure, *why);
    return true;
}

bool writeStraight(const std::filesystem::path& file, bool truncate, const FileContent& content, std::string* failure) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | (truncate ? O_TRUNC : 0));
    if (fd < 0) return fail(failure, "it could not be opened for writing: " + cause(errno));
    const bool written = writeInto(fd, content, failure);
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

bool writeWhole(const std::filesystem::path& file, const FileContent& content, std::string* failure,
                mode_t newFileMode, WrittenFile kind) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        if (errno != ENOENT) return fail(failure, "it cannot be reached: " + cause(errno));
        // Nothing there yet, or a link to nothing: the file is made where
        // the last link points, as the shell's ">" would.
        const auto end = endOfLinks(file, failure);
        return end && replaceRegularFile(*end, nullptr, content, newFileMode, kind, failure);
    }
    if (const auto out = standardOutput(); out && sameFile(*out, st)) return writeInto(STDOUT_FILENO, content, failure);
    if (S_ISDIR(st.st_mode)) return fail(failure, "it is a folder");
    if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) return writeStraight(file, false, content, failure);
    if (S_ISSOCK(st.st_mode)) return fail(failure, "it is a socket");
    if (!S_ISREG(st.st_mode)) return fail(failure, "it is a block device");
    const auto end = endOfLinks(file, failure);
    if (!end) return false;
    // A link of /proc/…/fd opens a file its text does not name (one
    // deleted, one elsewhere): only writing through it reaches that file.
    struct stat ended {};
    if (::stat(end->c_str(), &ended) != 0 || !sameFile(ended, st)) return writeStraight(file, true, content, failure);
    if (::faccessat(AT_FDCWD, end->c_str(), W_OK, AT_EACCESS) != 0)
        return fail(failure, (*end == file ? std::string("it") : end->string()) + " may not be written: " + cause(errno));
    return replaceRegularFile(*end, &ended, content, newFileMode, kind, failure);
}

}  // namespace

bool writeWholeFile(const std::filesystem::path& file, const FileContent& content, std::string* failure,
                    mode_t newFileMode) {
    return writeWhole(file, content, failure, newFileMode, WrittenFile::UserNamed);
}

bool writeWholeFile(const std::filesystem::path& file, std::string_view bytes, std::string* failure,
                    mode_t newFileMode) {
    return writeWholeFile(file, bytesContent(bytes), failure, newFileMode);
}

bool copyWholeFile(const std::filesystem::path& source, const std::filesystem::path& file, std::string* failure,
                   mode_t newFileMode) {
    return writeWholeFile(file, fileContent(source), failure, newFileMode);
}

bool writeOwnFile(const std::filesystem::path& file, const FileContent& content, std::string* failure,
                  mode_t newFileMode) {
    return writeWhole(file, content, failure, newFileMode, WrittenFile::ProgramsOwn);
}

bool writeOwnFile(const std::filesystem::path& file, std::string_view bytes, std::string* failure,
                  mode_t newFileMode) {
    return writeOwnFile(file, bytesContent(bytes), failure, newFileMode);
}

bool copyOwnFile(const std::filesystem::path& source, const std::filesystem::path& file, std::string* failure,
                 mode_t newFileMode) {
    return writeOwnFile(file, fileContent(source), failure, newFileMode);
}

bool isStandardOutput(const std::filesystem::path& file) {
    struct stat st {};
    const auto out = standardOutput();
    return out && ::stat(file.c_str(), &st) == 0 && sameFile(*out, st);
}

}  // namespace pv
