/*
 * Restricts the soft file-size limit and ignores SIGXFSZ, so oversized writes fail with an error
 * instead of a signal. The destructor restores both the limit and the signal.
 */
#include "support/file_size_limit.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace pv::test {

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    previousSignal_ = ::signal(SIGXFSZ, SIG_IGN);
    // The hard limit is kept, so the soft limit can be raised back later.
    const rlimit limit{bytes, previous_.rlim_max};
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0) << std::strerror(errno);
}

FileSizeLimit::~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    ::signal(SIGXFSZ, previousSignal_);
}

}  // namespace pv::test
