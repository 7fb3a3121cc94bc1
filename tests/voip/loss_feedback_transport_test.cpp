// The loss-feedback adapter between a stream and the transport below it, as
// the stream attaches to it: with both of the peer's addresses, or without
// the ones the stack lets a stream leave out.
#include <gtest/gtest.h>
#include <pjlib.h>
#include <pjmedia.h>

#include <optional>
#include <vector>

#include "voip/loss_feedback_transport.h"

namespace pv::test {
namespace {

// The transport below: records what is sent through it and hands the
// adapter's receive callbacks to the test. It tells where RTCP came from,
// as the stack's UDP transport does.
struct Below {
    pjmedia_transport base{};
    void* userData = nullptr;
    void (*rtpCb2)(pjmedia_tp_cb_param*) = nullptr;
    void (*rtcpCb)(void*, void*, pj_ssize_t) = nullptr;
    pj_sockaddr rtcpSource{};
    int rtpSent = 0;
    int rtcpSent = 0;                     // to the default destination
    std::vector<pj_sockaddr> rtcpSentTo;  // to a given one
};

Below* below(pjmedia_transport* tp) { return reinterpret_cast<Below*>(tp); }

pj_status_t belowInfo(pjmedia_transport* tp, pjmedia_transport_info* info) {
    pjmedia_transport_info_init(info);
    pj_sockaddr_cp(&info->src_rtcp_name, &below(tp)->rtcpSource);
    return PJ_SUCCESS;
}
pj_status_t belowAttach2(pjmedia_transport* tp, pjmedia_transport_attach_param* p) {
    below(tp)->userData = p->user_data;
    below(tp)->rtpCb2 = p->rtp_cb2;
    below(tp)->rtcpCb = p->rtcp_cb;
    return PJ_SUCCESS;
}
void belowDetach(pjmedia_transport*, void*) {}
pj_status_t belowSendRtp(pjmedia_transport* tp, const void*, pj_size_t) {
    ++below(tp)->rtpSent;
    return PJ_SUCCESS;
}
pj_status_t belowSendRtcp(pjmedia_transport* tp, const void*, pj_size_t) {
    ++below(tp)->rtcpSent;
    return PJ_SUCCESS;
}
pj_status_t belowSendRtcp2(pjmedia_transport* tp, const pj_sockaddr_t* addr, unsigned, const void*, pj_size_t) {
    pj_sockaddr to;
    pj_sockaddr_cp(&to, addr);
    below(tp)->rtcpSentTo.push_back(to);
    return PJ_SUCCESS;
}
pj_status_t belowDestroy(pjmedia_transport*) { return PJ_SUCCESS; }
pjmedia_transport_op gBelowOp = {&belowInfo, nullptr, &belowDetach, &belowSendRtp, &belowSendRtcp,
                                 &belowSendRtcp2, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 &belowDestroy, &belowAttach2};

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
        below_.base.op = &gBelowOp;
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
        std::vector<pj_uint8_t> packet(12 + 20, 0);
        packet[0] = 0x80;
        packet[2] = static_cast<pj_uint8_t>(seq >> 8);
        packet[3] = static_cast<pj_uint8_t>(seq);
        pjmedia_tp_cb_param p;
        pj_bzero(&p, sizeof p);
        p.user_data = below_.userData;
        p.pkt = packet.data();
        p.size = static_cast<pj_ssize_t>(packet.size());
        p.src_addr = const_cast<pj_sockaddr*>(&from);
        below_.rtpCb2(&p);
    }
    void receiveRtcp(const pj_sockaddr& from) {
        pj_sockaddr_cp(&below_.rtcpSource, &from);
        pj_uint8_t packet[8] = {0x80, 201, 0, 1};
        below_.rtcpCb(below_.userData, packet, sizeof packet);
    }

    pj_caching_pool cp_;
    pjmedia_endpt* endpt_ = nullptr;
    Below below_;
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
    EXPECT_EQ(below_.rtpSent, 1);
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
