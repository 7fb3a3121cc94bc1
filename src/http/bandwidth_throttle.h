// The client-wide bandwidth meter and limit: bytes counted per second, the
// mean over the last seconds, and, while a limit is in force, how much a read
// may take and when reading may go on. Times are passed in, so the
// accounting can be followed second by second.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace pv {

class BandwidthThrottle {
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;

    // In force while the cellular network is used (with the WWAN-only flag),
    // or whenever a limit is set without it.
    bool isThrottled() const;
    unsigned long maxBandwidthPerSecond() const;
    void setMaxBandwidthPerSecond(unsigned long bytes);
    // WWAN-only throttling: on with a limit, or off (limit 0, flags cleared).
    void setWWANOnly(bool on, unsigned long limit);
    bool isWWANOnly() const;
    // The cellular state as reachability last said.
    void setOnWWAN(bool onWWAN);

    void incrementUsed(unsigned long bytes);
    unsigned long usedInLastSecond() const;
    unsigned long averagePerSecond() const;
    // Starts a new second when the current one is over; sets the wake-up time
    // when more than the limit was used.
    void measure(TimePoint now);
    // Closes the current second: keeps the last seconds' counts and their mean.
    void record(TimePoint now);
    // How much one body read may ask for now.
    unsigned long maxUploadReadLength(TimePoint now);
    // The limit minus what this second used (negative when over).
    long long budget() const;

    std::optional<TimePoint> wakeUpTime() const;
    std::optional<TimePoint> measurementDate() const;
    std::vector<unsigned long> tracker() const;
    // Back to the start (tests).
    void reset();

private:
    bool throttledLocked() const;
    void recordLocked(TimePoint now);

    // Plain, not recursive: no method calls another while holding it.
    mutable std::mutex lock_;
    std::vector<unsigned long> tracker_;  // bytes of the last seconds, oldest first
    unsigned long usedInLastSecond_ = 0;
    std::optional<TimePoint> measurementDate_;  // end of the current second
    unsigned long average_ = 0;
    unsigned long max_ = 0;
    bool onWWAN_ = false;
    bool wwanOnly_ = false;
    std::optional<TimePoint> wakeUpTime_;
};

}  // namespace pv
