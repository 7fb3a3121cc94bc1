// An XMPP address: user, domain and resource, each held prepared. Built only
// through the factories, which answer nullopt for a text that cannot be
// parsed, prepared or validated; never changes afterwards.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "core/value.h"

namespace pv {

class XMPPJID {
public:
    static std::optional<XMPPJID> jidWithString(const std::optional<std::string>& str);
    static std::optional<XMPPJID> jidWithString(const std::optional<std::string>& str,
                                                const std::optional<std::string>& resource);
    static std::optional<XMPPJID> jidWithUser(const std::optional<std::string>& user,
                                              const std::optional<std::string>& domain,
                                              const std::optional<std::string>& resource);

    static bool parse(const std::optional<std::string>& str, std::optional<std::string>* outUser,
                      std::optional<std::string>* outDomain, std::optional<std::string>* outResource);
    static bool validateDomain(const std::optional<std::string>& domain);
    static bool validateResource(const std::optional<std::string>& resource);
    static bool validateUser(const std::optional<std::string>& user, const std::optional<std::string>& domain,
                             const std::optional<std::string>& resource);

    const std::optional<std::string>& user() const { return user_; }
    const std::string& domain() const { return domain_; }
    const std::optional<std::string>& resource() const { return resource_; }

    std::string bare() const;
    std::string full() const;
    XMPPJID bareJID() const;
    bool isFull() const { return resource_.has_value(); }
    std::string description() const { return full(); }

    bool operator==(const XMPPJID& other) const { return full() == other.full(); }
    std::size_t hash() const { return std::hash<std::string>()(full()); }

    // Archived as the three parts under "user", "domain" and "resource" (a
    // keyed archive) or as an array in that order; read back unchanged.
    Value encodeKeyed() const;
    Value encodeSequential() const;
    static std::optional<XMPPJID> decode(const Value& archive);

private:
    XMPPJID(std::optional<std::string> user, std::string domain, std::optional<std::string> resource)
        : user_(std::move(user)), domain_(std::move(domain)), resource_(std::move(resource)) {}

    std::optional<std::string> user_;
    std::string domain_;
    std::optional<std::string> resource_;
};

}  // namespace pv

template <>
struct std::hash<pv::XMPPJID> {
    std::size_t operator()(const pv::XMPPJID& j) const { return j.hash(); }
};
