/*
 * Puts echo control behind one interface, using either the stack's simple echo canceller or the
 * kestrel operations. The kestrel operations are fed through a delay buffer and a queue of
 * reference frames. playback pushes each played frame into the delay buffer and, until one
 * latency's worth of frames is queued, moves one frame into a free slot. From then on, capture
 * cancels echo against the oldest queued frame, refills that slot from the delay buffer and puts
 * the slot back at the end of the queue.
 */
#include "voip/echo_control.h"

#include <algorithm>

namespace pv {

namespace {
constexpr const char* kThisFile = "echo_control";
constexpr unsigned kResamplerDelayMs = 5;
constexpr unsigned kDelayBufferFrames = 9;
}  // namespace

// On any failure, *out is left untouched, and the local unique_ptr's destructor frees whatever was
// made.
pj_status_t EchoControl::create(pj_pool_factory* factory, const Params& p, std::unique_ptr<EchoControl>* out) {
    PJ_ASSERT_RETURN(factory && out && p.clockRate && p.channels && p.samplesPerFrame, PJ_EINVAL);
    std::unique_ptr<EchoControl> ec(new EchoControl);
    ec->pool_ = pj_pool_create(factory, "ec%p", 1024, 1024, nullptr);
    if (!ec->pool_) return PJ_ENOMEM;
    ec->samplesPerFrame_ = p.samplesPerFrame;

    if (!echo_options_pick_kestrel(p.options)) {
        // The low four option bits are replaced with PJMEDIA_ECHO_SIMPLE; the other bits pass
        // through unchanged.
        const unsigned options = (p.options & ~0x0Fu) | PJMEDIA_ECHO_SIMPLE;
        const pj_status_t status = pjmedia_echo_create2(ec->pool_, p.clockRate, p.channels, p.samplesPerFrame,
                                                        p.tailMs, p.latencyMs, options, &ec->stackEcho_);
        if (status != PJ_SUCCESS) return status;
        *out = std::move(ec);
        return PJ_SUCCESS;
    }

    ec->op_ = &echo_kestrel_op;
    PJ_LOG(5, (kThisFile, "Creating %s", ec->op_->name));
    pj_status_t status = ec->op_->ec_create(ec->pool_, p.clockRate, p.channels, p.samplesPerFrame, p.tailMs,
                                            p.options, &ec->state_);
    if (status != PJ_SUCCESS) {
        // Clearing op_ stops the destructor from calling ec_destroy on a state that was never
        // made.
        ec->op_ = nullptr;
        return status;
    }

    // The frame length in ms: 160 samples at 8000 Hz mono gives 20.
    const unsigned ptime = p.samplesPerFrame * 1000 / p.clockRate / p.channels;
    unsigned latency = p.latencyMs;
    // A latency above one frame loses up to kResamplerDelayMs: 100 ms with 20 ms frames becomes
    // 95, and 95 / 20 gives 4 reference slots. A latency at or under one frame becomes exactly one
    // frame.
    if (latency > ptime)
        latency -= std::min(ptime, kResamplerDelayMs);
    else
        latency = ptime;
    const unsigned count = std::max(1u, latency / std::max(1u, ptime));
    ec->frames_.assign(count, std::vector<pj_int16_t>(p.samplesPerFrame, 0));
    for (unsigned i = 0; i < count; ++i) ec->free_.push_back(i);
    ec->scratch_.assign(p.samplesPerFrame, 0);
    status = pjmedia_delay_buf_create(ec->pool_, "ecdelay", p.clockRate, p.samplesPerFrame, p.channels,
                                      kDelayBufferFrames * ptime, 0, &ec->delay_);
    if (status != PJ_SUCCESS) return status;
    PJ_LOG(4, (kThisFile,
               "%s created, clock_rate=%d, channel=%d, samples per frame=%d, tail length=%d ms, latency=%d ms",
               ec->op_->name, p.clockRate, p.channels, p.samplesPerFrame, p.tailMs, latency));
    *out = std::move(ec);
    return PJ_SUCCESS;
}

EchoControl::~EchoControl() {
    if (stackEcho_) pjmedia_echo_destroy(stackEcho_);
    if (op_ && state_) op_->ec_destroy(state_);
    if (delay_) pjmedia_delay_buf_destroy(delay_);
    if (pool_) pj_pool_release(pool_);
}

// With no kestrel operations in use, the stack's simple canceller is running, and it is reported
// under this fixed name.
const char* EchoControl::name() const { return op_ ? op_->name : "Echo suppressor"; }

void EchoControl::playback(const pj_int16_t* frame) {
    if (stackEcho_) {
        pjmedia_echo_playback(stackEcho_, const_cast<pj_int16_t*>(frame));
        return;
    }
    std::copy(frame, frame + samplesPerFrame_, scratch_.begin());
    pjmedia_delay_buf_put(delay_, scratch_.data());
    // Once the queue is full, playback only feeds the delay buffer, and capture takes frames out
    // of it.
    if (latencyReady_.load(std::memory_order_acquire)) return;
    // Until the queue holds one latency of played frames, each played frame
    // moves one through the delay buffer into it.
    const unsigned slot = free_.front();
    free_.pop_front();
    pjmedia_delay_buf_get(delay_, frames_[slot].data());
    busy_.push_back(slot);
    if (free_.empty()) {
        PJ_LOG(5, (kThisFile, "Latency bufferring complete"));
        latencyReady_.store(true, std::memory_order_release);
    }
}

void EchoControl::capture(pj_int16_t* frame) {
    if (stackEcho_) {
        pjmedia_echo_capture(stackEcho_, frame, 0);
        return;
    }
    if (!latencyReady_.load(std::memory_order_acquire)) {
        PJ_LOG(5, (kThisFile, "Prefetching.."));
        return;
    }
    // Every capture takes one slot from the front and puts one back, so the queue keeps the length
    // set in create.
    const unsigned slot = busy_.front();
    busy_.pop_front();
    op_->ec_cancel(state_, frame, frames_[slot].data(), 0, nullptr);
    // When the delay buffer has no frame, the slot is zeroed, so a later capture cancels against
    // silence.
    if (pjmedia_delay_buf_get(delay_, frames_[slot].data()) != PJ_SUCCESS) {
        PJ_LOG(5, (kThisFile, "No frame from delay buffer. This will upset EC later"));
        std::fill(frames_[slot].begin(), frames_[slot].end(), 0);
    }
    busy_.push_back(slot);
}

void EchoControl::reset() {
    if (stackEcho_)
        pjmedia_echo_reset(stackEcho_);
    else if (op_)
        op_->ec_reset(state_);
}

}  // namespace pv
