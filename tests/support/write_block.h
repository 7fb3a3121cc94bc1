// A file or folder this test's user cannot write while the block lives: held
// immutable where the user may do that (as root, who passes permission
// bits), else by its permission bits. Undone when it goes.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace pv::test {

class WriteBlock {
public:
    explicit WriteBlock(std::filesystem::path path);
    ~WriteBlock();
    WriteBlock(const WriteBlock&) = delete;
    WriteBlock& operator=(const WriteBlock&) = delete;

    // Whether a write is refused now (a machine that lets this user do
    // neither cannot block it).
    bool holds() const { return holds_; }
    // Immutable also refuses writes through descriptors opened before.
    bool immutable() const { return immutable_; }
    // The system's answer to a write: "Operation not permitted" for an
    // immutable one, "Permission denied" for one blocked by its bits.
    const std::string& reason() const { return reason_; }

private:
    std::filesystem::path path_;
    bool immutable_ = false;
    bool chmodded_ = false;
    mode_t mode_ = 0;
    bool holds_ = false;
    std::string reason_;
};

// A file that can be neither written, nor made, nor replaced while the
// block lives: the file (when there is one) and its folder both blocked.
class FileWriteBlock {
public:
    explicit FileWriteBlock(const std::filesystem::path& file);

    bool holds() const { return folder_.holds() && (!file_ || file_->holds()); }

private:
    std::optional<WriteBlock> file_;
    WriteBlock folder_;
};

}  // namespace pv::test
