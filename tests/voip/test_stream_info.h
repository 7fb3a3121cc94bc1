// What a test's audio stream is made from: the codec, its parameters and a
// peer on loopback that no packet reaches (the test's own transport carries
// them), with the jitter buffer's settings unset.
#pragma once

#include <pjmedia.h>

namespace pv::test {

inline pjmedia_stream_info testStreamInfo(const pjmedia_codec_info& codec, pjmedia_codec_param* param) {
    pjmedia_stream_info si{};
    si.type = PJMEDIA_TYPE_AUDIO;
    si.proto = PJMEDIA_TP_PROTO_RTP_AVP;
    si.dir = PJMEDIA_DIR_ENCODING_DECODING;
    pj_sockaddr_init(pj_AF_INET(), &si.rem_addr, nullptr, 4000);
    pj_sockaddr_init(pj_AF_INET(), &si.rem_rtcp, nullptr, 4001);
    si.fmt = codec;
    si.param = param;
    si.tx_pt = si.rx_pt = codec.pt;
    si.tx_event_pt = si.rx_event_pt = -1;
    si.ssrc = 0x5a52;
    si.jb_init = si.jb_min_pre = si.jb_max_pre = si.jb_max = -1;
    return si;
}

}  // namespace pv::test
