// The media leg of a call between two softphones through the relay: a
// symmetric RTP forwarder that rewrites the audio ports in the SDP passing
// the SIP relay, so both phones send their RTP through it, and that can
// lose packets on the way (randomly, or in bursts) like a bad network.
//
//   phone A  <-->  sideA [media relay] sideB  <-->  phone B
//   (A sends to side A, which B's answer names; B to side B, which A's offer names)
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>

#include "peers/sip_relay/relay_thread.h"

namespace pv::test {

class MediaRelay {
public:
    MediaRelay();
    ~MediaRelay();
    MediaRelay(const MediaRelay&) = delete;
    MediaRelay& operator=(const MediaRelay&) = delete;

    // For SipRelay::setMessageFilter: the message with its audio port
    // replaced (fromPhone: A's offer or answer, else B's).
    std::string rewrite(const std::string& message, bool fromPhone);

    // Drops this percentage of RTP packets in each direction, in runs of
    // `burst` packets (1: independent losses). Other datagrams pass.
    void setLoss(unsigned percent, unsigned burst = 1);

    struct Direction {
        std::uint64_t forwarded = 0;
        std::uint64_t dropped = 0;
    };
    Direction towardA() const;
    Direction towardB() const;
    std::uint16_t phoneARtpPort() const { return portA_; }
    std::uint16_t phoneBRtpPort() const { return portB_; }
    std::uint16_t sideAPort() const { return sideAPort_; }

private:
    void run();
    bool drop();

    int sideA_ = -1, sideB_ = -1;
    std::uint16_t sideAPort_ = 0, sideBPort_ = 0;
    std::atomic<std::uint16_t> portA_{0}, portB_{0};
    mutable std::mutex mutex_;
    unsigned percent_ = 0, burst_ = 1, burstLeft_ = 0;
    std::mt19937 rng_{20260101};
    Direction toA_, toB_;
    RelayThread thread_;
};

// Replaces the port of the SDP's "m=audio" line and fixes Content-Length;
// the old port, or 0 when the message has no audio line.
std::uint16_t replaceAudioPort(std::string& message, std::uint16_t port);

}  // namespace pv::test
