// The thread a relay forwards on. Its loop polls wakeFd() beside the relay's
// sockets, so stopping wakes it at once instead of waiting for a datagram.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace pv::test {

class RelayThread {
public:
    // Opens the wake-up descriptor; throws when it cannot.
    RelayThread();
    ~RelayThread();
    RelayThread(const RelayThread&) = delete;
    RelayThread& operator=(const RelayThread&) = delete;

    // Runs loop on the thread; the loop returns once stopping() is true.
    void start(std::function<void()> loop);
    // Wakes the loop and waits for it to end.
    void stop();

    int wakeFd() const { return wakeFd_; }
    bool stopping() const { return stop_; }

private:
    int wakeFd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace pv::test
