// The stack's SIP worker thread ("pjsua_0") and media receive thread
// ("media"), run by us in place of the stack's own. The stack's threads wait
// 10 ms at a time and so wake a hundred times a second with nothing to do;
// ours do so only during calls. Without a call they wait until a packet
// arrives, the next timer is due or another thread wakes them, and at most
// a second.
//
// What the stack's threads did stays: the worker handles every SIP datagram
// and timer (and runs the callbacks for them), the media thread receives
// RTP and RTCP on the media endpoint's ioqueue.
#pragma once

#include <functional>

#include <pjsua-lib/pjsua.h>

namespace pv::sip_threads {

// After pjsua_init with no SIP worker thread configured: stops the media
// endpoint's own thread and starts both of ours.
pj_status_t start();
// Stops and joins both threads; before pjsua_destroy, which expects the
// worker gone, as the stack stops its own first. Nothing when not started.
void stop();

// Makes the worker look at its timers again: one was scheduled from another
// thread while it waited.
void wakeWorker();

// Makes the media thread poll again: a call's media transport was made, so
// it polls as often as the stack's own from now on.
void wakeMedia();

// Runs the task on the worker and returns its result, the caller waiting
// meanwhile. The stack's timers read a transaction's state without its
// lock: a transaction the worker starts is then the worker's alone, from its
// first request to its last retransmission. On the worker itself, or with
// the threads stopped, the task runs on the caller's thread.
pj_status_t runOnWorker(const std::function<pj_status_t()>& task);

}  // namespace pv::sip_threads
