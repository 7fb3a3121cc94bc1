/*
 * Creates, binds and sends from UDP sockets on 127.0.0.1. bindLoopbackUdpAt is where every socket
 * gets bound; bindLoopbackUdp and bindLoopbackUdpPreferring fall back to port 0 so the kernel
 * picks a free port, then read that port back with getsockname.
 */
#include "peers/sip_relay/loopback_udp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace pv::test {

int bindLoopbackUdpAt(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("loopback udp: socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    // A failed bind closes the socket and reports -1 instead of throwing, so callers can try
    // another port.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int bindLoopbackUdp(std::uint16_t& port) { return bindLoopbackUdpPreferring(0, port); }

int bindLoopbackUdpPreferring(std::uint16_t preferred, std::uint16_t& port) {
    // A preferred port of 0 skips the first try, so bindLoopbackUdp binds straight to a
    // kernel-chosen port.
    int fd = preferred != 0 ? bindLoopbackUdpAt(preferred) : -1;
    if (fd < 0) fd = bindLoopbackUdpAt(0);
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        if (fd >= 0) ::close(fd);
        throw std::runtime_error("loopback udp: bind failed");
    }
    port = ntohs(addr.sin_port);
    return fd;
}

void sendToLoopback(int fd, std::uint16_t port, const void* data, std::size_t len) {
    // Nothing is sent to port 0, e.g. while the media relay has not yet learned a phone's port.
    if (port == 0) return;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    ::sendto(fd, data, len, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

}  // namespace pv::test
