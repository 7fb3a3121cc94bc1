/*
 * Answers STUN binding requests on a loopback socket from one thread, building each reply by hand:
 * a header echoing the request's cookie and transaction ID, then either a MAPPED-ADDRESS or an
 * ERROR-CODE attribute. requests_ and refusing_ are atomic because the test's thread reads and
 * sets them while run() uses them.
 */
#include "peers/sip_relay/stun_double.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "peers/sip_relay/loopback_udp.h"

namespace pv::test {

namespace {

constexpr std::size_t kHeader = 20;  // type, length, and the request's cookie and transaction id
constexpr std::uint16_t kBindingRequest = 0x0001, kBindingResponse = 0x0101, kBindingError = 0x0111;
constexpr std::uint16_t kMappedAddress = 0x0001, kErrorCode = 0x0009;

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, static_cast<std::uint16_t>(v >> 16));
    put16(out, static_cast<std::uint16_t>(v));
}

// The answer to a binding request: MAPPED-ADDRESS, which clients of both
// STUN generations read, or ERROR-CODE 400.
std::vector<std::uint8_t> answer(const std::uint8_t* request, bool refuse, std::uint32_t address, std::uint16_t port) {
    std::vector<std::uint8_t> out;
    put16(out, refuse ? kBindingError : kBindingResponse);
    put16(out, 0);  // length, below
    // Bytes 4 to 19 of the request, so the client can match the answer to its request.
    out.insert(out.end(), request + 4, request + kHeader);
    if (refuse) {
        static constexpr char kReason[] = "Bad Request";
        put16(out, kErrorCode);
        // Four bytes of reserved, class and number plus the 11-byte reason give 15; the value is
        // then padded to a four-byte boundary.
        put16(out, 4 + sizeof kReason - 1);
        // Class in the third byte, number in the fourth: (4 << 8) | 0 is 0x400.
        put32(out, (4u << 8) | 0u);  // class 4, number 0
        out.insert(out.end(), kReason, kReason + sizeof kReason - 1);
        while (out.size() % 4) out.push_back(0);
    } else {
        put16(out, kMappedAddress);
        put16(out, 8);
        put16(out, 0x0001);  // IPv4
        put16(out, port);
        put32(out, address);
    }
    // The length excludes the header but counts padding: 24 for the error, 12 for the mapped
    // address.
    const std::size_t length = out.size() - kHeader;
    out[2] = static_cast<std::uint8_t>(length >> 8);
    out[3] = static_cast<std::uint8_t>(length);
    return out;
}

}  // namespace

StunDouble::StunDouble(std::optional<Mapping> mapping) : mapping_(mapping) {
    fd_ = bindLoopbackUdp(port_);
    thread_.start([this] { run(); });
}

StunDouble::~StunDouble() {
    thread_.stop();
    ::close(fd_);
}

void StunDouble::run() {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {thread_.wakeFd(), POLLIN, 0}};
    while (!thread_.stopping()) {
        // A wakeup without data on the socket just returns to the stopping check.
        if (::poll(fds, 2, -1) < 0 || !(fds[0].revents & POLLIN)) continue;
        std::uint8_t in[548];
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        // Longer datagrams are truncated, which is harmless since only the header is read.
        const ssize_t n = ::recvfrom(fd_, in, sizeof in, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < static_cast<ssize_t>(kHeader) || ((in[0] << 8) | in[1]) != kBindingRequest) continue;
        ++requests_;
        const Mapping seen{ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)};
        // Without a fixed mapping the client's own source address is reflected back.
        const Mapping to = mapping_.value_or(seen);
        const auto out = answer(in, refusing_, to.address, to.port);
        ::sendto(fd_, out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLen);
    }
}

}  // namespace pv::test
