// The shared store of permanent credentials, by protection space (host,
// port, protocol and realm, or a proxy's host, port and realm). Kept for the
// life of the process.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pv {

struct ProtectionSpace {
    std::string host;
    int port = 0;
    std::string protocol;  // the URL scheme; empty for proxies
    std::string realm;
    bool isProxy = false;
    bool operator==(const ProtectionSpace&) const = default;
};

struct UrlCredential {
    std::string user;
    std::string password;
    bool operator==(const UrlCredential&) const = default;
};

class UrlCredentialStorage {
public:
    static UrlCredentialStorage& shared();
    std::optional<UrlCredential> defaultCredential(const ProtectionSpace& space) const;
    void setDefaultCredential(const UrlCredential& credential, const ProtectionSpace& space);
    void removeCredential(const ProtectionSpace& space);
    void removeAll();

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<ProtectionSpace, UrlCredential>> entries_;
};

}  // namespace pv
