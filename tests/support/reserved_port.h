// A loopback port for a peer that must be told its port before it starts
// (Prosody, SIPp, the SIP stack). Peers of our own bind port 0 instead.
//
// The port comes from below the kernel's ephemeral range, so no port-0 bind
// or outgoing connection can take it, and it is held under an exclusive lock
// file for the reservation's life, so no other test process on the machine
// is handed the same port while its peer runs.
#pragma once

#include <cstdint>

namespace pv::test {

class ReservedPort {
public:
    // Throws std::runtime_error when no port is free.
    ReservedPort();
    ~ReservedPort();
    ReservedPort(ReservedPort&& other) noexcept;
    ReservedPort& operator=(ReservedPort&& other) noexcept;
    ReservedPort(const ReservedPort&) = delete;
    ReservedPort& operator=(const ReservedPort&) = delete;

    std::uint16_t port() const { return port_; }

private:
    std::uint16_t port_ = 0;
    int lockFd_ = -1;
};

}  // namespace pv::test
