// A file or folder this test's user cannot write while the block lives: held
// immutable where the user may do that (as root, who passes permission
// bits), else by its permission bits. Undone when it goes.
#pragma once

#include <sys/types.h>

#include <filesystem>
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

}  // namespace pv::test
