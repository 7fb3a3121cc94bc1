// The echo front end the audio device runs when echo cancellation is on:
// every played frame goes in through playback(), every captured frame is
// cleaned by capture() against the frame played one latency earlier. The
// options' low four bits pick the backend: the Kestrel chain
// (voip/echo_kestrel.h) for 0 and 4, the stack's echo suppressor otherwise.
#pragma once

#include <pjmedia/delaybuf.h>
#include <pjmedia/echo.h>

#include <atomic>
#include <deque>
#include <memory>
#include <vector>

#include "voip/echo_kestrel.h"

namespace pv {

class EchoControl {
public:
    struct Params {
        unsigned clockRate = 8000;
        unsigned channels = 1;
        unsigned samplesPerFrame = 160;
        unsigned tailMs = 200;
        unsigned latencyMs = 0;
        unsigned options = 0;
    };
    // The backend's status on failure (nothing made).
    static pj_status_t create(pj_pool_factory* factory, const Params& params, std::unique_ptr<EchoControl>* out);
    ~EchoControl();
    EchoControl(const EchoControl&) = delete;
    EchoControl& operator=(const EchoControl&) = delete;

    const char* name() const;
    unsigned latencyFrames() const { return static_cast<unsigned>(frames_.size()); }
    // Playback thread.
    void playback(const pj_int16_t* frame);
    // Capture thread: cancels in place.
    void capture(pj_int16_t* frame);
    void reset();

private:
    EchoControl() = default;

    pj_pool_t* pool_ = nullptr;
    unsigned samplesPerFrame_ = 0;
    // The stack's suppressor brings its own front end.
    pjmedia_echo_state* stackEcho_ = nullptr;
    // The Kestrel chain behind our latency queue and delay buffer.
    const ec_operations* op_ = nullptr;
    void* state_ = nullptr;
    pjmedia_delay_buf* delay_ = nullptr;
    std::vector<std::vector<pj_int16_t>> frames_;
    std::deque<unsigned> free_;  // playback thread until the queue is full
    std::deque<unsigned> busy_;  // then capture thread only
    std::atomic<bool> latencyReady_{false};
    std::vector<pj_int16_t> scratch_;
};

}  // namespace pv
