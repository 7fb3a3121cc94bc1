/*
 * Computes reachability flags for a host name or an IPv4 address and reports changes to a callback
 * on a run loop. Names are looked up on a detached thread; flags come from a snapshot of the
 * interfaces and from the source address the kernel picks when a UDP socket is connected.
 * schedule() opens a netlink route socket whose link, address and route messages make the target
 * re-resolve or recompute. refresh() computes flags and posts them to the loop, where the callback
 * runs only when they differ from the last value delivered. Process-wide flag and resolver
 * overrides and the list of scheduled targets share one mutex.
 */
#include "platform/network/network_reachability.h"

#include <boost/asio/post.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <thread>
#include <utility>

namespace pv {

namespace {

// Guards flagsOverride, resolverOverride and scheduledTargets. All three are allocated once and
// never destroyed.
std::mutex& overrideMutex() {
    static auto* m = new std::mutex;
    return *m;
}
// When set, its result replaces computed flags for every target, keyed by the target's text.
std::function<std::optional<std::uint32_t>(const std::string&)>& flagsOverride() {
    static auto* f = new std::function<std::optional<std::uint32_t>(const std::string&)>;
    return *f;
}

NetworkReachabilityTarget::Resolver& resolverOverride() {
    static auto* r = new NetworkReachabilityTarget::Resolver;
    return *r;
}

// The datagram hint yields one entry per address rather than one per socket type. A failed lookup
// returns an empty list.
std::vector<sockaddr_storage> systemResolve(const std::string& host) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* res = nullptr;
    std::vector<sockaddr_storage> found;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &res) == 0) {
        for (addrinfo* i = res; i; i = i->ai_next) {
            sockaddr_storage a{};
            std::memcpy(&a, i->ai_addr, i->ai_addrlen);
            found.push_back(a);
        }
        freeaddrinfo(res);
    }
    return found;
}

// Scheduled targets, so a simulated change reaches them as a real one would.
std::vector<std::weak_ptr<NetworkReachabilityTarget>>& scheduledTargets() {
    static auto* v = new std::vector<std::weak_ptr<NetworkReachabilityTarget>>;
    return *v;
}

// Prefix match on the interface name, so "rmnet0" counts as cellular.
bool isCellularName(const char* name) {
    for (const char* prefix : {"wwan", "ppp", "rmnet", "ccmni", "pdp"})
        if (std::strncmp(name, prefix, std::strlen(prefix)) == 0) return true;
    return false;
}

// Snapshot of the IPv4 and IPv6 interface addresses at construction time; an empty list if
// getifaddrs fails.
struct Interfaces {
    struct Entry {
        std::string name;
        sockaddr_storage address{};
        sockaddr_storage netmask{};
        bool up = false, loopback = false;
    };
    std::vector<Entry> entries;
    Interfaces() {
        ifaddrs* list = nullptr;
        if (getifaddrs(&list) != 0) return;
        for (ifaddrs* i = list; i; i = i->ifa_next) {
            if (!i->ifa_addr || (i->ifa_addr->sa_family != AF_INET && i->ifa_addr->sa_family != AF_INET6)) continue;
            Entry e;
            e.name = i->ifa_name;
            std::memcpy(&e.address, i->ifa_addr, i->ifa_addr->sa_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6));
            if (i->ifa_netmask)
                std::memcpy(&e.netmask, i->ifa_netmask,
                            i->ifa_addr->sa_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6));
            // Up means both IFF_UP and IFF_RUNNING.
            e.up = (i->ifa_flags & IFF_UP) && (i->ifa_flags & IFF_RUNNING);
            e.loopback = i->ifa_flags & IFF_LOOPBACK;
            entries.push_back(e);
        }
        freeifaddrs(list);
    }
    // Matches on family and address only; ports and scope are ignored.
    const Entry* withAddress(const sockaddr_storage& a) const {
        for (const auto& e : entries) {
            if (e.address.ss_family != a.ss_family) continue;
            if (a.ss_family == AF_INET &&
                reinterpret_cast<const sockaddr_in&>(e.address).sin_addr.s_addr == reinterpret_cast<const sockaddr_in&>(a).sin_addr.s_addr)
                return &e;
            if (a.ss_family == AF_INET6 && std::memcmp(&reinterpret_cast<const sockaddr_in6&>(e.address).sin6_addr,
                                                       &reinterpret_cast<const sockaddr_in6&>(a).sin6_addr, 16) == 0)
                return &e;
        }
        return nullptr;
    }
    // True only for an up, non-loopback interface with an IPv4 address.
    bool anyUsable() const {
        for (const auto& e : entries)
            if (e.up && !e.loopback && e.address.ss_family == AF_INET) return true;
        return false;
    }
};

// The local address the kernel would send from, when a route exists.
std::optional<sockaddr_storage> routeSource(const sockaddr_storage& to) {
    // Connecting a datagram socket sends nothing. It only fixes a route and a local address, which
    // getsockname reports. With no route, connect fails and the result is nullopt.
    const int fd = ::socket(to.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    sockaddr_storage target = to;
    if (target.ss_family == AF_INET) reinterpret_cast<sockaddr_in&>(target).sin_port = htons(9);
    else reinterpret_cast<sockaddr_in6&>(target).sin6_port = htons(9);
    const socklen_t len = target.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    std::optional<sockaddr_storage> out;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&target), len) == 0) {
        sockaddr_storage local{};
        socklen_t llen = sizeof local;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &llen) == 0) out = local;
    }
    ::close(fd);
    return out;
}

}  // namespace

struct NetworkReachabilityTarget::Watch {
    explicit Watch(boost::asio::io_context& io) : socket(io) {}
    // Netlink socket. The message contents in buffer are never parsed: any message counts as a
    // change.
    boost::asio::posix::stream_descriptor socket;
    std::array<char, 8192> buffer{};
};

// Every routing, address or link message makes the target look again.
void NetworkReachabilityTarget::watchLoop(const std::shared_ptr<Watch>& watch, std::weak_ptr<NetworkReachabilityTarget> weak) {
    // Re-arms after each message. The watch is held strongly, so its socket lives while a read is
    // pending. The target is held weakly and may die meanwhile. An error, such as the close posted
    // by unschedule(), ends the loop.
    watch->socket.async_read_some(boost::asio::buffer(watch->buffer),
                                  [watch, weak](const boost::system::error_code& ec, std::size_t) {
                                      if (ec) return;
                                      if (auto self = weak.lock()) self->networkChanged();
                                      watchLoop(watch, weak);
                                  });
}

void NetworkReachabilityTarget::setFlagsOverride(std::function<std::optional<std::uint32_t>(const std::string&)> f) {
    // Targets are collected under the lock and refreshed after it, because refresh() calls
    // flags(), which locks the same non-recursive mutex.
    std::vector<std::shared_ptr<NetworkReachabilityTarget>> targets;
    {
        std::lock_guard lock(overrideMutex());
        flagsOverride() = std::move(f);
        auto& all = scheduledTargets();
        std::erase_if(all, [](const auto& w) { return w.expired(); });
        for (const auto& w : all)
            if (auto t = w.lock()) targets.push_back(t);
    }
    for (const auto& t : targets) t->refresh();
}

void NetworkReachabilityTarget::setResolverOverride(Resolver resolver) {
    std::lock_guard lock(overrideMutex());
    resolverOverride() = std::move(resolver);
}

void NetworkReachabilityTarget::networkConfigurationChanged() {
    std::vector<std::shared_ptr<NetworkReachabilityTarget>> targets;
    {
        std::lock_guard lock(overrideMutex());
        auto& all = scheduledTargets();
        // Prunes expired targets, then notifies the rest outside the lock.
        std::erase_if(all, [](const auto& w) { return w.expired(); });
        for (const auto& w : all)
            if (auto t = w.lock()) targets.push_back(t);
    }
    for (const auto& t : targets) t->networkChanged();
}

// A name may now resolve to different addresses, so it is looked up again; an address target only
// recomputes flags.
void NetworkReachabilityTarget::networkChanged() {
    if (isName_) resolve();
    else refresh();
}

std::shared_ptr<NetworkReachabilityTarget> NetworkReachabilityTarget::createWithName(const std::string& host) {
    // Accepts 1 to 253 characters. A numeric IPv4 or IPv6 literal is stored directly as resolved,
    // with no lookup.
    if (host.empty() || host.size() > 253) return nullptr;
    std::shared_ptr<NetworkReachabilityTarget> t(new NetworkReachabilityTarget);
    t->key_ = host;
    in6_addr v6;
    in_addr v4;
    sockaddr_storage a{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        reinterpret_cast<sockaddr_in&>(a).sin_family = AF_INET;
        reinterpret_cast<sockaddr_in&>(a).sin_addr = v4;
        t->addresses_.push_back(a);
        t->resolved_ = true;
    } else if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
        reinterpret_cast<sockaddr_in6&>(a).sin6_family = AF_INET6;
        reinterpret_cast<sockaddr_in6&>(a).sin6_addr = v6;
        t->addresses_.push_back(a);
        t->resolved_ = true;
    } else {
        t->isName_ = true;
        // weak_from_this works here because t is already owned by a shared_ptr.
        t->resolve();
    }
    return t;
}

std::shared_ptr<NetworkReachabilityTarget> NetworkReachabilityTarget::createWithAddress(const sockaddr_in& address) {
    // Only IPv4 addresses are accepted; anything else returns nullptr.
    if (address.sin_family != AF_INET) return nullptr;
    std::shared_ptr<NetworkReachabilityTarget> t(new NetworkReachabilityTarget);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    t->key_ = text;
    const std::uint32_t host = ntohl(address.sin_addr.s_addr);
    // The all-zero address makes the target ask about general reachability, not about a specific
    // host.
    t->internet_ = host == 0;
    // Only this exact host value sets linkLocal_; other link-local hosts take the per-address
    // path.
    t->linkLocal_ = host == 0xA9FE0000u;
    sockaddr_storage a{};
    std::memcpy(&a, &address, sizeof address);
    t->addresses_.push_back(a);
    t->resolved_ = true;
    return t;
}

NetworkReachabilityTarget::~NetworkReachabilityTarget() { unschedule(); }

void NetworkReachabilityTarget::resolve() {
    {
        // One look-up at a time; a change during it asks for one more.
        std::lock_guard lock(mutex_);
        // While a lookup is running, each further request only sets resolveAgain_. However many
        // changes arrive, exactly one more lookup follows.
        if (resolving_) {
            resolveAgain_ = true;
            return;
        }
        resolving_ = true;
    }
    // Names are looked up on a thread of their own so no caller waits for DNS.
    std::weak_ptr<NetworkReachabilityTarget> weak = weak_from_this();
    Resolver resolver;
    {
        std::lock_guard lock(overrideMutex());
        // The resolver is copied under the lock, so a later override does not affect a lookup
        // already started.
        resolver = resolverOverride();
    }
    auto work = [weak, host = key_, resolver = std::move(resolver)] {
        // Runs without holding mutex_. Results are dropped if the target has died by the time the
        // lookup finishes.
        std::vector<sockaddr_storage> found = resolver ? resolver(host) : systemResolve(host);
        auto self = weak.lock();
        if (!self) return;
        bool again;
        {
            std::lock_guard lock(self->mutex_);
            self->addresses_ = std::move(found);
            self->resolved_ = true;
            self->resolving_ = false;
            // Reads and clears the re-run request in the same locked step that ends this lookup.
            again = std::exchange(self->resolveAgain_, false);
        }
        self->refresh();
        if (again) self->resolve();
    };
    std::thread(work).detach();
}

// The first address that is a local interface address, or has a route, decides the flags.
// Addresses without a route are skipped, and 0 means none has one.
std::uint32_t NetworkReachabilityTarget::flagsForAddresses(const std::vector<sockaddr_storage>& addresses) const {
    const Interfaces interfaces;
    if (internet_ || linkLocal_) {
        // General and link-local targets need an up, non-loopback IPv4 interface; without one the
        // result is 0.
        if (!interfaces.anyUsable()) return 0;
        std::uint32_t f = kReachabilityFlagsReachable;
        if (linkLocal_) return f | kReachabilityFlagsIsDirect;
        sockaddr_storage probe{};
        reinterpret_cast<sockaddr_in&>(probe).sin_family = AF_INET;
        // A fixed IPv4 probe address, used only to learn which interface the default route leaves
        // from; no packet is sent.
        inet_pton(AF_INET, "192.0.2.1", &reinterpret_cast<sockaddr_in&>(probe).sin_addr);
        const auto source = routeSource(probe);
        if (!source) return 0;
        if (const auto* e = interfaces.withAddress(*source); e && isCellularName(e->name.c_str())) f |= kReachabilityFlagsIsWWAN;
        return f;
    }
    for (const auto& a : addresses) {
        if (interfaces.withAddress(a)) return kReachabilityFlagsReachable | kReachabilityFlagsIsLocalAddress | kReachabilityFlagsIsDirect;
        const auto source = routeSource(a);
        if (!source) continue;
        std::uint32_t f = kReachabilityFlagsReachable;
        const auto* e = interfaces.withAddress(*source);
        // Traffic sourced from a loopback interface means the host is this machine.
        if (e && e->loopback) f |= kReachabilityFlagsIsLocalAddress | kReachabilityFlagsIsDirect;
        if (e && isCellularName(e->name.c_str())) f |= kReachabilityFlagsIsWWAN;
        return f;
    }
    return 0;
}

// An installed override decides alone, and may return nullopt. Otherwise addresses are copied
// under the lock and evaluated outside it.
std::optional<std::uint32_t> NetworkReachabilityTarget::flags() {
    {
        std::lock_guard lock(overrideMutex());
        if (flagsOverride()) return flagsOverride()(key_);
    }
    std::vector<sockaddr_storage> addresses;
    bool resolved;
    {
        std::lock_guard lock(mutex_);
        addresses = addresses_;
        resolved = resolved_;
    }
    // Not looked up yet: nothing says the name leads anywhere.
    if (!resolved) return 0u;
    return flagsForAddresses(addresses);
}

bool NetworkReachabilityTarget::setCallback(Callback callback) {
    std::lock_guard lock(mutex_);
    callback_ = std::move(callback);
    return true;
}

bool NetworkReachabilityTarget::schedule(RunLoop& loop) {
    // Subscribes to link changes and to IPv4 and IPv6 address and route changes. On any failure
    // the descriptor is closed and false is returned.
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) return false;
    sockaddr_nl addr{};
    addr.nl_family = AF_NETLINK;
    addr.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_IFADDR | RTMGRP_IPV6_ROUTE;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return false;
    }
    auto watch = std::make_shared<Watch>(loop.context());
    watch->socket.assign(fd);
    {
        std::lock_guard lock(mutex_);
        watch_ = watch;
        // Clears the last delivered flags, so the first refresh after scheduling always reaches
        // the callback.
        lastFlags_.reset();
    }
    std::weak_ptr<NetworkReachabilityTarget> weak = weak_from_this();
    {
        std::lock_guard lock(overrideMutex());
        scheduledTargets().push_back(weak);
    }
    loop.post([watch, weak] { watchLoop(watch, weak); });
    // Clears lastFlags_ again from the loop's thread, after the handlers queued before it, so the
    // next refresh handled there delivers even unchanged flags.
    loop.post([weak] {
        if (auto self = weak.lock()) {
            std::lock_guard lock(self->mutex_);
            self->lastFlags_ = std::nullopt;
        }
    });
    return true;
}

// Taking watch_ out first makes refresh() and queued deliveries see no watch and stop. The socket
// close is posted to the loop that owns the descriptor.
void NetworkReachabilityTarget::unschedule() {
    std::shared_ptr<Watch> watch;
    {
        std::lock_guard lock(mutex_);
        watch = std::move(watch_);
    }
    if (watch) {
        // Closing from the loop's thread keeps the descriptor's handler on its own thread.
        auto& io = static_cast<boost::asio::io_context&>(watch->socket.get_executor().context());
        boost::asio::post(io, [watch] {
            boost::system::error_code ignored;
            watch->socket.close(ignored);
        });
    }
}

// Flags are computed on the calling thread, which may be the resolver thread. The callback runs on
// the loop.
void NetworkReachabilityTarget::refresh() {
    Callback callback;
    std::shared_ptr<Watch> watch;
    {
        std::lock_guard lock(mutex_);
        callback = callback_;
        watch = watch_;
    }
    // Does nothing while unscheduled or without a callback.
    if (!watch || !callback) return;
    const std::uint32_t now = flags().value_or(0);
    auto& io = static_cast<boost::asio::io_context&>(watch->socket.get_executor().context());
    std::weak_ptr<NetworkReachabilityTarget> weak = weak_from_this();
    boost::asio::post(io, [weak, now] {
        auto self = weak.lock();
        if (!self) return;
        Callback cb;
        {
            std::lock_guard lock(self->mutex_);
            // Drops a value equal to the last one delivered; for example, a second refresh
            // yielding the same flags is ignored.
            if (!self->watch_ || (self->lastFlags_ && *self->lastFlags_ == now)) return;
            self->lastFlags_ = now;
            cb = self->callback_;
        }
        // Called outside mutex_, so the callback may call back into this target.
        if (cb) cb(now);
    });
}

}  // namespace pv
