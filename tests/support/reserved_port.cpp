/*
 * Reserves loopback ports that are free for both TCP and UDP, below the kernel's ephemeral range.
 * Other processes on the machine are kept off them by an exclusive flock on one file per port. A
 * reservation holds its lock descriptors until it is released, destroyed or moved from.
 */
#include "support/reserved_port.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

namespace pv::test {

namespace {

constexpr int kLowestPort = 10000;

int ephemeralRangeStart() {
    std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
    // These defaults are used when the proc file cannot be read.
    int low = 32768, high = 60999;
    in >> low >> high;
    return low;
}

bool bindable(int type, std::uint16_t port) {
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// One lock file per port, shared by every process on the machine.
std::filesystem::path lockDirectory() {
    const auto dir = std::filesystem::temp_directory_path() / "pv-test-ports";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return dir;
}

// The port's lock, held, when the port is free for both TCP and UDP; -1 otherwise.
int lockFreePort(const std::filesystem::path& dir, std::uint16_t port) {
    const std::string lockPath = (dir / std::to_string(port)).string();
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    // The lock is taken before the bind probes, so two processes never probe and claim the same
    // port at once.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !bindable(SOCK_STREAM, port) || !bindable(SOCK_DGRAM, port)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::optional<ReservedPort> ReservedPort::exactly(std::uint16_t port) {
    // Port 0 is rejected because binding port 0 asks the system for any port, not a specific one.
    if (port == 0) return std::nullopt;
    const int fd = lockFreePort(lockDirectory(), port);
    if (fd < 0) return std::nullopt;
    return ReservedPort(port, fd);
}

ReservedPort::ReservedPort(unsigned count) {
    const auto dir = lockDirectory();
    const int high = ephemeralRangeStart();
    // The block has to fit between 10000 and the start of the ephemeral range.
    if (count == 0 || high <= kLowestPort + static_cast<int>(count)) throw std::runtime_error("no port range below the ephemeral ports");
    std::random_device seed;
    std::mt19937 random(seed());
    // For example, with high 32768 and count 3, first is picked from 10000 to 32765, so the last
    // port, 32767, stays below the ephemeral range.
    std::uniform_int_distribution<int> pick(kLowestPort, high - static_cast<int>(count));
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const auto first = static_cast<std::uint16_t>(pick(random));
        std::vector<int> locks;
        for (unsigned i = 0; i < count; ++i) {
            const int fd = lockFreePort(dir, static_cast<std::uint16_t>(first + i));
            // One busy port discards the whole block. The locks taken so far are closed below, and
            // a new block start is tried, up to 1000 times.
            if (fd < 0) break;
            locks.push_back(fd);
        }
        if (locks.size() == count) {
            port_ = first;
            lockFds_ = std::move(locks);
            return;
        }
        for (int fd : locks) ::close(fd);
    }
    throw std::runtime_error("no free loopback port");
}

ReservedPort::~ReservedPort() { release(); }

void ReservedPort::release() {
    for (int fd : lockFds_) ::close(fd);
    lockFds_.clear();
}

ReservedPort::ReservedPort(ReservedPort&& other) noexcept : port_(other.port_), lockFds_(std::move(other.lockFds_)) {
    // The moved-from object keeps no descriptors and has port 0, so its destructor releases
    // nothing.
    other.lockFds_.clear();
    other.port_ = 0;
}

ReservedPort& ReservedPort::operator=(ReservedPort&& other) noexcept {
    if (this != &other) {
        // The current locks are released before the other object's locks are taken over.
        release();
        port_ = other.port_;
        lockFds_ = std::move(other.lockFds_);
        other.lockFds_.clear();
        other.port_ = 0;
    }
    return *this;
}

}  // namespace pv::test
