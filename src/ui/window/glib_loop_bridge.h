// Runs GLib's default main context, where Qt's event dispatcher lives on
// Linux, from a RunLoop: the loop's reactor waits on GLib's descriptors and
// its next timeout beside its own sockets and timers, and dispatches GLib
// when one of them is ready. One thread, one wait, no polling: an idle
// window costs no wake-ups, and work posted to the run loop from other
// threads wakes it as before.
#pragma once

#include <glib.h>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <map>
#include <memory>
#include <vector>

#include "core/run_loop.h"

namespace pv {

class GlibLoopBridge {
public:
    // Attaches to the loop (whose thread must be the calling one) and
    // schedules the first pass.
    explicit GlibLoopBridge(RunLoop& loop, GMainContext* context = nullptr);
    ~GlibLoopBridge();
    GlibLoopBridge(const GlibLoopBridge&) = delete;
    GlibLoopBridge& operator=(const GlibLoopBridge&) = delete;

    // Passes through GLib's dispatch so far (tests, measurements).
    std::uint64_t dispatchCount() const { return dispatches_; }

private:
    // prepare, query, check without waiting, dispatch; or wait for the
    // descriptors and the timeout GLib asked for.
    void iterate();
    void scheduleIteration();
    void wait(int timeoutMs);
    void wake(std::uint64_t generation);
    void syncDescriptors();

    RunLoop& loop_;
    GMainContext* context_;
    bool owner_ = false;
    std::vector<GPollFD> fds_;
    // One per descriptor GLib watches, kept while GLib keeps it: asio waits
    // on them edge-triggered, so each is checked before every wait.
    std::map<int, std::unique_ptr<boost::asio::posix::stream_descriptor>> descriptors_;
    boost::asio::steady_timer timer_;
    std::uint64_t generation_ = 0;
    std::uint64_t dispatches_ = 0;
    bool scheduled_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pv
