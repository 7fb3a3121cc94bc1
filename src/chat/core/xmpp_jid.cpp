/*
 * Splits address text at the first '@' and then at the first '/' after it, prepares each part with
 * its stringprep profile, and validates the prepared parts before building a JID. The bare and
 * full forms are assembled from the parts. Archives go through Value as a dictionary or as an
 * array of the three parts.
 */
#include "chat/core/xmpp_jid.h"

#include "chat/core/lib_idn.h"

namespace pv {

bool XMPPJID::validateDomain(const std::optional<std::string>& domain) {
    return domain && !domain->empty() && domain->find('@') == std::string::npos;
}

bool XMPPJID::validateResource(const std::optional<std::string>& resource) { return !resource || !resource->empty(); }

bool XMPPJID::validateUser(const std::optional<std::string>&, const std::optional<std::string>& domain,
                           const std::optional<std::string>& resource) {
    return validateDomain(domain) && validateResource(resource);
}

bool XMPPJID::parse(const std::optional<std::string>& str, std::optional<std::string>* outUser,
                    std::optional<std::string>* outDomain, std::optional<std::string>* outResource) {
    // Outputs are cleared first, so a failed parse leaves them all nullopt.
    if (outUser) outUser->reset();
    if (outDomain) outDomain->reset();
    if (outResource) outResource->reset();
    if (!str) return false;
    std::optional<std::string> rawUser, rawDomain, rawResource;
    std::string rest = *str;
    // Only the first '@' splits: "a@b@c" gives user "a" and domain "b@c", which is then refused.
    if (auto at = str->find('@'); at != std::string::npos) {
        rawUser = str->substr(0, at);
        rest = str->substr(at + 1);
    }
    // Only the first '/' splits, so "u@d/r/x" gives the resource "r/x".
    if (auto slash = rest.find('/'); slash != std::string::npos) {
        rawDomain = rest.substr(0, slash);
        rawResource = rest.substr(slash + 1);
    } else {
        rawDomain = rest;
    }
    auto user = LibIDN::prepNode(rawUser);
    auto domain = LibIDN::prepDomain(rawDomain);
    auto resource = LibIDN::prepResource(rawResource);
    // Validation runs on the prepared texts, so an empty resource, as in "d/", is refused; the
    // user part is not checked.
    if (!validateUser(user, domain, resource)) return false;
    if (outUser) *outUser = user;
    if (outDomain) *outDomain = domain;
    if (outResource) *outResource = resource;
    return true;
}

std::optional<XMPPJID> XMPPJID::jidWithString(const std::optional<std::string>& str) {
    std::optional<std::string> user, domain, resource;
    if (!parse(str, &user, &domain, &resource)) return std::nullopt;
    // A successful parse always sets the domain, because validateDomain requires it.
    return XMPPJID(user, *domain, resource);
}

std::optional<XMPPJID> XMPPJID::jidWithString(const std::optional<std::string>& str,
                                              const std::optional<std::string>& resource) {
    // The explicit resource is only checked for emptiness, not prepared; any resource in str is
    // still parsed and checked, then dropped.
    if (!validateResource(resource)) return std::nullopt;
    std::optional<std::string> user, domain;
    if (!parse(str, &user, &domain, nullptr)) return std::nullopt;
    return XMPPJID(user, *domain, resource);
}

std::optional<XMPPJID> XMPPJID::jidWithUser(const std::optional<std::string>& user,
                                            const std::optional<std::string>& domain,
                                            const std::optional<std::string>& resource) {
    auto u = LibIDN::prepNode(user);
    auto d = LibIDN::prepDomain(domain);
    auto r = LibIDN::prepResource(resource);
    if (!validateUser(u, d, r)) return std::nullopt;
    return XMPPJID(u, *d, r);
}

std::string XMPPJID::bare() const { return user_ ? *user_ + "@" + domain_ : domain_; }

std::string XMPPJID::full() const {
    if (user_ && resource_) return *user_ + "@" + domain_ + "/" + *resource_;
    if (user_) return *user_ + "@" + domain_;
    if (resource_) return domain_ + "/" + *resource_;
    return domain_;
}

XMPPJID XMPPJID::bareJID() const {
    // Without a resource the JID is already bare; otherwise the parts are prepared again without
    // the resource, and are kept as they are if that fails.
    if (!resource_) return *this;
    if (auto j = jidWithUser(user_, domain_, std::nullopt)) return *j;
    return XMPPJID(user_, domain_, std::nullopt);
}

namespace {
// A missing part archives as an empty Value and reads back as nullopt, since decode takes only
// strings.
Value optionalValue(const std::optional<std::string>& s) { return s ? Value(*s) : Value(); }
std::optional<std::string> optionalString(const Value& v) {
    return v.isString() ? std::optional<std::string>(v.string()) : std::nullopt;
}
}  // namespace

Value XMPPJID::encodeKeyed() const {
    Dictionary d;
    d.set("user", optionalValue(user_));
    d.set("domain", domain_);
    d.set("resource", optionalValue(resource_));
    return Value(std::move(d));
}

Value XMPPJID::encodeSequential() const {
    return Value(Array{optionalValue(user_), Value(domain_), optionalValue(resource_)});
}

std::optional<XMPPJID> XMPPJID::decode(const Value& archive) {
    std::optional<std::string> user, domain, resource;
    if (archive.isDictionary()) {
        user = optionalString(archive["user"]);
        domain = optionalString(archive["domain"]);
        resource = optionalString(archive["resource"]);
    } else if (archive.isArray()) {
        user = optionalString(archive[std::size_t{0}]);
        domain = optionalString(archive[std::size_t{1}]);
        resource = optionalString(archive[std::size_t{2}]);
    }
    // Any archive that is neither a dictionary nor an array, or that lacks a string domain, is
    // refused; the parts read back are not prepared or validated again.
    if (!domain) return std::nullopt;
    return XMPPJID(user, *domain, resource);
}

}  // namespace pv
