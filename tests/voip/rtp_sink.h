// A UDP socket on loopback standing for the call manager's media port: it
// collects the RTP packets the phone sends so tests can read what the remote
// side would hear.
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

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::vector<RtpPacket> packets_;
};

// Loudest sample of a G.711 u-law payload.
int ulawPeak(const std::vector<std::uint8_t>& payload);

}  // namespace pv::test
