// Holds a sound device to real time when the device itself does not wait:
// ALSA's null device (and some plug-ins) take and give samples as fast as
// they are asked. Frames may run ahead of the clock by a burst (a device
// buffer's worth, which a real card takes at once when it starts) and at a
// rate a little above the nominal one, so a real card whose clock runs fast
// is never held back; beyond that the caller waits. Times are passed in.
#pragma once

#include <chrono>
#include <cstddef>

namespace pv::audio {

class RealTimePacer {
public:
    using Clock = std::chrono::steady_clock;

    // How much faster than `rate` frames may move for ever: a crystal off
    // by 0.5 % is far worse than any real card's.
    static constexpr double kDriftAllowance = 0.005;

    RealTimePacer(unsigned rate, std::size_t burstFrames);

    // A new run: the burst is available again.
    void start(Clock::time_point now);
    // Counts frames the device moved at `now`; how long to wait before it
    // moves more (zero while the device keeps to real time).
    Clock::duration moved(std::size_t frames, Clock::time_point now);

private:
    double framesPerSecond_;
    double burst_;
    double credit_;  // frames that may move without waiting; negative: owed time
    Clock::time_point last_;
};

}  // namespace pv::audio
