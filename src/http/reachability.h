// Whether a host, an address, the internet or the local network can be
// reached now, as a network status, with "NetworkReachabilityChangedNotification"
// posted on every change once the notifier runs.
#pragma once

#include <netinet/in.h>

#include <memory>
#include <string>

#include "platform/network/network_reachability.h"

namespace pv {

enum NetworkStatus { NotReachable = 0, ReachableViaWWAN = 1, ReachableViaWiFi = 2 };

inline constexpr const char* kReachabilityChangedNotification = "NetworkReachabilityChangedNotification";
inline constexpr const char* kInternetConnection = "InternetConnection";
inline constexpr const char* kLocalWiFiConnection = "LocalWiFiConnection";

class Reachability : public std::enable_shared_from_this<Reachability> {
public:
    static std::shared_ptr<Reachability> reachabilityWithHostName(const std::string& hostName);
    static std::shared_ptr<Reachability> reachabilityWithAddress(const sockaddr_in& address);
    static std::shared_ptr<Reachability> reachabilityForInternetConnection();
    static std::shared_ptr<Reachability> reachabilityForLocalWiFi();
    static std::string makeAddressKey(in_addr_t address);
    explicit Reachability(std::shared_ptr<NetworkReachabilityTarget> target);
    ~Reachability();

    // Starts posting change notifications from the current run loop (the main
    // loop when called outside any).
    bool startNotifier();
    void stopNotifier();

    NetworkStatus networkStatusForFlags(std::uint32_t flags) const;
    NetworkStatus currentReachabilityStatus() const;
    bool isReachable() const;
    bool isReachableViaWWAN() const;
    bool isReachableViaWiFi() const;
    bool isConnectionRequired() const;
    bool connectionRequired() const { return isConnectionRequired(); }
    bool isConnectionOnDemand() const;
    bool isInterventionRequired() const;
    std::uint32_t reachabilityFlags() const;

    const std::string& key() const { return key_; }
    void setKey(std::string key) { key_ = std::move(key); }
    bool operator==(const Reachability& other) const { return key_ == other.key_; }

private:
    std::shared_ptr<NetworkReachabilityTarget> reachabilityRef_;
    std::string key_;
    bool localWiFi_ = false;
};

}  // namespace pv
