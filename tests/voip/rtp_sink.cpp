/*
 * Receives what the phone sends to the call manager's media ports, and builds and measures G.711
 * u-law RTP for tests. The constructor finds two adjacent loopback ports. drain and rtcpReceived
 * then read them without blocking, keeping the parsed RTP and a running RTCP count. sendTo answers
 * from the RTP socket.
 */
#include "rtp_sink.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "peers/sip_relay/loopback_udp.h"

namespace pv::test {

RtpSink::RtpSink() {
    // A free port whose next port is free too.
    while (rtcpFd_ < 0) {
        // A try whose next port is taken or missing (65535 has none) is closed before another port
        // is taken.
        if (fd_ >= 0) ::close(fd_);
        fd_ = bindLoopbackUdp(port_);
        if (port_ < 65535) rtcpFd_ = bindLoopbackUdpAt(static_cast<std::uint16_t>(port_ + 1));
    }
}

RtpSink::~RtpSink() {
    ::close(fd_);
    ::close(rtcpFd_);
}

std::size_t RtpSink::rtcpReceived() {
    std::uint8_t buf[2048];
    while (::recv(rtcpFd_, buf, sizeof buf, MSG_DONTWAIT) > 0) ++rtcpReceived_;
    return rtcpReceived_;
}

void RtpSink::drain() {
    std::uint8_t buf[2048];
    while (true) {
        const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
        if (n <= 0) return;
        if (n < 12 || (buf[0] >> 6) != 2) continue;  // not RTP (RTCP arrives on the next port)
        // The header is 12 bytes plus 4 for each contributing source counted in the low four bits,
        // so a first byte of 0x82 gives 20.
        const std::size_t header = 12 + 4 * (buf[0] & 0x0F);
        if (static_cast<std::size_t>(n) < header) continue;
        packets_.push_back(RtpPacket{buf[1] & 0x7F, std::vector<std::uint8_t>(buf + header, buf + n)});
    }
}

void RtpSink::sendTo(std::uint16_t port, const std::vector<std::uint8_t>& datagram) const {
    sendToLoopback(fd_, port, datagram.data(), datagram.size());
}

std::vector<std::uint8_t> ulawRtpPacket(std::uint16_t seq, std::uint32_t ssrc, std::uint8_t fill) {
    std::vector<std::uint8_t> p(12 + 160, fill);
    // 160 samples at 8 kHz are 20 ms, so the timestamp advances 160 per sequence number.
    const std::uint32_t timestamp = 160u * seq;
    p[0] = 0x80;
    p[1] = 0;
    p[2] = static_cast<std::uint8_t>(seq >> 8);
    p[3] = static_cast<std::uint8_t>(seq);
    for (int i = 0; i < 4; ++i) {
        p[4 + i] = static_cast<std::uint8_t>(timestamp >> (24 - 8 * i));
        p[8 + i] = static_cast<std::uint8_t>(ssrc >> (24 - 8 * i));
    }
    return p;
}

int ulawPeak(const std::vector<std::uint8_t>& payload) {
    int peak = 0;
    for (std::uint8_t u : payload) {
        u = ~u;
        const int exponent = (u >> 4) & 7;
        const int mantissa = u & 0x0F;
        // Bit 7, the sign, is masked out, so this is a magnitude. Byte 0x00 inverts to 0xFF, which
        // gives exponent 7 and mantissa 15: ((120 + 132) << 7) - 132 = 32124, the loudest. Byte
        // 0xFF decodes to 0.
        const int magnitude = (((mantissa << 3) + 0x84) << exponent) - 0x84;
        peak = std::max(peak, magnitude);
    }
    return peak;
}

}  // namespace pv::test
