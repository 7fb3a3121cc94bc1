/*
 * A fake pjmedia transport that keeps each outgoing RTP packet and counts or records each RTCP
 * send, and lets a test feed incoming RTP and RTCP through the callbacks the stream registered
 * when it attached. pjmedia calls the functions in the op table with the base pointer, and of()
 * turns that pointer back into the whole object, so base has to sit at the very start of it.
 */
#include "test_media_transport.h"

namespace pv::test {

namespace {

TestMediaTransport* of(pjmedia_transport* tp) { return reinterpret_cast<TestMediaTransport*>(tp); }

pj_status_t info(pjmedia_transport* tp, pjmedia_transport_info* info) {
    pjmedia_transport_info_init(info);
    pj_sockaddr_cp(&info->src_rtcp_name, &of(tp)->rtcpSource);
    return PJ_SUCCESS;
}
pj_status_t attach2(pjmedia_transport* tp, pjmedia_transport_attach_param* p) {
    of(tp)->userData = p->user_data;
    of(tp)->rtpCb2 = p->rtp_cb2;
    of(tp)->rtcpCb = p->rtcp_cb;
    return PJ_SUCCESS;
}
void detach(pjmedia_transport* tp, void*) {
    of(tp)->rtpCb2 = nullptr;
    of(tp)->rtcpCb = nullptr;
}
pj_status_t sendRtp(pjmedia_transport* tp, const void* packet, pj_size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(packet);
    of(tp)->rtp.emplace_back(bytes, bytes + size);
    return PJ_SUCCESS;
}
pj_status_t sendRtcp(pjmedia_transport* tp, const void*, pj_size_t) {
    ++of(tp)->rtcpSent;
    return PJ_SUCCESS;
}
pj_status_t sendRtcp2(pjmedia_transport* tp, const pj_sockaddr_t* addr, unsigned, const void*, pj_size_t) {
    pj_sockaddr to;
    pj_sockaddr_cp(&to, addr);
    of(tp)->rtcpSentTo.push_back(to);
    return PJ_SUCCESS;
}
pj_status_t destroy(pjmedia_transport*) { return PJ_SUCCESS; }

// The entries match pjmedia_transport_op by position. The null slots are operations this fake
// leaves unset.
pjmedia_transport_op gOp = {&info,    nullptr, &detach,  &sendRtp, &sendRtcp, &sendRtcp2, nullptr,
                            nullptr,  nullptr, nullptr,  nullptr,  &destroy,  &attach2};

}  // namespace

TestMediaTransport::TestMediaTransport() { base.op = &gOp; }

// Must come after attach2, which supplies rtpCb2 and the user data the stream needs to find
// itself.
void TestMediaTransport::receiveRtp(const std::vector<std::uint8_t>& datagram, const pj_sockaddr* from) {
    std::vector<std::uint8_t> bytes = datagram;  // the receiver may work in place
    pjmedia_tp_cb_param p;
    pj_bzero(&p, sizeof p);
    p.user_data = userData;
    p.pkt = bytes.data();
    p.size = static_cast<pj_ssize_t>(bytes.size());
    p.src_addr = const_cast<pj_sockaddr*>(from);
    rtpCb2(&p);
}

void TestMediaTransport::receiveRtcp(const std::vector<std::uint8_t>& datagram) {
    // The callback is given a copy, so the caller's datagram is left unchanged.
    std::vector<std::uint8_t> bytes = datagram;
    rtcpCb(userData, bytes.data(), static_cast<pj_ssize_t>(bytes.size()));
}

}  // namespace pv::test
