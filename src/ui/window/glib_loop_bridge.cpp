/*
 * Drives a GLib main context from the RunLoop. Each pass (iterate) prepares and queries the
 * context, checks its descriptors with a non-blocking poll, and dispatches and schedules another
 * pass if anything is ready. When nothing is ready, it hands GLib's descriptors and timeout to
 * asio waits, and the first of them to fire (wake) cancels the rest and starts the next pass.
 * generation_ ties each wait's handlers to the pass that set them, and alive_ turns posted work
 * and handlers into no-ops once the bridge is gone.
 */
#include "ui/window/glib_loop_bridge.h"

#include <poll.h>

#include "core/log.h"

namespace pv {

GlibLoopBridge::GlibLoopBridge(RunLoop& loop, GMainContext* context)
    : loop_(loop), context_(context ? context : g_main_context_default()), timer_(loop.context()) {
    g_main_context_ref(context_);
    // Only the thread holding the context may prepare, query, check and dispatch it; without
    // ownership, iterate returns at once.
    owner_ = g_main_context_acquire(context_);
    if (!owner_) log::writef(log::Level::Error, "window: another thread owns the GLib main context");
    scheduleIteration();
}

void GlibLoopBridge::scheduleIteration() {
    // At most one pass is queued at a time; calls made before it runs add nothing.
    if (scheduled_) return;
    scheduled_ = true;
    std::weak_ptr<bool> alive = alive_;
    loop_.post([this, alive] {
        if (alive.expired()) return;
        scheduled_ = false;
        iterate();
    });
}

GlibLoopBridge::~GlibLoopBridge() {
    // Expiring alive_ and bumping the generation make any posted pass or pending handler a no-op
    // before the waits are cancelled.
    alive_.reset();
    ++generation_;
    timer_.cancel();
    for (auto& [fd, descriptor] : descriptors_) {
        descriptor->cancel();
        descriptor->release();  // GLib's descriptor: not ours to close
    }
    descriptors_.clear();
    if (owner_) g_main_context_release(context_);
    g_main_context_unref(context_);
}

void GlibLoopBridge::iterate() {
    if (!owner_) return;
    ++generation_;
    gint priority = 0;
    g_main_context_prepare(context_, &priority);
    gint timeout = -1;
    for (;;) {
        // g_main_context_query returns how many descriptors it needs; if fds_ was too small, it is
        // grown and asked again. For example, with size 0 and an answer of 3, fds_ is resized to 3
        // and the second query fits.
        const gint n = g_main_context_query(context_, priority, &timeout, fds_.data(), static_cast<gint>(fds_.size()));
        if (static_cast<std::size_t>(n) <= fds_.size()) {
            fds_.resize(static_cast<std::size_t>(n));
            break;
        }
        fds_.resize(static_cast<std::size_t>(n));
    }
    // What is ready now, without waiting: also what an edge-triggered wait
    // could not tell (readiness that came before the wait was set).
    if (!fds_.empty()) ::poll(reinterpret_cast<pollfd*>(fds_.data()), fds_.size(), 0);
    if (g_main_context_check(context_, priority, fds_.data(), static_cast<gint>(fds_.size()))) {
        g_main_context_dispatch(context_);
        ++dispatches_;
        // Again after the run loop's own ready work, so neither starves.
        scheduleIteration();
        return;
    }
    // Nothing is ready: wait for GLib's descriptors or its timeout (-1 sets no timer; 0 fires at
    // once).
    wait(timeout);
}

void GlibLoopBridge::syncDescriptors() {
    std::map<int, std::unique_ptr<boost::asio::posix::stream_descriptor>> kept;
    for (const GPollFD& fd : fds_) {
        // A descriptor GLib lists twice gets one asio object.
        if (kept.count(fd.fd)) continue;
        auto it = descriptors_.find(fd.fd);
        if (it != descriptors_.end()) {
            kept.emplace(fd.fd, std::move(it->second));
            descriptors_.erase(it);
        } else {
            kept.emplace(fd.fd, std::make_unique<boost::asio::posix::stream_descriptor>(loop_.context(), fd.fd));
        }
    }
    // Descriptors GLib no longer watches have their waits cancelled and are released rather than
    // closed, since GLib owns them.
    for (auto& [fd, descriptor] : descriptors_) {
        boost::system::error_code ignored;
        descriptor->cancel(ignored);
        descriptor->release();
    }
    descriptors_ = std::move(kept);
}

void GlibLoopBridge::wait(int timeoutMs) {
    syncDescriptors();
    const std::uint64_t generation = generation_;
    std::weak_ptr<bool> alive = alive_;
    // Every wait of this pass shares one handler bound to the current generation. Cancellation
    // from wake or the destructor arrives as operation_aborted and is ignored.
    auto handler = [this, alive, generation](const boost::system::error_code& ec) {
        if (ec == boost::asio::error::operation_aborted || alive.expired()) return;
        wake(generation);
    };
    for (const GPollFD& fd : fds_) {
        auto& descriptor = *descriptors_.at(fd.fd);
        if (fd.events & (G_IO_IN | G_IO_PRI | G_IO_HUP | G_IO_ERR))
            descriptor.async_wait(boost::asio::posix::stream_descriptor::wait_read, handler);
        if (fd.events & G_IO_OUT) descriptor.async_wait(boost::asio::posix::stream_descriptor::wait_write, handler);
    }
    if (timeoutMs >= 0) {
        timer_.expires_after(std::chrono::milliseconds(timeoutMs));
        timer_.async_wait(handler);
    }
}

void GlibLoopBridge::wake(std::uint64_t generation) {
    if (generation != generation_) return;  // an older wait: a newer pass has run
    // Bumping the generation makes the other handlers of the same wait, possibly already queued,
    // stale.
    ++generation_;
    timer_.cancel();
    for (auto& [fd, descriptor] : descriptors_) {
        boost::system::error_code ignored;
        descriptor->cancel(ignored);
    }
    iterate();
}

}  // namespace pv
