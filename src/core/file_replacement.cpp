#include "core/file_replacement.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "core/crypto.h"
#include "core/file_identity.h"
#include "core/log.h"

namespace pv {

namespace {

std::string cause(int error) { return std::strerror(error); }

bool fail(std::string* failure, std::string why) {
    if (failure) *failure = std::move(why);
    return false;
}

// Short whatever the target's name, so any name the folder takes has one;
// hidden, and made new (never a file found there), so it meets nothing the
// user keeps.
std::string temporaryName() {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string name = ".";
    for (std::uint8_t b : crypto::randomBytes(12)) name += kLetters[b % (sizeof kLetters - 1)];
    return name + ".tmp";
}

// A new file of its own in the folder, removed again unless it was put in
// its place.
class Temporary {
public:
    // errno tells why when it could not be made.
    static std::optional<Temporary> make(const std::filesystem::path& folder, mode_t mode) {
        for (int tries = 0; tries < 100; ++tries) {
            // Only a name this made is ever removed.
            std::filesystem::path path = folder / temporaryName();
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
            if (fd >= 0) {
                Temporary t;
                t.path_ = std::move(path);
                t.fd_ = fd;
                return t;
            }
            if (errno != EEXIST) return std::nullopt;
        }
        return std::nullopt;
    }
    Temporary(Temporary&& other) noexcept : path_(std::exchange(other.path_, {})), fd_(std::exchange(other.fd_, -1)) {}
    Temporary& operator=(Temporary&&) = delete;
    ~Temporary() {
        if (fd_ >= 0) ::close(fd_);
        if (!path_.empty()) ::unlink(path_.c_str());
    }

    int fd() const { return fd_; }
    const std::filesystem::path& path() const { return path_; }
    // On the disk and closed: 0, or the error.
    int finish() {
        int error = ::fsync(fd_) != 0 ? errno : 0;
        if (::close(std::exchange(fd_, -1)) != 0 && !error) error = errno;
        return error;
    }
    // Renamed over target: it is no longer ours to remove.
    int putIn(const std::filesystem::path& target) {
        if (::rename(path_.c_str(), target.c_str()) != 0) return errno;
        path_.clear();
        return 0;
    }

private:
    Temporary() = default;
    std::filesystem::path path_;
    int fd_ = -1;
};

// The content into the file itself, as ">" writes it: over the old bytes,
// then cut to its length, so a disk with no room left still takes content
// no longer than the old.
bool writeIntoItself(const std::filesystem::path& target, const struct stat& was, const FileContent& content,
                     std::string* failure) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return fail(failure, "it could not be opened for writing: " + cause(errno));
    struct stat now {};
    std::optional<std::string> why;
    if (::fstat(fd, &now) != 0 || !S_ISREG(now.st_mode)) why = "it is no longer a regular file";
    if (!why && (why = content(fd)))
        *why += " (written into the file itself, which now holds what was written, then the rest of what it held)";
    if (!why) {
        const off_t end = ::lseek(fd, 0, SEEK_CUR);
        if (end < 0 || ::ftruncate(fd, end) != 0) why = "it could not be cut to its new length: " + cause(errno);
    }
    // Set-id bits a write cleared come back where the owner may set them;
    // where not, they went as with ">".
    if (!why) keepModeBits(fd, was.st_mode);
    if (!why && ::fsync(fd) != 0) why = "it could not be synced: " + cause(errno);
    if (::close(fd) != 0 && !why) why = "it could not be closed: " + cause(errno);
    return why ? fail(failure, *why) : true;
}

// The new entry reaches the disk with its folder. The file is in place
// either way: a folder that cannot be synced (some file systems) is no
// failure of the write.
void syncFolder(const std::filesystem::path& folder, const std::filesystem::path& target) {
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0 && ::fsync(dir) == 0) {
        ::close(dir);
        return;
    }
    log::writef(log::Level::Warning, "%s written, but its folder could not be synced (%s): a power cut may yet undo it",
                target.c_str(), cause(errno).c_str());
    if (dir >= 0) ::close(dir);
}

}  // namespace

bool replaceRegularFile(const std::filesystem::path& target, const struct stat* existing, const FileContent& content,
                        mode_t newFileMode, WrittenFile kind, std::string* failure) {
    const bool userNamed = kind == WrittenFile::UserNamed;
    // Every other name of a file the user named must see the new content.
    if (userNamed && existing && existing->st_nlink > 1) return writeIntoItself(target, *existing, content, failure);
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    // Private until it is the file it replaces.
    auto temporary = Temporary::make(folder, existing ? 0600 : newFileMode);
    if (!temporary) {
        const int error = errno;
        // A folder that takes no new name may still hold a file that can be written.
        if (userNamed && existing && (error == EACCES || error == EPERM))
            return writeIntoItself(target, *existing, content, failure);
        if (error == ENOENT) return fail(failure, "the folder " + folder.string() + " does not exist");
        if (error == ENOTDIR) return fail(failure, folder.string() + " is not a folder");
        return fail(failure, "no temporary file can be made in the folder " + folder.string() + ": " + cause(error));
    }
    mode_t modeKept = existing ? existing->st_mode : 0;
    std::optional<std::string> notKept;
    if (existing && !takeOverIdentity(temporary->fd(), target, *existing)) {
        if (userNamed) {
            temporary.reset();
            return writeIntoItself(target, *existing, content, failure);
        }
        notKept = takeOverIdentityWherePermitted(temporary->fd(), target, *existing);
        struct stat given {};
        if (::fstat(temporary->fd(), &given) == 0) modeKept = given.st_mode;
    }
    std::optional<std::string> why = content(temporary->fd());
    if (!why && existing && !keepModeBits(temporary->fd(), modeKept))
        why = "its mode could not be kept: " + cause(errno);
    if (!why)
        if (const int error = temporary->finish()) why = "it could not be synced: " + cause(error);
    if (why)
        return fail(failure,
                    "the temporary file " + temporary->path().string() + " could not be written whole (" + *why + ")");
    const std::filesystem::path written = temporary->path();
    if (const int error = temporary->putIn(target))
        return fail(failure, "the temporary file " + written.string() + " could not take its place: " + cause(error));
    syncFolder(folder, target);
    if (notKept)
        log::writef(log::Level::Warning, "%s was replaced by a file of this user's without %s", target.c_str(),
                    notKept->c_str());
    return true;
}

}  // namespace pv
