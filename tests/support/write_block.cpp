/*
 * Makes a path unwritable for the test's user. It first tries the immutable attribute and, if that
 * fails, clears the write bits, then undoes whichever of the two it applied when it is destroyed.
 * FileWriteBlock always blocks the folder, and blocks the file only if the file already exists.
 */
#include "support/write_block.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pv::test {

namespace {

bool setImmutable(const std::filesystem::path& path, bool on) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

}  // namespace

WriteBlock::WriteBlock(std::filesystem::path path) : path_(std::move(path)) {
    immutable_ = setImmutable(path_, true);
    if (!immutable_) {
        struct stat st {};
        // 0555 keeps the read and execute bits and drops every write bit, so 0644 becomes 0444.
        // Only the 07777 part of the old mode is remembered, so the destructor restores permission
        // bits and nothing else.
        if (::stat(path_.c_str(), &st) == 0 && ::chmod(path_.c_str(), st.st_mode & 0555) == 0) {
            chmodded_ = true;
            mode_ = st.st_mode & 07777;
        }
    }
    // access() reports what this user can really do, so holds_ stays false when neither method
    // took effect. errno is read straight after access() fails, before any other call can change
    // it.
    holds_ = ::access(path_.c_str(), W_OK) != 0;
    if (holds_) reason_ = std::strerror(errno);
}

WriteBlock::~WriteBlock() {
    if (immutable_) setImmutable(path_, false);
    if (chmodded_) ::chmod(path_.c_str(), mode_);
}

FileWriteBlock::FileWriteBlock(const std::filesystem::path& file) : folder_(file.parent_path()) {
    std::error_code ec;
    if (std::filesystem::exists(file, ec)) file_.emplace(file);
}

}  // namespace pv::test
