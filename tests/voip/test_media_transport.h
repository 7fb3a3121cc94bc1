// The media transport beneath a test's stream or adapter: it keeps what is
// sent through it, tells the RTCP source it is given (as the stack's UDP
// transport does), and hands the receive callbacks to the test.
#pragma once

#include <pjmedia.h>

#include <cstdint>
#include <vector>

namespace pv::test {

struct TestMediaTransport {
    TestMediaTransport();
    TestMediaTransport(const TestMediaTransport&) = delete;
    TestMediaTransport& operator=(const TestMediaTransport&) = delete;

    // Hands a datagram to what is attached, as if it came from the peer
    // (from nowhere in particular when from is null).
    void receiveRtp(const std::vector<std::uint8_t>& datagram, const pj_sockaddr* from = nullptr);
    void receiveRtcp(const std::vector<std::uint8_t>& datagram);

    pjmedia_transport base{};  // first: the stack's pointer to it is ours
    void* userData = nullptr;
    void (*rtpCb2)(pjmedia_tp_cb_param*) = nullptr;
    void (*rtcpCb)(void*, void*, pj_ssize_t) = nullptr;
    pj_sockaddr rtcpSource{};
    std::vector<std::vector<std::uint8_t>> rtp;  // the RTP datagrams sent
    int rtcpSent = 0;                            // to the default destination
    std::vector<pj_sockaddr> rtcpSentTo;         // to a given one
};

}  // namespace pv::test
