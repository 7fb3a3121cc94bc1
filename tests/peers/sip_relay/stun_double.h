// A STUN server on loopback for the phone's STUN setting: it answers each
// binding request with a mapped address, or, once told to refuse, with
// "400 Bad Request", as a STUN server gone wrong between the phone's start
// and its next call would.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "peers/sip_relay/relay_thread.h"

namespace pv::test {

class StunDouble {
public:
    struct Mapping {
        std::uint32_t address = 0;  // host order
        std::uint16_t port = 0;
    };

    // Maps every client to the address given, or else to the address the
    // request came from.
    explicit StunDouble(std::optional<Mapping> mapping = std::nullopt);
    ~StunDouble();
    StunDouble(const StunDouble&) = delete;
    StunDouble& operator=(const StunDouble&) = delete;

    std::uint16_t port() const { return port_; }
    // Binding requests received so far.
    int requests() const { return requests_; }
    // From now on, every binding request gets an error answer.
    void refuse() { refusing_ = true; }

private:
    void run();

    std::optional<Mapping> mapping_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<int> requests_{0};
    std::atomic<bool> refusing_{false};
    RelayThread thread_;
};

}  // namespace pv::test
