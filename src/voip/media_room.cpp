/*
 * Accounts the stack's media room as open streams plus timestamped hold entries, pruning expired
 * holds lazily whenever room is counted. Every public method takes the one lock, and the Locked
 * helpers expect it to be held.
 */
#include "voip/media_room.h"

namespace pv {

MediaRoom::MediaRoom(unsigned streams, Clock::duration hold) : capacity_(streams), hold_(hold) {}

unsigned MediaRoom::takenLocked(TimePoint now) {
    while (!held_.empty() && held_.front() + hold_ <= now) held_.pop_front();
    return open_ + static_cast<unsigned>(held_.size());
}

void MediaRoom::holdLocked(TimePoint now, unsigned streams) {
    // Times come from two threads: kept in order, so the oldest is first.
    auto at = held_.end();
    while (at != held_.begin() && *(at - 1) > now) --at;
    held_.insert(at, streams, now);
}

bool MediaRoom::ask(unsigned streams, TimePoint now) {
    std::lock_guard lock(lock_);
    if (takenLocked(now) + streams > capacity_) return false;
    holdLocked(now, streams);
    return true;
}

void MediaRoom::opened() {
    std::lock_guard lock(lock_);
    ++open_;
}

void MediaRoom::closed(TimePoint now) {
    std::lock_guard lock(lock_);
    if (open_ > 0) --open_;
    holdLocked(now, 1);
}

unsigned MediaRoom::taken(TimePoint now) {
    std::lock_guard lock(lock_);
    return takenLocked(now);
}

void MediaRoom::clear() {
    std::lock_guard lock(lock_);
    open_ = 0;
    held_.clear();
}

}  // namespace pv
