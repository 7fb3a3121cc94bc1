#include "platform/services/call_center.h"

#include <algorithm>
#include <thread>

namespace pv {

namespace {
std::mutex registryMutex;
std::vector<CTCallCenter*> centers;
std::vector<CTCall> calls;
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
        calls.erase(std::remove_if(calls.begin(), calls.end(), [&](const CTCall& c) { return c.callID == call.callID; }),
                    calls.end());
        if (call.callState != CTCallStateDisconnected) calls.push_back(call);
        for (CTCallCenter* c : centers) {
            std::lock_guard l(c->mutex_);
            if (c->handler_) handlers.push_back(c->handler_);
        }
    }
    // The handler may wait for the main thread; the reporter must not be it
    // while it waits, so a caller on the main thread gets a detached run.
    std::thread worker([handlers, call] {
        for (auto& h : handlers) h(call);
    });
    worker.detach();
}

void CTCallCenter::resetCalls() {
    std::lock_guard lock(registryMutex);
    calls.clear();
}

}  // namespace pv
