#include "platform/audio/real_time_pacer.h"

#include <algorithm>

namespace pv::audio {

RealTimePacer::RealTimePacer(unsigned rate, std::size_t burstFrames)
    : framesPerSecond_(rate * (1 + kDriftAllowance)), burst_(static_cast<double>(burstFrames)), credit_(burst_) {}

void RealTimePacer::start(Clock::time_point now) {
    credit_ = burst_;
    last_ = now;
}

RealTimePacer::Clock::duration RealTimePacer::moved(std::size_t frames, Clock::time_point now) {
    // Time earns credit up to the burst only: after a stall the device may
    // catch up by one burst, not by everything it missed.
    const double elapsed = std::chrono::duration<double>(now - last_).count();
    credit_ = std::min(burst_, credit_ + std::max(0.0, elapsed) * framesPerSecond_);
    last_ = std::max(last_, now);
    credit_ -= static_cast<double>(frames);
    if (credit_ >= 0) return Clock::duration::zero();
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(-credit_ / framesPerSecond_));
}

}  // namespace pv::audio
