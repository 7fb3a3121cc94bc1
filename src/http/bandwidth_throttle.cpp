/*
 * Meters traffic per second under one mutex. incrementUsed adds to the current second, and measure
 * or record close that second once its end (measurementDate_) is reached, pushing its count into
 * tracker_ and recomputing the mean. While throttled, measure sets a wake-up time from how far the
 * second went over the limit. maxUploadReadLength caps each read at a quarter of the limit, cut to
 * what the second has left.
 */
#include "http/bandwidth_throttle.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace pv {

namespace {
// Turns fractional seconds into the clock's duration, truncating toward zero: 0.5 becomes half a
// second.
BandwidthThrottle::Clock::duration seconds(double s) {
    return std::chrono::duration_cast<BandwidthThrottle::Clock::duration>(std::chrono::duration<double>(s));
}
}  // namespace

bool BandwidthThrottle::throttledLocked() const { return onWWAN_ || (max_ > 0 && !wwanOnly_); }

bool BandwidthThrottle::isThrottled() const {
    std::lock_guard lock(lock_);
    return throttledLocked();
}

unsigned long BandwidthThrottle::maxBandwidthPerSecond() const {
    std::lock_guard lock(lock_);
    return max_;
}

void BandwidthThrottle::setMaxBandwidthPerSecond(unsigned long bytes) {
    std::lock_guard lock(lock_);
    max_ = bytes;
}

void BandwidthThrottle::setWWANOnly(bool on, unsigned long limit) {
    std::lock_guard lock(lock_);
    wwanOnly_ = on;
    max_ = on ? limit : 0;
    if (!on) onWWAN_ = false;
}

bool BandwidthThrottle::isWWANOnly() const {
    std::lock_guard lock(lock_);
    return wwanOnly_;
}

void BandwidthThrottle::setOnWWAN(bool onWWAN) {
    std::lock_guard lock(lock_);
    onWWAN_ = onWWAN;
}

void BandwidthThrottle::incrementUsed(unsigned long bytes) {
    std::lock_guard lock(lock_);
    usedInLastSecond_ += bytes;
}

unsigned long BandwidthThrottle::usedInLastSecond() const {
    std::lock_guard lock(lock_);
    return usedInLastSecond_;
}

unsigned long BandwidthThrottle::averagePerSecond() const {
    std::lock_guard lock(lock_);
    return average_;
}

long long BandwidthThrottle::budget() const {
    std::lock_guard lock(lock_);
    return static_cast<long long>(max_) - static_cast<long long>(usedInLastSecond_);
}

void BandwidthThrottle::measure(TimePoint now) {
    std::lock_guard lock(lock_);
    // recordLocked, not record, because lock_ is already held. A closed second resets
    // usedInLastSecond_ to 0, so the overshoot check below only fires while a second is still
    // running.
    if (!measurementDate_ || *measurementDate_ <= now) recordLocked(now);
    if (throttledLocked() && max_ > 0 && usedInLastSecond_ > max_) {
        // The overshoot as a fraction of the limit, read as seconds past the second's end: limit
        // 1000 and 1500 used give 0.5, so reading waits until half a second after
        // measurementDate_.
        const double over = static_cast<double>(usedInLastSecond_ - max_) / static_cast<double>(max_);
        wakeUpTime_ = *measurementDate_ + seconds(over);
    }
}

void BandwidthThrottle::record(TimePoint now) {
    std::lock_guard lock(lock_);
    recordLocked(now);
}

void BandwidthThrottle::recordLocked(TimePoint now) {
    if (usedInLastSecond_ > 0) {
        // One entry goes for every second, or part of one, since the second ended.
        if (measurementDate_ && now > *measurementDate_) {
            const double passed = std::chrono::duration<double>(now - *measurementDate_).count();
            // Example: the second ended 2.3 s ago, so the 3 oldest counts go, capped at the number
            // kept.
            auto drop = static_cast<std::size_t>(std::ceil(passed));
            drop = std::min(drop, tracker_.size());
            tracker_.erase(tracker_.begin(), tracker_.begin() + static_cast<std::ptrdiff_t>(drop));
        }
        while (tracker_.size() > 5) tracker_.erase(tracker_.begin());
    } else {
        // An idle second wipes the history, so the mean restarts from this second's zero.
        tracker_.clear();
    }
    // The list was trimmed to five before this push, so at most six counts are kept.
    tracker_.push_back(usedInLastSecond_);
    measurementDate_ = now + std::chrono::seconds(1);
    usedInLastSecond_ = 0;
    // The list holds at least one count after the push, so the division never divides by zero.
    // Example: counts 100, 200 and 300 give a mean of 200.
    const unsigned long long sum = std::accumulate(tracker_.begin(), tracker_.end(), 0ull);
    average_ = static_cast<unsigned long>(sum / tracker_.size());
}

unsigned long BandwidthThrottle::maxUploadReadLength(TimePoint now) {
    std::lock_guard lock(lock_);
    unsigned long length = max_ / 4;
    // Limit 1000: a quarter is 250. With 900 used, the read is cut to 100, and with 1000 or more
    // used it is 0.
    if (max_ > 0 && usedInLastSecond_ + length > max_) length = usedInLastSecond_ >= max_ ? 0 : max_ - usedInLastSecond_;
    if (length == 0 || (measurementDate_ && *measurementDate_ <= now)) wakeUpTime_ = measurementDate_;
    return length;
}

std::optional<BandwidthThrottle::TimePoint> BandwidthThrottle::wakeUpTime() const {
    std::lock_guard lock(lock_);
    return wakeUpTime_;
}

std::optional<BandwidthThrottle::TimePoint> BandwidthThrottle::measurementDate() const {
    std::lock_guard lock(lock_);
    return measurementDate_;
}

std::vector<unsigned long> BandwidthThrottle::tracker() const {
    std::lock_guard lock(lock_);
    return tracker_;
}

void BandwidthThrottle::reset() {
    std::lock_guard lock(lock_);
    tracker_.clear();
    usedInLastSecond_ = 0;
    measurementDate_.reset();
    average_ = 0;
    max_ = 0;
    onWWAN_ = false;
    wwanOnly_ = false;
    wakeUpTime_.reset();
}

}  // namespace pv
