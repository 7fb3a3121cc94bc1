// Two UDP sockets on loopback standing for the call manager's media ports
// (RTP, and RTCP on the next port): they collect what the phone sends so
// tests can read what the remote side would hear, and send what the remote
// side would say.
#pragma once

#include <cstdint>
#include <vector>

namespace pv::test {

struct RtpPacket {
    int payloadType = 0;
    std::vector<std::uint8_t> payload;
};

class RtpSink {
public:
    RtpSink();
    ~RtpSink();
    RtpSink(const RtpSink&) = delete;
    RtpSink& operator=(const RtpSink&) = delete;

    std::uint16_t port() const { return port_; }
    // Reads whatever has arrived, without waiting.
    void drain();
    const std::vector<RtpPacket>& packets() const { return packets_; }
    // Sends a datagram from the sink's own port to 127.0.0.1:port.
    void sendTo(std::uint16_t port, const std::vector<std::uint8_t>& datagram) const;
    // RTCP datagrams received so far.
    std::size_t rtcpReceived();

private:
    int fd_ = -1;
    int rtcpFd_ = -1;
    std::uint16_t port_ = 0;
    std::size_t rtcpReceived_ = 0;
    std::vector<RtpPacket> packets_;
};

// An RTP packet of 20 ms of G.711 u-law (payload type 0), every byte `fill`.
std::vector<std::uint8_t> ulawRtpPacket(std::uint16_t seq, std::uint32_t ssrc, std::uint8_t fill);

// Loudest sample of a G.711 u-law payload.
int ulawPeak(const std::vector<std::uint8_t>& payload);

}  // namespace pv::test
