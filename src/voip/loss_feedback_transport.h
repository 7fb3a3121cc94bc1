// The call's media transport as the softphone wants it: an adapter over the
// stack's UDP transport that adds loss feedback and redundant sending.
// Sending, each RTP packet may be preceded by the previous packet again
// (while the peer reports enough loss) and by a loss report (every 50 frames
// put); receiving, reports are answered and applied, replies clear the sent
// totals, duplicates of the last five packets are dropped and gaps counted;
// RTP and RTCP from anywhere but the peer the call negotiated are dropped.
#pragma once

#include <pjmedia/endpoint.h>
#include <pjmedia/transport.h>

#include <cstdint>
#include <mutex>

// Wraps base; closes it on destroy when close_base is set.
pj_status_t pv_loss_feedback_transport_create(pjmedia_endpt* endpt, pjmedia_transport* base, pj_bool_t close_base,
                                              pjmedia_transport** p_tp);

// Counts a frame put by the conference bridge into the stream (also while the
// encoder is paused or produces nothing), so reports keep their pace.
// Does nothing unless tp is one of ours.
void pv_loss_feedback_frame_put(pjmedia_transport* tp);

namespace pv {

// Holds the stream's receiving side: while held, the transport hands the
// stream nothing it receives. The stream shares its RTP and RTCP statistics
// between its sending and receiving sides without a lock of its own. The
// transport's group lock comes first (an ICE transport holds it as it
// hands a packet up), then ours. Holds nothing unless tp is one of ours.
class StreamSideLock {
public:
    explicit StreamSideLock(pjmedia_transport* tp);
    ~StreamSideLock();
    StreamSideLock(const StreamSideLock&) = delete;
    StreamSideLock& operator=(const StreamSideLock&) = delete;

private:
    pj_grp_lock_t* group_ = nullptr;
    std::mutex* mutex_ = nullptr;
};

}  // namespace pv

namespace pv::loss_feedback {

// What the transports of this process did since the last reset (one call at
// a time): for tests, benchmarks and the log.
struct Stats {
    std::uint64_t reportsSent = 0;
    std::uint64_t reportsReceived = 0;
    std::uint64_t repliesReceived = 0;
    std::uint64_t packetsSent = 0;        // RTP packets the stream sent, once each
    std::uint64_t redundantSent = 0;      // packets sent a second time
    std::uint64_t packetsCounted = 0;     // RTP packets counted on receipt
    std::uint64_t lostCounted = 0;        // gaps in their sequence numbers
    std::uint64_t duplicatesDropped = 0;
    std::uint64_t refused = 0;            // short, foreign or unknown reports
    std::uint64_t foreignMedia = 0;       // RTP and RTCP from other than the call's peer, dropped
    std::uint64_t enhancementBegan = 0;
    std::uint64_t enhancementStopped = 0;
    int state = 3;                        // of the latest transport
    int smoothedLoss = 0;
};
Stats stats();
void resetStats();

}  // namespace pv::loss_feedback
