/*
 * Keeps trying to reconnect a stream after an accidental disconnect, driven by the stream's
 * delegate callbacks and by two sources: a run-loop timer and a reachability watch on the server
 * host. An attempt is allowed when a manual start is active, or when auto-reconnect is on and the
 * stream has authenticated since its last deliberate disconnect. Connecting stops everything, and
 * so does stop(). A shared `alive_` flag lets every scheduled callback notice that the object is
 * gone.
 */
#include "chat/extensions/xmpp_reconnect.h"

#include "chat/extensions/current_run_loop.h"

namespace pv {

namespace {
// Converts fractional seconds to the timer's duration type; duration_cast truncates toward zero.
Timer::Duration seconds(double s) {
    return std::chrono::duration_cast<Timer::Duration>(std::chrono::duration<double>(s));
}
}  // namespace

XMPPReconnect::XMPPReconnect(XMPPStream& stream) : xmppStream_(stream) { xmppStream_.addDelegate(this); }

XMPPReconnect::~XMPPReconnect() {
    *alive_ = false;
    cancelImmediateAttempt();
    xmppStream_.removeDelegate(this);
    multicastDelegate_.removeAllDelegates();
    teardownReconnectTimer();
    teardownNetworkMonitoring();
}

void XMPPReconnect::setFlag(std::uint8_t f, bool on) {
    if (on)
        flags_ |= f;
    else
        flags_ &= ~f;
}

void XMPPReconnect::setAutoReconnect(bool on) { setFlag(kAutoReconnect, on); }

void XMPPReconnect::manualStart() {
    // Acts only on a disconnected stream, and only once until the stream connects or stop() is
    // called.
    if (!xmppStream_.isDisconnected() || flag(kManuallyStarted)) return;
    setFlag(kManuallyStarted, true);
    setupReconnectTimer();
    setupNetworkMonitoring();
}

void XMPPReconnect::stop() {
    setFlag(kShouldReconnect, false);
    setFlag(kMultipleReachabilityChanges, false);
    setFlag(kManuallyStarted, false);
    cancelImmediateAttempt();
    teardownReconnectTimer();
    teardownNetworkMonitoring();
}

void XMPPReconnect::cancelImmediateAttempt() {
    if (immediateAttempt_) *immediateAttempt_ = false;
    immediateAttempt_.reset();
}

void XMPPReconnect::setupReconnectTimer() {
    // No timer is created if one already exists, or if both the delay and the interval are zero or
    // negative.
    if (reconnectTimer_ || (reconnectDelay_ <= 0 && reconnectTimerInterval_ <= 0)) return;
    std::weak_ptr<bool> alive = alive_;
    auto tick = [this, alive](Timer&) {
        if (auto a = alive.lock(); a && *a) maybeAttemptReconnect();
    };
    RunLoop& loop = currentRunLoop();
    // With the defaults (2 and 20), first is 2, so this falls to the last case: one attempt after
    // 2 s, then one every 20 s.
    const double first = reconnectDelay_ > 0 ? reconnectDelay_ : reconnectTimerInterval_;
    if (reconnectTimerInterval_ <= 0) {
        // An interval of zero or less gives a single attempt after the delay, for example delay 2
        // and interval 0.
        reconnectTimer_ = Timer::scheduled(loop, seconds(first), false, tick);
        return;
    }
    if (first == reconnectTimerInterval_) {
        reconnectTimer_ = Timer::scheduled(loop, seconds(first), true, tick);
        return;
    }
    // A first delay unlike the period: a one-shot that starts the repeating timer.
    const double interval = reconnectTimerInterval_;
    reconnectTimer_ = Timer::scheduled(loop, seconds(first), false, [this, alive, tick, interval](Timer& t) {
        auto a = alive.lock();
        // A timer that was torn down or replaced since it was scheduled must not start a new
        // repeating timer.
        if (!a || !*a || reconnectTimer_.get() != &t) return;
        reconnectTimer_ = Timer::scheduled(currentRunLoop(), seconds(interval), true, tick);
        maybeAttemptReconnect();
    });
}

void XMPPReconnect::teardownReconnectTimer() {
    if (!reconnectTimer_) return;
    reconnectTimer_->invalidate();
    reconnectTimer_.reset();
}

void XMPPReconnect::setupNetworkMonitoring() {
    if (reachability_) return;
    const std::string host = xmppStream_.hostName().empty() ? kXMPPReconnectFallbackHost : xmppStream_.hostName();
    auto target = NetworkReachabilityTarget::createWithName(host);
    // If the target can't be created or scheduled, `reachability_` stays null; timer ticks then do
    // nothing, because maybeAttemptReconnect needs the target's flags.
    if (!target) return;
    std::weak_ptr<bool> alive = alive_;
    target->setCallback([this, alive](std::uint32_t flags) {
        if (auto a = alive.lock(); a && *a) maybeAttemptReconnectWithReachabilityFlags(flags);
    });
    if (!target->schedule(currentRunLoop())) return;
    reachability_ = std::move(target);
}

void XMPPReconnect::teardownNetworkMonitoring() {
    if (!reachability_) return;
    // The callback is cleared before unscheduling, so no call can arrive after this point.
    reachability_->setCallback(nullptr);
    reachability_->unschedule();
    reachability_.reset();
}

void XMPPReconnect::maybeAttemptReconnect() {
    if (!reachability_) return;
    if (auto f = reachability_->flags()) maybeAttemptReconnectWithReachabilityFlags(*f);
}

void XMPPReconnect::maybeAttemptReconnectWithReachabilityFlags(std::uint32_t reachabilityFlags) {
    // Gate: a manual start, or auto-reconnect together with an authenticated session.
    if (!flag(kManuallyStarted) && !(flag(kAutoReconnect) && flag(kShouldReconnect))) return;
    if (!xmppStream_.isDisconnected()) {
        // Acted on when this attempt fails.
        if (reachabilityFlags != previousReachabilityFlags_) setFlag(kMultipleReachabilityChanges, true);
        return;
    }
    bool go = true;
    auto e = multicastDelegate_.delegateEnumerator();
    while (XMPPReconnectDelegate* d = e.nextDelegate()) {
        // The first delegate that says no vetoes the attempt.
        if (!d->xmppReconnectShouldAttemptAutoReconnect(*this, reachabilityFlags)) {
            go = false;
            break;
        }
    }
    if (go) {
        previousReachabilityFlags_ = reachabilityFlags;
        setFlag(kMultipleReachabilityChanges, false);
        xmppStream_.connect();
    } else {
        // After a veto the no-flags marker is stored, so any later flags count as a change.
        previousReachabilityFlags_ = kXMPPReconnectNoFlags;
        setFlag(kMultipleReachabilityChanges, false);
    }
}

void XMPPReconnect::xmppStreamDidConnect(XMPPStream&) {
    setFlag(kMultipleReachabilityChanges, false);
    // Only `kShouldReconnect` survives; it is set again on authentication and cleared by a
    // deliberate disconnect through stop().
    setFlag(kManuallyStarted, false);
    cancelImmediateAttempt();
    teardownReconnectTimer();
    teardownNetworkMonitoring();
}

void XMPPReconnect::xmppStreamDidAuthenticate(XMPPStream&) { setFlag(kShouldReconnect, true); }

void XMPPReconnect::xmppStreamWasToldToDisconnect(XMPPStream&) { stop(); }

void XMPPReconnect::xmppStreamDidDisconnect(XMPPStream&) {
    if (flag(kAutoReconnect) && flag(kShouldReconnect)) {
        setupReconnectTimer();
        setupNetworkMonitoring();
        // Zero when there is no monitor or it reports no flags.
        const std::uint32_t flags = reachability_ ? reachability_->flags().value_or(0) : 0;
        auto alive = alive_;
        multicastDelegate_.invoke(
            [&](XMPPReconnectDelegate& d) { d.xmppReconnectDidDetectAccidentalDisconnect(*this, flags); });
        // A delegate may destroy this object; the local shared copy keeps the flag readable, and
        // the destructor has set it to false.
        if (!*alive) return;
    }
    if (flag(kMultipleReachabilityChanges)) {
        // Replaces any pending attempt, so at most one is queued.
        cancelImmediateAttempt();
        auto pending = std::make_shared<bool>(true);
        immediateAttempt_ = pending;
        std::weak_ptr<bool> alive = alive_;
        currentRunLoop().post([this, alive, pending] {
            auto a = alive.lock();
            if (!a || !*a || !*pending) return;
            immediateAttempt_.reset();
            maybeAttemptReconnect();
        });
    }
}

}  // namespace pv
