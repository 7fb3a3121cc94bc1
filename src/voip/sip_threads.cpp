#include "voip/sip_threads.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "voip/call_snapshots.h"
#include "voip/ioqueue_waker.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kThisFile = "sip_threads";
// While a call exists, both threads poll as often as the stack's own: its
// media transports start and stop reading, and its media and sound threads
// schedule timers, without telling the pollers.
constexpr unsigned kStackPollMs = 10;
// With no call, the longest wait with nothing due: bounds how late anything
// is noticed that no wake announced.
constexpr unsigned kIdleWaitMs = 1000;
// After a wake, a thread polls as often as the stack's own for a while: what
// the wake announced (a message's retransmission and time-out timers, a
// call's count) comes about just after it.
constexpr auto kSettle = std::chrono::milliseconds(200);
constexpr unsigned kErrorPauseMs = 10;

struct Threads {
    pj_pool_t* pool = nullptr;
    pj_thread_t* worker = nullptr;
    pj_thread_t* media = nullptr;
    pj_ioqueue_t* mediaIoqueue = nullptr;
    pv::IoqueueWaker workerWaker;
    pv::IoqueueWaker mediaWaker;
    std::atomic<bool> quit{false};
    // One task handed to the worker at a time; its result comes back the same way.
    std::mutex callerMutex;
    std::mutex taskMutex;
    std::condition_variable taskDone;
    const std::function<pj_status_t()>* task = nullptr;
    pj_status_t taskResult = PJ_SUCCESS;
};

// Set while the threads run; read by the message hook on any thread.
std::atomic<Threads*> gThreads{nullptr};
thread_local bool tOnWorker = false;

bool inCall() { return pv::call_snapshots::count() > 0; }

// How long a thread may wait: as the stack's own thread during a call and
// for a while after a wake, else long.
class Pacing {
public:
    explicit Pacing(pv::IoqueueWaker& waker) : waker_(waker) {}
    unsigned nextWaitMs() {
        const Clock::time_point now = Clock::now();
        if (waker_.takeWoken()) settleUntil_ = now + kSettle;
        return inCall() || now < settleUntil_ ? kStackPollMs : kIdleWaitMs;
    }

private:
    pv::IoqueueWaker& waker_;
    Clock::time_point settleUntil_{};
};

void runHandedTask(Threads* t) {
    std::lock_guard lock(t->taskMutex);
    if (!t->task) return;
    t->taskResult = (*t->task)();
    t->task = nullptr;
    t->taskDone.notify_all();
}

int PJ_THREAD_FUNC workerMain(void* arg) {
    auto* t = static_cast<Threads*>(arg);
    tOnWorker = true;
    Pacing pacing(t->workerWaker);
    while (!t->quit.load()) {
        // Returns at once on a datagram, a wake and when the earliest timer is due.
        if (pjsua_handle_events(pacing.nextWaitMs()) < 0) pj_thread_sleep(kErrorPauseMs);
        runHandedTask(t);
    }
    return 0;
}

int PJ_THREAD_FUNC mediaMain(void* arg) {
    auto* t = static_cast<Threads*>(arg);
    Pacing pacing(t->mediaWaker);
    while (!t->quit.load()) {
        pj_time_val wait = {0, static_cast<long>(pacing.nextWaitMs())};
        pj_time_val_normalize(&wait);
        if (pj_ioqueue_poll(t->mediaIoqueue, &wait) < 0) pj_thread_sleep(kErrorPauseMs);
    }
    return 0;
}

// A message sent by any thread but the worker may have scheduled timers the
// worker's current wait does not know of.
void wakeWorkerFromElsewhere() {
    if (tOnWorker) return;
    if (Threads* t = gThreads.load()) t->workerWaker.wake();
}

pj_status_t onTxRequest(pjsip_tx_data*) {
    wakeWorkerFromElsewhere();
    return PJ_SUCCESS;
}

pj_status_t onTxResponse(pjsip_tx_data*) {
    wakeWorkerFromElsewhere();
    return PJ_SUCCESS;
}

pjsip_module gModule = {
    nullptr, nullptr,
    {const_cast<char*>("mod-pv-worker-wake"), 18},
    -1,
    PJSIP_MOD_PRIORITY_TRANSPORT_LAYER + 3,
    nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr,
    &onTxRequest, &onTxResponse,
    nullptr,
};

void release(Threads* t) {
    t->quit.store(true);
    t->workerWaker.wake();
    t->mediaWaker.wake();
    for (pj_thread_t* thread : {t->worker, t->media}) {
        if (!thread) continue;
        pj_thread_join(thread);
        pj_thread_destroy(thread);
    }
    t->workerWaker.close();
    t->mediaWaker.close();
    if (t->pool) pj_pool_release(t->pool);
    delete t;
}

}  // namespace

namespace pv::sip_threads {

pj_status_t start() {
    if (gThreads.load()) return PJ_EINVALIDOP;
    pjsip_endpoint* sip = pjsua_get_pjsip_endpt();
    pjmedia_endpt* media = pjsua_get_pjmedia_endpt();
    if (!sip || !media) return PJ_EINVALIDOP;

    auto* t = new Threads;
    t->pool = pjsua_pool_create("sip-threads", 512, 512);
    if (!t->pool) {
        release(t);
        return PJ_ENOMEM;
    }
    pj_status_t status = t->workerWaker.open(t->pool, pjsip_endpt_get_ioqueue(sip));
    if (status == PJ_SUCCESS && gModule.id == -1) status = pjsip_endpt_register_module(sip, &gModule);
    if (status == PJ_SUCCESS)
        status = pj_thread_create(t->pool, "pjsua_0", &workerMain, t, 0, 0, &t->worker);

    // The media endpoint polls an ioqueue of its own with a thread that the
    // stack insists on; ours takes its place.
    if (status == PJ_SUCCESS && pjmedia_endpt_get_thread_count(media) > 0) {
        t->mediaIoqueue = pjmedia_endpt_get_ioqueue(media);
        status = pjmedia_endpt_stop_threads(media);
        if (status == PJ_SUCCESS) status = t->mediaWaker.open(t->pool, t->mediaIoqueue);
        if (status == PJ_SUCCESS) status = pj_thread_create(t->pool, "media", &mediaMain, t, 0, 0, &t->media);
    }
    if (status != PJ_SUCCESS) {
        PJ_PERROR(1, (kThisFile, status, "Unable to start the SIP worker and media threads"));
        release(t);
        return status;
    }
    gThreads.store(t);
    PJ_LOG(4, (kThisFile, "SIP worker and media threads started"));
    return PJ_SUCCESS;
}

void stop() {
    if (Threads* t = gThreads.exchange(nullptr)) release(t);
}

void wakeWorker() { wakeWorkerFromElsewhere(); }

void wakeMedia() {
    if (Threads* t = gThreads.load()) t->mediaWaker.wake();
}

pj_status_t runOnWorker(const std::function<pj_status_t()>& task) {
    Threads* t = gThreads.load();
    // The threads are started and stopped on the caller's thread: they
    // cannot stop while it waits here.
    if (tOnWorker || !t) return task();
    std::lock_guard caller(t->callerMutex);
    std::unique_lock lock(t->taskMutex);
    t->task = &task;
    t->workerWaker.wake();
    t->taskDone.wait(lock, [t] { return t->task == nullptr; });
    return t->taskResult;
}

}  // namespace pv::sip_threads
