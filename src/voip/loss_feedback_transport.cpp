#include "voip/loss_feedback_transport.h"

#include <pjlib.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "voip/rtpsta.h"

namespace rs = pv::rtpsta;

namespace {

constexpr const char* kTag = "RTPSTA";
constexpr std::size_t kKeptPacketCapacity = 1024;
constexpr std::size_t kRtpHeaderSize = 12;

struct AtomicStats {
    std::atomic<std::uint64_t> reportsSent{0}, reportsReceived{0}, repliesReceived{0}, packetsSent{0}, redundantSent{0},
        packetsCounted{0}, lostCounted{0}, duplicatesDropped{0}, refused{0}, foreignMedia{0}, began{0}, stopped{0};
    std::atomic<int> state{3}, smoothedLoss{0};
};
AtomicStats gStats;

struct Adapter {
    pjmedia_transport base;
    pj_pool_t* pool;
    pjmedia_transport* slave;
    // The same, kept after destroy: the receive side reads it without the lock.
    pjmedia_transport* below;
    pj_bool_t closeSlave;

    // The stream's side, set by attach.
    void* streamUserData;
    void (*streamRtpCb)(void*, void*, pj_ssize_t);
    void (*streamRtpCb2)(pjmedia_tp_cb_param*);
    void (*streamRtcpCb)(void*, void*, pj_ssize_t);

    // Written by attach, read on the receive thread: where the stream sends
    // RTP and RTCP; nothing from elsewhere reaches the stream.
    pj_sockaddr peer;
    pj_sockaddr rtcpPeer;
    // The stack's UDP transport tells where RTCP came from; others do not.
    bool rtcpSourceKnown;
    rs::SequenceTracker* tracker;
    rs::Enhancement* enhancement;

    // Shared between the receive thread and the sending (bridge clock) thread.
    rs::Counters* counters;
    std::atomic<unsigned>* putCount;
    std::atomic<bool>* doubling;
    std::atomic<bool>* forgetKept;
    // The transport below keeps one queue of pending writes; the sending
    // thread and the replies from the receive thread take turns. The same
    // lock keeps the transport below from being closed while a packet goes
    // through it (slave is null once it is closed).
    std::mutex* sendMutex;
    // Held while the stream gets what we receive, and by whoever drives the
    // stream's sending side (StreamSideLock).
    std::mutex* streamMutex;

    // Sending thread only.
    pj_uint8_t kept[kKeptPacketCapacity];
    pj_size_t keptLength;
};

pjmedia_transport_op* adapterOp();

Adapter* asAdapter(pjmedia_transport* tp) {
    return tp && tp->op == adapterOp() ? reinterpret_cast<Adapter*>(tp) : nullptr;
}

// The transport below takes its group lock as it sends, and the stream holds
// that lock when it sends RTCP through us: the group lock comes first, the
// send lock second, on every path, or two senders wait on each other.
class SendLock {
public:
    explicit SendLock(Adapter* a) : group_(a->base.grp_lock) {
        if (group_) pj_grp_lock_acquire(group_);
        send_ = std::unique_lock(*a->sendMutex);
    }
    ~SendLock() {
        send_.unlock();
        if (group_) pj_grp_lock_release(group_);
    }
    SendLock(const SendLock&) = delete;
    SendLock& operator=(const SendLock&) = delete;

private:
    pj_grp_lock_t* group_;
    std::unique_lock<std::mutex> send_;
};

pj_status_t sendRaw(Adapter* a, const void* pkt, pj_size_t size) {
    SendLock lock(a);
    if (!a->slave) return PJ_EINVALIDOP;
    return pjmedia_transport_send_rtp(a->slave, pkt, size);
}

// With no source (ICE checks its own) or no address to compare with, as the stack does.
bool sentBy(const pj_sockaddr& expected, const pj_sockaddr_t* src) {
    if (!src || !pj_sockaddr_has_addr(&expected)) return true;
    return pj_sockaddr_cmp(src, &expected) == 0;
}

bool fromPeer(const Adapter* a, const pj_sockaddr_t* src) { return sentBy(a->peer, src); }

// The stack lets a stream attach without an address (no RTCP address, say):
// family 0 marks it as not given, and nothing is then compared or sent to it.
void keepAddress(pj_sockaddr* kept, const pj_sockaddr& given) {
    const int family = given.addr.sa_family;
    if (family == pj_AF_INET() || family == pj_AF_INET6())
        pj_sockaddr_cp(kept, &given);
    else
        pj_bzero(kept, sizeof *kept);
}

void onReport(Adapter* a, const pj_uint8_t* data) {
    const rs::Counts c = rs::reportCounts(data);
    const rs::Enhancement::Outcome o = a->enhancement->onReport(c);
    ++gStats.reportsReceived;
    PJ_LOG(5, (kTag, "RECV %d %d %d current %d%% long %d%%", static_cast<int>(c.received), static_cast<int>(c.lost),
               static_cast<int>(c.duplicates), static_cast<int>(o.currentLoss), o.smoothedLoss));
    if (o.change == rs::Enhancement::Began) {
        PJ_LOG(3, (kTag, "begin transmission enhancement"));
        ++gStats.began;
    } else if (o.change == rs::Enhancement::Stopped) {
        PJ_LOG(3, (kTag, "stop transmission enhancement"));
        ++gStats.stopped;
        // The next doubling period starts without a stale copy.
        a->forgetKept->store(true);
    }
    a->doubling->store(a->enhancement->doubling());
    gStats.state = a->enhancement->state();
    gStats.smoothedLoss = o.smoothedLoss;
    const rs::Reply reply = rs::buildReply(data);
    sendRaw(a, reply.data(), reply.size());
}

// Handles our own datagrams (from the peer); true when the datagram was one
// (it never reaches the stream).
bool consumeRtpsta(Adapter* a, const pj_uint8_t* data, pj_size_t size) {
    if (!rs::isRtpsta(data, size)) return false;
    switch (data[5]) {
    case static_cast<pj_uint8_t>(rs::Type::Report):
        if (size >= rs::kReportSize)
            onReport(a, data);
        else
            ++gStats.refused;
        break;
    case static_cast<pj_uint8_t>(rs::Type::Reply):
        a->counters->clearTotals();
        ++gStats.repliesReceived;
        break;
    default:
        ++gStats.refused;
        break;
    }
    return true;
}

void raisePriorityOnce(Adapter* a) {
    if (a->tracker->packets() != 0 || !pj_thread_is_registered()) return;
    pj_thread_t* self = pj_thread_this();
    pj_thread_set_prio(self, pj_thread_get_prio_max(self));
}

void forward(Adapter* a, pjmedia_tp_cb_param* param) {
    const pv::StreamSideLock stream(&a->base);
    if (a->streamRtpCb2) {
        pjmedia_tp_cb_param p = *param;
        p.user_data = a->streamUserData;
        a->streamRtpCb2(&p);
        param->rem_switch = p.rem_switch;
    } else if (a->streamRtpCb) {
        a->streamRtpCb(a->streamUserData, param->pkt, param->size);
    }
}

void onRxRtp(pjmedia_tp_cb_param* param) {
    auto* a = static_cast<Adapter*>(param->user_data);
    if (!a->streamUserData) return;
    if (param->size < 0) {  // a receive error: the stream logs it
        forward(a, param);
        return;
    }
    const auto* data = static_cast<const pj_uint8_t*>(param->pkt);
    const auto size = static_cast<pj_size_t>(param->size);
    // Another host, or another port of the peer's, neither speaks in the
    // call nor moves it (the stack would follow a new source at once).
    if (!fromPeer(a, param->src_addr)) {
        ++(rs::isRtpsta(data, size) ? gStats.refused : gStats.foreignMedia);
        return;
    }
    raisePriorityOnce(a);
    if (consumeRtpsta(a, data, size)) return;
    if (size < kRtpHeaderSize) return;
    // Not RTP version 2: the stream refuses and counts it, we count nothing.
    if ((data[0] >> 6) == 2) {
        const auto seq = static_cast<std::uint16_t>((data[2] << 8) | data[3]);
        std::uint32_t lost = 0;
        if (a->tracker->onPacket(seq, &lost) == rs::SequenceTracker::Duplicate) {
            a->counters->addDuplicate();
            ++gStats.duplicatesDropped;
            return;
        }
        a->counters->addReceived(lost);
        ++gStats.packetsCounted;
        gStats.lostCounted += lost;
    }
    forward(a, param);
}

// Whether the RTCP datagram being handed over came from the peer's RTCP address.
bool rtcpFromPeer(const Adapter* a) {
    if (!a->rtcpSourceKnown) return true;
    pjmedia_transport_info info;
    pjmedia_transport_info_init(&info);
    // Called from inside the transport's own receive callback: it is alive.
    if (pjmedia_transport_get_info(a->below, &info) != PJ_SUCCESS) return true;
    return sentBy(a->rtcpPeer, &info.src_rtcp_name);
}

void onRxRtcp(void* user_data, void* pkt, pj_ssize_t size) {
    auto* a = static_cast<Adapter*>(user_data);
    if (size > 0 && !rtcpFromPeer(a)) {
        ++gStats.foreignMedia;
        return;
    }
    const pv::StreamSideLock stream(&a->base);
    if (a->streamRtcpCb) a->streamRtcpCb(a->streamUserData, pkt, size);
}

pj_status_t tpGetInfo(pjmedia_transport* tp, pjmedia_transport_info* info) {
    return pjmedia_transport_get_info(reinterpret_cast<Adapter*>(tp)->slave, info);
}

pj_status_t tpAttach2(pjmedia_transport* tp, pjmedia_transport_attach_param* att) {
    auto* a = reinterpret_cast<Adapter*>(tp);
    a->streamUserData = att->user_data;
    a->streamRtpCb = att->rtp_cb2 ? nullptr : att->rtp_cb;
    a->streamRtpCb2 = att->rtp_cb2;
    a->streamRtcpCb = att->rtcp_cb;
    keepAddress(&a->peer, att->rem_addr);
    keepAddress(&a->rtcpPeer, att->rem_rtcp);

    pjmedia_transport_attach_param mine = *att;
    mine.user_data = a;
    mine.rtp_cb = nullptr;
    mine.rtp_cb2 = &onRxRtp;
    mine.rtcp_cb = &onRxRtcp;
    const pj_status_t status = pjmedia_transport_attach2(a->slave, &mine);
    if (status != PJ_SUCCESS) {
        a->streamUserData = nullptr;
        a->streamRtpCb = nullptr;
        a->streamRtpCb2 = nullptr;
        a->streamRtcpCb = nullptr;
    }
    return status;
}

void tpDetach(pjmedia_transport* tp, void*) {
    auto* a = reinterpret_cast<Adapter*>(tp);
    if (!a->streamUserData) return;
    // Not under the send lock: the slave's detach waits for its receive
    // callback, which may be sending a reply through us.
    if (a->slave) pjmedia_transport_detach(a->slave, a);
    a->streamUserData = nullptr;
    a->streamRtpCb = nullptr;
    a->streamRtpCb2 = nullptr;
    a->streamRtcpCb = nullptr;
}

pj_status_t tpSendRtp(pjmedia_transport* tp, const void* pkt, pj_size_t size) {
    auto* a = reinterpret_cast<Adapter*>(tp);
    if (a->forgetKept->exchange(false)) a->keptLength = 0;
    if (a->doubling->load()) {
        if (a->keptLength != 0) {
            sendRaw(a, a->kept, a->keptLength);
            ++gStats.redundantSent;
        }
        // A packet too long to keep is sent once.
        a->keptLength = size <= sizeof a->kept ? size : 0;
        if (a->keptLength) std::memcpy(a->kept, pkt, size);
    }
    if (a->putCount->load() >= rs::kFramesPerReport) {
        const std::uint16_t id = rs::nextTransactionId();
        const rs::Report report = rs::buildReport(id, a->counters->foldForReport());
        sendRaw(a, report.data(), report.size());
        ++gStats.reportsSent;
        a->putCount->store(0);
    }
    ++gStats.packetsSent;
    return sendRaw(a, pkt, size);
}

pj_status_t tpSendRtcp(pjmedia_transport* tp, const void* pkt, pj_size_t size) {
    auto* a = reinterpret_cast<Adapter*>(tp);
    SendLock lock(a);
    if (!a->slave) return PJ_EINVALIDOP;
    // The UDP transport moves its RTCP destination to whoever keeps sending
    // it RTCP; the reports go to the peer the call negotiated.
    if (a->rtcpSourceKnown && pj_sockaddr_has_addr(&a->rtcpPeer))
        return pjmedia_transport_send_rtcp2(a->slave, &a->rtcpPeer, pj_sockaddr_get_len(&a->rtcpPeer), pkt, size);
    return pjmedia_transport_send_rtcp(a->slave, pkt, size);
}

pj_status_t tpSendRtcp2(pjmedia_transport* tp, const pj_sockaddr_t* addr, unsigned addr_len, const void* pkt,
                        pj_size_t size) {
    auto* a = reinterpret_cast<Adapter*>(tp);
    SendLock lock(a);
    return a->slave ? pjmedia_transport_send_rtcp2(a->slave, addr, addr_len, pkt, size) : PJ_EINVALIDOP;
}

pj_status_t tpMediaCreate(pjmedia_transport* tp, pj_pool_t* sdp_pool, unsigned options,
                          const pjmedia_sdp_session* rem_sdp, unsigned media_index) {
    return pjmedia_transport_media_create(reinterpret_cast<Adapter*>(tp)->slave, sdp_pool, options, rem_sdp,
                                          media_index);
}

pj_status_t tpEncodeSdp(pjmedia_transport* tp, pj_pool_t* sdp_pool, pjmedia_sdp_session* local,
                        const pjmedia_sdp_session* rem, unsigned media_index) {
    return pjmedia_transport_encode_sdp(reinterpret_cast<Adapter*>(tp)->slave, sdp_pool, local, rem, media_index);
}

pj_status_t tpMediaStart(pjmedia_transport* tp, pj_pool_t* pool, const pjmedia_sdp_session* local,
                         const pjmedia_sdp_session* rem, unsigned media_index) {
    return pjmedia_transport_media_start(reinterpret_cast<Adapter*>(tp)->slave, pool, local, rem, media_index);
}

pj_status_t tpMediaStop(pjmedia_transport* tp) {
    return pjmedia_transport_media_stop(reinterpret_cast<Adapter*>(tp)->slave);
}

pj_status_t tpSimulateLost(pjmedia_transport* tp, pjmedia_dir dir, unsigned pct) {
    auto* a = reinterpret_cast<Adapter*>(tp);
    // The transport below reads the loss it simulates as it sends.
    SendLock lock(a);
    return a->slave ? pjmedia_transport_simulate_lost(a->slave, dir, pct) : PJ_EINVALIDOP;
}

void releaseAdapter(Adapter* a) {
    delete a->tracker;
    delete a->enhancement;
    delete a->counters;
    delete a->putCount;
    delete a->doubling;
    delete a->forgetKept;
    delete a->sendMutex;
    delete a->streamMutex;
    pj_pool_release(a->pool);
}

void onGroupDestroy(void* arg) { releaseAdapter(static_cast<Adapter*>(arg)); }

pj_status_t tpDestroy(pjmedia_transport* tp) {
    auto* a = reinterpret_cast<Adapter*>(tp);
    // The bridge's clock may still be sending through us: once the slave is
    // taken under the send lock, no packet is on its way into it, and none
    // will follow.
    pjmedia_transport* slave = nullptr;
    {
        SendLock lock(a);
        slave = a->slave;
        a->slave = nullptr;
    }
    if (a->closeSlave && slave) pjmedia_transport_close(slave);
    // With a group lock the adapter goes when the last callback holding it ends.
    if (a->base.grp_lock)
        pj_grp_lock_dec_ref(a->base.grp_lock);
    else
        releaseAdapter(a);
    return PJ_SUCCESS;
}

pjmedia_transport_op gOp = {&tpGetInfo,   nullptr,
                            &tpDetach,    &tpSendRtp,
                            &tpSendRtcp,  &tpSendRtcp2,
                            &tpMediaCreate, &tpEncodeSdp,
                            &tpMediaStart, &tpMediaStop,
                            &tpSimulateLost, &tpDestroy,
                            &tpAttach2};

pjmedia_transport_op* adapterOp() { return &gOp; }

}  // namespace

pj_status_t pv_loss_feedback_transport_create(pjmedia_endpt* endpt, pjmedia_transport* base, pj_bool_t close_base,
                                              pjmedia_transport** p_tp) {
    PJ_ASSERT_RETURN(endpt && base && p_tp, PJ_EINVAL);
    pj_pool_t* pool = pjmedia_endpt_create_pool(endpt, "rtpsta%p", 2048, 512);
    if (!pool) return PJ_ENOMEM;
    auto* a = PJ_POOL_ZALLOC_T(pool, Adapter);
    a->pool = pool;
    pj_ansi_strxcpy(a->base.name, pool->obj_name, sizeof a->base.name);
    a->base.type = static_cast<pjmedia_transport_type>(PJMEDIA_TRANSPORT_TYPE_USER + 2);
    a->base.op = &gOp;
    a->slave = base;
    a->below = base;
    a->rtcpSourceKnown = base->type == PJMEDIA_TRANSPORT_TYPE_UDP;
    a->closeSlave = close_base;
    a->tracker = new pv::rtpsta::SequenceTracker;
    a->enhancement = new pv::rtpsta::Enhancement;
    a->counters = new pv::rtpsta::Counters;
    a->putCount = new std::atomic<unsigned>(0);
    a->doubling = new std::atomic<bool>(false);
    a->forgetKept = new std::atomic<bool>(false);
    a->sendMutex = new std::mutex;
    a->streamMutex = new std::mutex;
    if (base->grp_lock) {
        a->base.grp_lock = base->grp_lock;
        pj_grp_lock_add_ref(base->grp_lock);
        pj_grp_lock_add_handler(base->grp_lock, pool, a, &onGroupDestroy);
    }
    gStats.state = 3;
    gStats.smoothedLoss = 0;
    *p_tp = &a->base;
    return PJ_SUCCESS;
}

void pv_loss_feedback_frame_put(pjmedia_transport* tp) {
    if (Adapter* a = asAdapter(tp)) ++*a->putCount;
}

namespace pv {

StreamSideLock::StreamSideLock(pjmedia_transport* tp) {
    Adapter* a = asAdapter(tp);
    if (!a) return;
    group_ = a->base.grp_lock;
    if (group_) pj_grp_lock_acquire(group_);
    mutex_ = a->streamMutex;
    mutex_->lock();
}

StreamSideLock::~StreamSideLock() {
    if (mutex_) mutex_->unlock();
    if (group_) pj_grp_lock_release(group_);
}

}  // namespace pv

namespace pv::loss_feedback {

Stats stats() {
    Stats s;
    s.reportsSent = gStats.reportsSent;
    s.reportsReceived = gStats.reportsReceived;
    s.repliesReceived = gStats.repliesReceived;
    s.packetsSent = gStats.packetsSent;
    s.redundantSent = gStats.redundantSent;
    s.packetsCounted = gStats.packetsCounted;
    s.lostCounted = gStats.lostCounted;
    s.duplicatesDropped = gStats.duplicatesDropped;
    s.refused = gStats.refused;
    s.foreignMedia = gStats.foreignMedia;
    s.enhancementBegan = gStats.began;
    s.enhancementStopped = gStats.stopped;
    s.state = gStats.state;
    s.smoothedLoss = gStats.smoothedLoss;
    return s;
}

void resetStats() {
    for (auto* c : {&gStats.reportsSent, &gStats.reportsReceived, &gStats.repliesReceived, &gStats.packetsSent, &gStats.redundantSent,
                    &gStats.packetsCounted, &gStats.lostCounted, &gStats.duplicatesDropped, &gStats.refused, &gStats.foreignMedia,
                    &gStats.began, &gStats.stopped})
        c->store(0);
}

}  // namespace pv::loss_feedback
