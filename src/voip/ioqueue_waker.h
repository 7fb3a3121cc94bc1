// Ends a long ioqueue poll on demand: a datagram socket pair whose reading
// end waits in the ioqueue, so a byte written from any thread makes the
// polling thread return at once. The poller can then pick up what it could
// not see while it waited (a timer scheduled by another thread, a socket
// registered after the poll took its copy of the descriptor sets).
#pragma once

#include <pjlib.h>

#include <atomic>

namespace pv {

class IoqueueWaker {
public:
    IoqueueWaker() = default;
    IoqueueWaker(const IoqueueWaker&) = delete;
    IoqueueWaker& operator=(const IoqueueWaker&) = delete;
    ~IoqueueWaker() { close(); }

    // Registers the reading end with the ioqueue.
    pj_status_t open(pj_pool_t* pool, pj_ioqueue_t* ioqueue);
    // Unregisters from the ioqueue (before the ioqueue goes) and closes both ends.
    void close();

    // Any thread; never blocks. Wakes that come faster than the poller reads
    // them fold into one.
    void wake();
    // On the polling thread: whether a wake arrived since the last call.
    bool takeWoken() { return woken_.exchange(false); }

private:
    static void onReadComplete(pj_ioqueue_key_t* key, pj_ioqueue_op_key_t* op, pj_ssize_t bytes);
    void drainAndRearm();

    pj_sock_t reader_ = PJ_INVALID_SOCKET;
    pj_sock_t writer_ = PJ_INVALID_SOCKET;
    pj_ioqueue_key_t* key_ = nullptr;
    pj_ioqueue_op_key_t op_{};
    char buffer_[16] = {};
    std::atomic<bool> woken_{false};
};

}  // namespace pv
