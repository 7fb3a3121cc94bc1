// A loopback port for a peer that must be told its port before it starts
// (Prosody, SIPp, the SIP stack). Peers of our own bind port 0 instead.
//
// The port comes from below the kernel's ephemeral range, so no port-0 bind
// or outgoing connection can take it, and it is held under an exclusive lock
// file for the reservation's life, so no other test process on the machine
// is handed the same port while its peer runs.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace pv::test {

class ReservedPort {
public:
    // `count` consecutive ports from port() on, for a peer that binds
    // companions of the port it is given (SIPp's media port + 2).
    // Throws std::runtime_error when no such run is free.
    explicit ReservedPort(unsigned count = 1);
    // That one port, when no one holds or uses it; none otherwise.
    static std::optional<ReservedPort> exactly(std::uint16_t port);
    ~ReservedPort();
    ReservedPort(ReservedPort&& other) noexcept;
    ReservedPort& operator=(ReservedPort&& other) noexcept;
    ReservedPort(const ReservedPort&) = delete;
    ReservedPort& operator=(const ReservedPort&) = delete;

    std::uint16_t port() const { return port_; }

private:
    ReservedPort(std::uint16_t port, int lockFd) : port_(port), lockFds_{lockFd} {}
    void release();

    std::uint16_t port_ = 0;
    std::vector<int> lockFds_;
};

}  // namespace pv::test
