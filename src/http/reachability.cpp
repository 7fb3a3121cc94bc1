/*
 * Wraps a network reachability target in status queries and change notifications. The factory
 * functions create the target for a host name or an IPv4 address and record a key naming what is
 * watched. startNotifier installs a callback that posts kReachabilityChangedNotification and
 * schedules the target on a run loop; stopNotifier, which the destructor also runs, removes both.
 * The status queries read the target's current flags and map them through networkStatusForFlags.
 */
#include "http/reachability.h"

#include <arpa/inet.h>

#include <cassert>

#include "core/log.h"
#include "core/notification_center.h"

namespace pv {

Reachability::Reachability(std::shared_ptr<NetworkReachabilityTarget> target) : reachabilityRef_(std::move(target)) {}

Reachability::~Reachability() { stopNotifier(); }

// Returns null when no target can be made for the name; otherwise the key is the name as given.
std::shared_ptr<Reachability> Reachability::reachabilityWithHostName(const std::string& hostName) {
    auto target = NetworkReachabilityTarget::createWithName(hostName);
    if (!target) return nullptr;
    auto r = std::make_shared<Reachability>(std::move(target));
    r->key_ = hostName;
    return r;
}

// s_addr is in network byte order, so its bytes in memory run most significant first and print in
// the usual dotted form, for example 192.168.1.1.
std::string Reachability::makeAddressKey(in_addr_t address) {
    const auto* b = reinterpret_cast<const unsigned char*>(&address);
    return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." + std::to_string(b[3]);
}

std::shared_ptr<Reachability> Reachability::reachabilityWithAddress(const sockaddr_in& address) {
    auto target = NetworkReachabilityTarget::createWithAddress(address);
    if (!target) return nullptr;
    auto r = std::make_shared<Reachability>(std::move(target));
    r->key_ = makeAddressKey(address.sin_addr.s_addr);
    return r;
}

std::shared_ptr<Reachability> Reachability::reachabilityForInternetConnection() {
    // The address is left zeroed apart from its family, and the key is then replaced with
    // kInternetConnection.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    auto r = reachabilityWithAddress(a);
    if (r) r->key_ = kInternetConnection;
    return r;
}

std::shared_ptr<Reachability> Reachability::reachabilityForLocalWiFi() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // localWiFi_ makes networkStatusForFlags accept only direct reachability for this object.
    a.sin_addr.s_addr = htonl(0xA9FE0000u);
    auto r = reachabilityWithAddress(a);
    if (r) {
        r->key_ = kLocalWiFiConnection;
        r->localWiFi_ = true;
    }
    return r;
}

bool Reachability::startNotifier() {
    // The callback holds only a weak pointer and does nothing once the object is gone; the raw
    // pointer serves only as the sender of the notification.
    std::weak_ptr<Reachability> weak = weak_from_this();
    const void* sender = this;
    const bool set = reachabilityRef_->setCallback([weak, sender](std::uint32_t) {
        if (weak.expired()) return;
        NotificationCenter::defaultCenter().post(kReachabilityChangedNotification, sender);
    });
    // Schedules on the calling thread's run loop, or on the main one when the thread has none.
    // Returns false if setting the callback or scheduling fails.
    RunLoop* loop = RunLoop::current();
    if (!loop) loop = &RunLoop::main();
    return set && reachabilityRef_->schedule(*loop);
}

void Reachability::stopNotifier() {
    if (reachabilityRef_) {
        // The callback is cleared before unscheduling; a null target is skipped.
        reachabilityRef_->setCallback(nullptr);
        reachabilityRef_->unschedule();
    }
}

// Example traces: Reachable|TransientConnection|ConnectionRequired, without WWAN, masks to exactly
// those last two flags and gives NotReachable. Reachable|IsDirect masks to 0 and gives
// ReachableViaWiFi. Reachable plus only InterventionRequired matches no case and ends as
// NotReachable.
NetworkStatus Reachability::networkStatusForFlags(std::uint32_t flags) const {
    if (!(flags & kReachabilityFlagsReachable)) return NotReachable;
    if (localWiFi_) return (flags & kReachabilityFlagsIsDirect) ? ReachableViaWiFi : NotReachable;
    // WWAN reachability takes precedence over every check below it.
    if (flags & kReachabilityFlagsIsWWAN) return ReachableViaWWAN;
    flags &= ~(kReachabilityFlagsReachable | kReachabilityFlagsIsDirect | kReachabilityFlagsIsLocalAddress);
    if (flags == (kReachabilityFlagsTransientConnection | kReachabilityFlagsConnectionRequired)) return NotReachable;
    if (flags & kReachabilityFlagsTransientConnection) return ReachableViaWiFi;
    if (flags == 0) return ReachableViaWiFi;
    if (flags & kReachabilityFlagsConnectionRequired) return ReachableViaWiFi;
    return NotReachable;
}

NetworkStatus Reachability::currentReachabilityStatus() const {
    assert(reachabilityRef_ && "currentReachabilityStatus called with NULL reachabilityRef");
    const auto flags = reachabilityRef_->flags();
    // Flags that cannot be read count as NotReachable.
    return flags ? networkStatusForFlags(*flags) : NotReachable;
}

bool Reachability::isReachable() const {
    assert(reachabilityRef_ && "isReachable called with NULL reachabilityRef");
    return currentReachabilityStatus() != NotReachable;
}

bool Reachability::isReachableViaWWAN() const {
    assert(reachabilityRef_ && "isReachableViaWWAN called with NULL reachabilityRef");
    return currentReachabilityStatus() == ReachableViaWWAN;
}

bool Reachability::isReachableViaWiFi() const {
    assert(reachabilityRef_ && "isReachableViaWiFi called with NULL reachabilityRef");
    return currentReachabilityStatus() == ReachableViaWiFi;
}

bool Reachability::isConnectionRequired() const {
    assert(reachabilityRef_ && "isConnectionRequired called with NULL reachabilityRef");
    return reachabilityFlags() & kReachabilityFlagsConnectionRequired;
}

bool Reachability::isConnectionOnDemand() const {
    assert(reachabilityRef_ && "isConnectionIsOnDemand called with NULL reachabilityRef");
    const auto f = reachabilityFlags();
    // True only when a connection is required and would be brought up on traffic or on demand.
    return (f & kReachabilityFlagsConnectionRequired) &&
           (f & (kReachabilityFlagsConnectionOnTraffic | kReachabilityFlagsConnectionOnDemand));
}

bool Reachability::isInterventionRequired() const {
    assert(reachabilityRef_ && "isInterventionRequired called with NULL reachabilityRef");
    const auto f = reachabilityFlags();
    // True only when a connection is required and intervention is needed to bring it up.
    return (f & kReachabilityFlagsConnectionRequired) && (f & kReachabilityFlagsInterventionRequired);
}

std::uint32_t Reachability::reachabilityFlags() const {
    assert(reachabilityRef_ && "reachabilityFlags called with NULL reachabilityRef");
    // Unreadable flags read as 0, so every flag test above then returns false.
    return reachabilityRef_->flags().value_or(0);
}

}  // namespace pv
