// Reconnects a stream that loses its connection by accident: once the
// stream has authenticated, a disconnect it was not told to make starts a
// timer (first attempt after reconnectDelay, then every
// reconnectTimerInterval) and a watch on the reachability of the server's
// host; every tick and every reachability change calls connect() while the
// stream is disconnected, unless a delegate vetoes the attempt. A
// deliberate disconnect() of the stream stops it all.
#pragma once

#include <cstdint>
#include <memory>

#include "chat/core/multicast_delegate.h"
#include "chat/core/xmpp_stream.h"
#include "platform/network/network_reachability.h"

namespace pv {

// Watched when the stream has no host name.
inline constexpr const char* kXMPPReconnectFallbackHost = "www.debian.org";
inline constexpr std::uint32_t kXMPPReconnectNoFlags = 0xFFFFFFFF;

class XMPPReconnect;

class XMPPReconnectDelegate {
public:
    virtual ~XMPPReconnectDelegate() = default;
    virtual void xmppReconnectDidDetectAccidentalDisconnect(XMPPReconnect&, std::uint32_t /*connectionFlags*/) {}
    // false vetoes the attempt; later delegates are not asked.
    virtual bool xmppReconnectShouldAttemptAutoReconnect(XMPPReconnect&, std::uint32_t /*reachabilityFlags*/) {
        return true;
    }
};

class XMPPReconnect : private XMPPStreamDelegate {
public:
    explicit XMPPReconnect(XMPPStream& stream);
    ~XMPPReconnect() override;
    XMPPReconnect(const XMPPReconnect&) = delete;
    XMPPReconnect& operator=(const XMPPReconnect&) = delete;

    void addDelegate(XMPPReconnectDelegate* delegate) { multicastDelegate_.addDelegate(delegate); }
    void removeDelegate(const XMPPReconnectDelegate* delegate) { multicastDelegate_.removeDelegate(delegate); }

    XMPPStream& xmppStream() const { return xmppStream_; }
    bool autoReconnect() const { return flags_ & kAutoReconnect; }
    void setAutoReconnect(bool on);
    double reconnectDelay() const { return reconnectDelay_; }
    void setReconnectDelay(double seconds) { reconnectDelay_ = seconds; }
    double reconnectTimerInterval() const { return reconnectTimerInterval_; }
    void setReconnectTimerInterval(double seconds) { reconnectTimerInterval_ = seconds; }

    // Watches a disconnected stream whatever the flags say, until it connects or stop().
    void manualStart();
    void stop();

    // What is running, for the owner's diagnostics.
    bool isWatching() const { return reconnectTimer_ != nullptr || reachability_ != nullptr; }
    std::uint32_t previousReachabilityFlags() const { return previousReachabilityFlags_; }

private:
    enum : std::uint8_t {
        kAutoReconnect = 0x01,
        kShouldReconnect = 0x02,
        kMultipleReachabilityChanges = 0x04,
        kManuallyStarted = 0x08,
    };
    void setFlag(std::uint8_t flag, bool on);
    bool flag(std::uint8_t f) const { return flags_ & f; }

    void setupReconnectTimer();
    void teardownReconnectTimer();
    void setupNetworkMonitoring();
    void teardownNetworkMonitoring();
    void maybeAttemptReconnect();
    void maybeAttemptReconnectWithReachabilityFlags(std::uint32_t reachabilityFlags);
    void cancelImmediateAttempt();

    void xmppStreamDidConnect(XMPPStream&) override;
    void xmppStreamDidAuthenticate(XMPPStream&) override;
    void xmppStreamWasToldToDisconnect(XMPPStream&) override;
    void xmppStreamDidDisconnect(XMPPStream&) override;

    XMPPStream& xmppStream_;
    MulticastDelegate<XMPPReconnectDelegate> multicastDelegate_;
    std::uint8_t flags_ = kAutoReconnect;
    double reconnectDelay_ = 2.0;
    std::shared_ptr<Timer> reconnectTimer_;
    double reconnectTimerInterval_ = 20.0;
    std::shared_ptr<NetworkReachabilityTarget> reachability_;
    std::uint32_t previousReachabilityFlags_ = kXMPPReconnectNoFlags;
    // The pending immediate attempt; cleared to cancel it.
    std::shared_ptr<bool> immediateAttempt_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pv
