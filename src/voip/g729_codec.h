// The G.729 Annex A codec in the SIP stack's codec framework: one factory
// and a codec object per call that packs two 10 ms frames into each RTP
// packet, suppresses silence when voice-activity detection is on and
// conceals lost frames with the stack's generic concealment.
//
// Our G.729 tables are our own, so our frames mean noise to any other G.729
// implementation: the codec is offered under a private encoding name on a
// dynamic payload type, never as "G729" on payload type 18. Standard peers
// then fall back to another codec; two of our phones still use this one.
#pragma once

#include <pjmedia/endpoint.h>

namespace pv::g729_codec {

constexpr char kEncodingName[] = "PV-G729A";
constexpr char kCodecId[] = "PV-G729A/8000";  // the id the codec priorities use
constexpr unsigned kPayloadType = 108;  // dynamic; the stack renumbers its offers from 96 on
constexpr unsigned kClockRate = 8000;
constexpr unsigned kSamplesPerFrame = 80;   // 10 ms
constexpr unsigned kBytesPerFrame = 10;
constexpr unsigned kFramesPerPacket = 2;
// Silence suppression still sends a packet once in this many samples (5 s).
constexpr unsigned kMaxSilenceSamples = 40000;

}  // namespace pv::g729_codec

// Registers the factory with the endpoint's codec manager; nothing when
// already registered.
pj_status_t pjmedia_codec_g729_init(pjmedia_endpt* endpt);
// Unregisters the factory and releases its pool and mutex.
pj_status_t pjmedia_codec_g729_deinit();
