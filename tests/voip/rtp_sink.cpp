#include "rtp_sink.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "peers/sip_relay/loopback_udp.h"

namespace pv::test {

RtpSink::RtpSink() { fd_ = bindLoopbackUdp(port_); }

RtpSink::~RtpSink() { ::close(fd_); }

void RtpSink::drain() {
    std::uint8_t buf[2048];
    while (true) {
        const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
        if (n <= 0) return;
        if (n < 12 || (buf[0] >> 6) != 2) continue;  // not RTP (RTCP arrives on the next port)
        const std::size_t header = 12 + 4 * (buf[0] & 0x0F);
        if (static_cast<std::size_t>(n) < header) continue;
        packets_.push_back(RtpPacket{buf[1] & 0x7F, std::vector<std::uint8_t>(buf + header, buf + n)});
    }
}

int ulawPeak(const std::vector<std::uint8_t>& payload) {
    int peak = 0;
    for (std::uint8_t u : payload) {
        u = ~u;
        const int exponent = (u >> 4) & 7;
        const int mantissa = u & 0x0F;
        const int magnitude = (((mantissa << 3) + 0x84) << exponent) - 0x84;
        peak = std::max(peak, magnitude);
    }
    return peak;
}

}  // namespace pv::test
