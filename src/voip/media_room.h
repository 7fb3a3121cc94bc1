// The room the stack's sockets tables have for call media, counted in
// streams (each takes a fixed number of sockets). A stream holds its room
// while it is open and for a while after it closes, as the stack hands a
// closed socket's place back only after a delay. A dial or an incoming call
// asks for room before the stack opens its streams, and holds what it got
// for as long as a closed stream would: by then the stack has opened them.
// Times are passed in, so the accounting can be followed step by step.
#pragma once

#include <chrono>
#include <deque>
#include <mutex>

namespace pv {

class MediaRoom {
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;

    // Room for `streams` streams; a closed stream's room, and room asked
    // for, is back `hold` later.
    MediaRoom(unsigned streams, Clock::duration hold);

    // Before a call opens its streams: true, and the room held, when there
    // is room for `streams` more.
    bool ask(unsigned streams, TimePoint now);
    // A stream the stack opened, and one it closed.
    void opened();
    void closed(TimePoint now);

    // Streams open, closed within the hold, and asked for within it.
    unsigned taken(TimePoint now);
    unsigned capacity() const { return capacity_; }
    // Nothing open, nothing held (the stack went down).
    void clear();

private:
    unsigned takenLocked(TimePoint now);
    void holdLocked(TimePoint now, unsigned streams);

    const unsigned capacity_;
    const Clock::duration hold_;
    // Plain, not recursive: no method calls another while holding it. The
    // worker opens and closes streams while the main thread dials.
    std::mutex lock_;
    unsigned open_ = 0;
    std::deque<TimePoint> held_;  // one entry per stream, oldest first
};

}  // namespace pv
