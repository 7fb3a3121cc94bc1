// Whether a host or an address can be reached from here, as flags, and a
// callback when that may have changed: addresses are checked against the
// routing table and the interfaces, host names are resolved off the caller's
// thread (and resolved again whenever the network changes, so a name that did
// not resolve offline, or that moved, is seen), and the kernel's routing and
// address messages say when to look again. A name counts as not reachable
// until its first look-up has answered.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/run_loop.h"

namespace pv {

enum ReachabilityFlags : std::uint32_t {
    kReachabilityFlagsTransientConnection = 0x1,
    kReachabilityFlagsReachable = 0x2,
    kReachabilityFlagsConnectionRequired = 0x4,
    kReachabilityFlagsConnectionOnTraffic = 0x8,
    kReachabilityFlagsInterventionRequired = 0x10,
    kReachabilityFlagsConnectionOnDemand = 0x20,
    kReachabilityFlagsIsLocalAddress = 0x10000,
    kReachabilityFlagsIsDirect = 0x20000,
    kReachabilityFlagsIsWWAN = 0x40000,
};

class NetworkReachabilityTarget : public std::enable_shared_from_this<NetworkReachabilityTarget> {
public:
    static std::shared_ptr<NetworkReachabilityTarget> createWithName(const std::string& host);
    static std::shared_ptr<NetworkReachabilityTarget> createWithAddress(const sockaddr_in& address);
    ~NetworkReachabilityTarget();

    // nullopt when the flags cannot be read.
    std::optional<std::uint32_t> flags();
    using Callback = std::function<void(std::uint32_t flags)>;
    bool setCallback(Callback callback);
    // Watches the system for changes on the loop's thread.
    bool schedule(RunLoop& loop);
    void unschedule();

    // For tests: flags come from this function instead of the system.
    static void setFlagsOverride(std::function<std::optional<std::uint32_t>(const std::string& key)> f);
    // For tests: names are looked up with this function (on the look-up
    // thread; no addresses: the name is unknown) instead of the system's resolver.
    using Resolver = std::function<std::vector<sockaddr_storage>(const std::string& host)>;
    static void setResolverOverride(Resolver resolver);
    // What a routing, address or link message does: every scheduled target
    // looks again, names are looked up again.
    static void networkConfigurationChanged();

private:
    NetworkReachabilityTarget() = default;
    // Flags read again; the callback hears a change.
    void refresh();
    // The network changed: names are looked up again, then the flags read.
    void networkChanged();
    void resolve();
    std::uint32_t flagsForAddresses(const std::vector<sockaddr_storage>& addresses) const;

    struct Watch;
    static void watchLoop(const std::shared_ptr<Watch>& watch, std::weak_ptr<NetworkReachabilityTarget> weak);
    std::string key_;
    bool isName_ = false;
    bool internet_ = false;
    bool linkLocal_ = false;
    mutable std::mutex mutex_;
    std::vector<sockaddr_storage> addresses_;
    bool resolved_ = false;
    bool resolving_ = false;     // a look-up is under way
    bool resolveAgain_ = false;  // the network changed during it
    Callback callback_;
    std::optional<std::uint32_t> lastFlags_;
    std::shared_ptr<Watch> watch_;
};

}  // namespace pv
