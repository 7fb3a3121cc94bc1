#include "voip/ioqueue_waker.h"

#include <sys/socket.h>

namespace pv {

namespace {
constexpr const char* kThisFile = "ioqueue_waker";
}

pj_status_t IoqueueWaker::open(pj_pool_t* pool, pj_ioqueue_t* ioqueue) {
    if (!pool || !ioqueue || key_) return PJ_EINVAL;
    pj_sock_t pair[2];
    pj_status_t status = pj_sock_socketpair(pj_AF_UNIX(), pj_SOCK_DGRAM(), 0, pair);
    if (status != PJ_SUCCESS) return status;
    reader_ = pair[0];
    writer_ = pair[1];
    pj_ioqueue_callback callbacks{};
    callbacks.on_read_complete = &IoqueueWaker::onReadComplete;
    status = pj_ioqueue_register_sock(pool, ioqueue, reader_, this, &callbacks, &key_);
    if (status != PJ_SUCCESS) {
        key_ = nullptr;
        close();
        return status;
    }
    pj_ioqueue_op_key_init(&op_, sizeof op_);
    drainAndRearm();
    return PJ_SUCCESS;
}

void IoqueueWaker::close() {
    if (key_) {
        // Closes the reading end too.
        pj_ioqueue_unregister(key_);
        key_ = nullptr;
        reader_ = PJ_INVALID_SOCKET;
    }
    if (reader_ != PJ_INVALID_SOCKET) pj_sock_close(reader_);
    if (writer_ != PJ_INVALID_SOCKET) pj_sock_close(writer_);
    reader_ = writer_ = PJ_INVALID_SOCKET;
}

void IoqueueWaker::wake() {
    // Set first, so the poller that the byte wakes also sees the flag.
    woken_.store(true);
    if (writer_ == PJ_INVALID_SOCKET) return;
    const char byte = 1;
    pj_ssize_t length = 1;
    // A full socket means wakes are already waiting to be read.
    pj_sock_send(writer_, &byte, &length, MSG_DONTWAIT);
}

void IoqueueWaker::onReadComplete(pj_ioqueue_key_t* key, pj_ioqueue_op_key_t*, pj_ssize_t) {
    static_cast<IoqueueWaker*>(pj_ioqueue_get_user_data(key))->drainAndRearm();
}

void IoqueueWaker::drainAndRearm() {
    for (;;) {
        pj_ssize_t length = sizeof buffer_;
        // Succeeds at once while wakes wait in the socket; pending once it is empty.
        const pj_status_t status = pj_ioqueue_recv(key_, &op_, buffer_, &length, 0);
        if (status == PJ_SUCCESS) continue;
        if (status != PJ_EPENDING && status != PJ_ECANCELLED)
            PJ_PERROR(2, (kThisFile, status, "Wake-up socket no longer read; polls end only at their time-out"));
        return;
    }
}

}  // namespace pv
