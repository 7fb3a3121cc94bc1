// While one lives, no file of the test program may grow past a size: a
// write beyond it fails with "File too large" (its signal ignored), as on a
// full disk, for any user.
#pragma once

#include <signal.h>
#include <sys/resource.h>

namespace pv::test {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
    sighandler_t previousSignal_ = SIG_DFL;
};

}  // namespace pv::test
