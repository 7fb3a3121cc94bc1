/*
 * Builds FileContent callables that write bytes into a given descriptor, either from memory or
 * copied from a file. They report failure as a message and success as nullopt. Both rest on
 * writeAll, which keeps writing until everything is out, retrying on interrupts and waiting on
 * non-blocking pipes.
 */
#include "core/file_content.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace pv {

// Returns 0 or an errno value. written always holds how many bytes reached the descriptor, even
// when it fails.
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
            // A shell's pipe may come non-blocking: wait until it takes more.
            pollfd ready{fd, POLLOUT, 0};
            // Waits with no timeout, and an interrupted poll just retries the write.
            if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return errno;
            continue;
        }
        // A write that returns 0 is reported as EIO, so the loop cannot spin forever.
        return n < 0 ? errno : EIO;
    }
    return 0;
}

std::string stoppedAfter(std::size_t written, std::size_t size, int error) {
    return "the write stopped after " + std::to_string(written) + " of " + std::to_string(size) +
           " bytes: " + std::strerror(error);
}

FileContent bytesContent(std::string_view bytes) {
    // Captures only the view, so the bytes must stay alive until the callable has run.
    return [bytes](int fd) -> std::optional<std::string> {
        std::size_t written = 0;
        if (const int error = writeAll(fd, bytes, written)) return stoppedAfter(written, bytes.size(), error);
        return std::nullopt;
    };
}

FileContent fileContent(const std::filesystem::path& source) {
    return [source](int fd) -> std::optional<std::string> {
        const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) return source.string() + " cannot be read: " + std::strerror(errno);
        std::vector<char> buffer(256 * 1024);
        std::optional<std::string> failure;
        // Copies in 256 KiB chunks until end of file or the first failure. The input descriptor is
        // closed on every path after it opened.
        for (std::size_t copied = 0; !failure;) {
            const ssize_t n = ::read(in, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) failure = "reading " + source.string() + " stopped after " + std::to_string(copied) +
                                 " bytes: " + std::strerror(errno);
            // Ends the loop both at end of file and after a read error.
            if (n <= 0) break;
            std::size_t written = 0;
            if (const int error = writeAll(fd, {buffer.data(), static_cast<std::size_t>(n)}, written))
                failure = "the write stopped after " + std::to_string(copied + written) + " bytes of " +
                          source.string() + ": " + std::strerror(error);
            copied += written;
        }
        ::close(in);
        return failure;
    };
}

}  // namespace pv
