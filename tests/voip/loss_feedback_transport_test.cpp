// The loss-feedback adapter between a stream and the transport below it, as
// the stream attaches to it: with both of the peer's addresses, or without
// the ones the stack lets a stream leave out.
#include <gtest/gtest.h>
#include <pjlib.h>
#include <pjmedia.h>

#include <optional>
#include <vector>

#include "test_media_transport.h"
#include "voip/loss_feedback_transport.h"

namespace pv::test {
namespace {

// What reached the stream above the adapter.
struct Stream {
    int rtp = 0;
    int rtcp = 0;
};
void streamRtp(pjmedia_tp_cb_param* p) { ++static_cast<Stream*>(p->user_data)->rtp; }
void streamRtcp(void* user, void*, pj_ssize_t) { ++static_cast<Stream*>(user)->rtcp; }

pj_sockaddr address(const char* host, pj_uint16_t port) {
    pj_sockaddr a;
    pj_str_t h = pj_str(const_cast<char*>(host));
    EXPECT_EQ(pj_sockaddr_init(pj_AF_INET(), &a, &h, port), PJ_SUCCESS);
    return a;
}

class LossFeedbackTransport : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(pj_init(), PJ_SUCCESS);
        pj_caching_pool_init(&cp_, nullptr, 0);
        ASSERT_EQ(pjmedia_endpt_create2(&cp_.factory, nullptr, 0, &endpt_), PJ_SUCCESS);
        below_.base.type = PJMEDIA_TRANSPORT_TYPE_UDP;
        ASSERT_EQ(pv_loss_feedback_transport_create(endpt_, &below_.base, PJ_FALSE, &tp_), PJ_SUCCESS);
    }
    void TearDown() override {
        if (attached_) pjmedia_transport_detach(tp_, &stream_);
        pjmedia_transport_close(tp_);
        pjmedia_endpt_destroy(endpt_);
        pj_caching_pool_destroy(&cp_);
        pj_shutdown();
    }
    // Attaches the stream as it does, each address given or left unset.
    void attach(const std::optional<pj_sockaddr>& rtp, const std::optional<pj_sockaddr>& rtcp) {
        pjmedia_transport_attach_param a;
        pj_bzero(&a, sizeof a);
        a.user_data = &stream_;
        a.rtp_cb2 = &streamRtp;
        a.rtcp_cb = &streamRtcp;
        if (rtp) pj_sockaddr_cp(&a.rem_addr, &*rtp);
        if (rtcp) pj_sockaddr_cp(&a.rem_rtcp, &*rtcp);
        a.addr_len = sizeof(pj_sockaddr_in);
        ASSERT_EQ(pjmedia_transport_attach2(tp_, &a), PJ_SUCCESS);
        attached_ = true;
    }
    void receiveRtp(const pj_sockaddr& from, std::uint16_t seq) {
        std::vector<std::uint8_t> packet(12 + 20, 0);
        packet[0] = 0x80;
        packet[2] = static_cast<std::uint8_t>(seq >> 8);
        packet[3] = static_cast<std::uint8_t>(seq);
        below_.receiveRtp(packet, &from);
    }
    void receiveRtcp(const pj_sockaddr& from) {
        pj_sockaddr_cp(&below_.rtcpSource, &from);
        below_.receiveRtcp({0x80, 201, 0, 1, 0, 0, 0, 0});
    }

    pj_caching_pool cp_;
    pjmedia_endpt* endpt_ = nullptr;
    TestMediaTransport below_;
    pjmedia_transport* tp_ = nullptr;
    Stream stream_;
    bool attached_ = false;
};

struct Addresses {
    const char* name;
    bool rtpGiven, rtcpGiven;
};

class LossFeedbackAttach : public LossFeedbackTransport, public ::testing::WithParamInterface<Addresses> {};

TEST_P(LossFeedbackAttach, CarriesTheCallWithTheAddressesGiven) {
    const Addresses c = GetParam();
    const pj_sockaddr peerRtp = address("127.0.0.1", 4000), peerRtcp = address("127.0.0.1", 4001);
    const pj_sockaddr stranger = address("127.0.0.2", 4000);
    attach(c.rtpGiven ? std::optional(peerRtp) : std::nullopt, c.rtcpGiven ? std::optional(peerRtcp) : std::nullopt);

    std::vector<pj_uint8_t> rtp(12 + 20, 0);
    rtp[0] = 0x80;
    EXPECT_EQ(pjmedia_transport_send_rtp(tp_, rtp.data(), rtp.size()), PJ_SUCCESS);
    EXPECT_EQ(below_.rtp.size(), 1u);
    pj_uint8_t rtcp[8] = {0x80, 200, 0, 1};
    EXPECT_EQ(pjmedia_transport_send_rtcp(tp_, rtcp, sizeof rtcp), PJ_SUCCESS);
    if (c.rtcpGiven) {
        // Reports go to the negotiated RTCP address.
        ASSERT_EQ(below_.rtcpSentTo.size(), 1u);
        EXPECT_EQ(pj_sockaddr_cmp(&below_.rtcpSentTo[0], &peerRtcp), 0);
    } else {
        // Without one, where the transport below sends them.
        EXPECT_EQ(below_.rtcpSent, 1);
        EXPECT_TRUE(below_.rtcpSentTo.empty());
    }

    // Media from the peer reaches the stream; from elsewhere only while
    // there is no address to tell them apart.
    receiveRtp(peerRtp, 1);
    receiveRtp(stranger, 2);
    EXPECT_EQ(stream_.rtp, c.rtpGiven ? 1 : 2);
    receiveRtcp(peerRtcp);
    receiveRtcp(stranger);
    EXPECT_EQ(stream_.rtcp, c.rtcpGiven ? 1 : 2);
}

INSTANTIATE_TEST_SUITE_P(Addresses, LossFeedbackAttach,
                         ::testing::Values(Addresses{"Both", true, true}, Addresses{"NoRtcp", true, false},
                                           Addresses{"None", false, false}),
                         [](const ::testing::TestParamInfo<Addresses>& info) { return info.param.name; });

}  // namespace
}  // namespace pv::test
