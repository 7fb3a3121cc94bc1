/*
 * Keeps one process-wide list of current calls and a registry of live call centers, both guarded
 * by registryMutex. reportCallEvent updates the list and copies each center's handler under that
 * center's own mutex. It queues the copies with the event on a single detached thread, which runs
 * them in arrival order.
 */
#include "platform/services/call_center.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <thread>

namespace pv {

namespace {
std::mutex registryMutex;
std::vector<CTCallCenter*> centers;
std::vector<CTCall> calls;

// The platform's call-event thread: events leave in the order they came.
class EventThread {
public:
    static EventThread& shared() {
        static EventThread* thread = new EventThread;  // lives as long as the process
        return *thread;
    }

    void deliver(std::vector<CTCallCenter::Handler> handlers, CTCall call) {
        {
            std::lock_guard lock(mutex_);
            queue_.emplace_back(std::move(handlers), std::move(call));
        }
        changed_.notify_one();
    }

private:
    EventThread() {
        std::thread([this] { run(); }).detach();
    }

    void run() {
        std::unique_lock lock(mutex_);
        while (true) {
            changed_.wait(lock, [&] { return !queue_.empty(); });
            auto [handlers, call] = std::move(queue_.front());
            queue_.pop_front();
            // The lock is dropped while handlers run, so reporters can keep queueing events behind
            // a slow handler.
            lock.unlock();
            for (auto& h : handlers) h(call);
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::pair<std::vector<CTCallCenter::Handler>, CTCall>> queue_;
};
}  // namespace

CTCallCenter::CTCallCenter() {
    std::lock_guard lock(registryMutex);
    centers.push_back(this);
}

CTCallCenter::~CTCallCenter() {
    std::lock_guard lock(registryMutex);
    centers.erase(std::remove(centers.begin(), centers.end(), this), centers.end());
}

void CTCallCenter::setCallEventHandler(Handler h) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(h);
}

std::vector<CTCall> CTCallCenter::currentCalls() const {
    std::lock_guard lock(registryMutex);
    return calls;
}

void CTCallCenter::reportCallEvent(const CTCall& call) {
    std::vector<Handler> handlers;
    {
        std::lock_guard lock(registryMutex);
        // The call's old entry is removed first, so each callID appears once. Incoming and then
        // Connected for the same ID leaves one Connected entry, and Disconnected leaves none.
        calls.erase(std::remove_if(calls.begin(), calls.end(), [&](const CTCall& c) { return c.callID == call.callID; }),
                    calls.end());
        if (call.callState != CTCallStateDisconnected) calls.push_back(call);
        // Handlers are copied at report time. A handler set later misses this event, and the
        // handler of a center destroyed before delivery is still called.
        for (CTCallCenter* c : centers) {
            std::lock_guard l(c->mutex_);
            if (c->handler_) handlers.push_back(c->handler_);
        }
    }
    // The handlers may wait for the main thread, which may be the reporter.
    EventThread::shared().deliver(std::move(handlers), call);
}

void CTCallCenter::resetCalls() {
    std::lock_guard lock(registryMutex);
    calls.clear();
}

}  // namespace pv
