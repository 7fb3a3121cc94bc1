/*
 * Forwards RTP between two phones through two loopback sockets, one per side, and can drop RTP
 * packets in runs. rewrite is applied to SIP messages passing the signalling relay: it points each
 * phone's SDP at the relay's opposite side and records the phone's own audio port, which run then
 * uses as the forwarding destination. The forwarding thread starts in the constructor and is
 * stopped before the sockets close; loss settings and counters are shared with it under mutex_.
 */
#include "peers/sip_relay/media_relay.h"

#include "peers/sip_relay/loopback_udp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

namespace pv::test {

std::uint16_t replaceAudioPort(std::string& m, std::uint16_t port) {
    // The search includes the preceding CRLF so only an m=audio at the start of a line matches;
    // start skips its ten characters to the port.
    const auto at = m.find("\r\nm=audio ");
    if (at == std::string::npos) return 0;
    const auto start = at + 10;
    const auto end = m.find(' ', start);
    if (end == std::string::npos) return 0;
    const auto old = static_cast<std::uint16_t>(std::stoul(m.substr(start, end - start)));
    m.replace(start, end - start, std::to_string(port));
    const auto body = m.find("\r\n\r\n");
    const auto cl = m.find("\r\nContent-Length:");
    // Content-Length is rewritten only when it is a header before the blank line; the body is
    // everything after the four CRLF CRLF bytes, e.g. port 4000 replaced by 40000 lengthens it by
    // one.
    if (body != std::string::npos && cl != std::string::npos && cl < body) {
        const auto lineEnd = m.find("\r\n", cl + 2);
        m.replace(cl + 2, lineEnd - cl - 2, "Content-Length: " + std::to_string(m.size() - body - 4));
    }
    return old;
}

MediaRelay::MediaRelay() {
    sideA_ = bindLoopbackUdp(sideAPort_);
    sideB_ = bindLoopbackUdp(sideBPort_);
    thread_.start([this] { run(); });
}

MediaRelay::~MediaRelay() {
    // The thread is stopped first so run never polls a closed descriptor.
    thread_.stop();
    ::close(sideA_);
    ::close(sideB_);
}

std::string MediaRelay::rewrite(const std::string& message, bool fromPhone) {
    std::string m = message;
    // B is told A is at side B, A is told B is at side A.
    const std::uint16_t old = replaceAudioPort(m, fromPhone ? sideBPort_ : sideAPort_);
    // A message without an audio line leaves the learned port as it was.
    if (old) (fromPhone ? portA_ : portB_) = old;
    return m;
}

void MediaRelay::setLoss(unsigned percent, unsigned burst) {
    std::lock_guard lock(mutex_);
    percent_ = percent;
    // A burst of 0 is taken as 1, which keeps percent / burst in drop finite.
    burst_ = burst ? burst : 1;
    // An unfinished run is cancelled so new settings apply from the next packet.
    burstLeft_ = 0;
}

MediaRelay::Direction MediaRelay::towardA() const {
    std::lock_guard lock(mutex_);
    return toA_;
}

MediaRelay::Direction MediaRelay::towardB() const {
    std::lock_guard lock(mutex_);
    return toB_;
}

bool MediaRelay::drop() {
    // Inside a run every packet is lost until burstLeft_ reaches 0.
    if (burstLeft_ > 0) {
        --burstLeft_;
        return true;
    }
    // A run starts with probability percent / burst, so the mean stays percent.
    std::uniform_real_distribution<double> u(0.0, 100.0);
    // E.g. percent 10, burst 5: a run starts with chance 2 in 100 and loses 5 packets, 10 per 100
    // on average.
    if (percent_ == 0 || u(rng_) >= static_cast<double>(percent_) / burst_) return false;
    burstLeft_ = burst_ - 1;
    return true;
}

void MediaRelay::run() {
    std::vector<std::uint8_t> buf(4096);
    pollfd fds[3] = {{sideA_, POLLIN, 0}, {sideB_, POLLIN, 0}, {thread_.wakeFd(), POLLIN, 0}};
    while (!thread_.stopping()) {
        // A failed poll is retried; the stop check runs each round.
        if (::poll(fds, 3, -1) < 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & POLLIN)) continue;
            const ssize_t n = ::recv(fds[i].fd, buf.data(), buf.size(), 0);
            if (n <= 0) continue;
            const bool fromA = i == 0;  // A was told B is at side A
            // RTP is recognised by version 2 in the top two bits of the first byte and a 12-byte
            // minimum header; anything else always passes.
            const bool rtp = n >= 12 && (buf[0] >> 6) == 2;
            bool lose = false;
            {
                std::lock_guard lock(mutex_);
                lose = rtp && drop();
                // Counts go to the direction the packet travels: from side A is toward B.
                Direction& d = fromA ? toB_ : toA_;
                (lose ? d.dropped : d.forwarded) += 1;
            }
            if (lose) continue;
            // Each phone hears the other from the port it was told.
            if (fromA)
                sendToLoopback(sideB_, portB_, buf.data(), static_cast<std::size_t>(n));
            else
                sendToLoopback(sideA_, portA_, buf.data(), static_cast<std::size_t>(n));
        }
    }
}

}  // namespace pv::test
