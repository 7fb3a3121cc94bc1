// UDP sockets on 127.0.0.1 for the relays.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pv::test {

// A socket bound to a free loopback port (stored in port); throws on failure.
int bindLoopbackUdp(std::uint16_t& port);
// The same on `preferred` when it is free (a relay started again keeps its
// address), else on a free port.
int bindLoopbackUdpPreferring(std::uint16_t preferred, std::uint16_t& port);
// A socket bound to this loopback port, or -1 when the port is taken.
int bindLoopbackUdpAt(std::uint16_t port);
// Sends to 127.0.0.1:port; nothing for port 0.
void sendToLoopback(int fd, std::uint16_t port, const void* data, std::size_t len);

}  // namespace pv::test
