// Answers to an HTTP challenge (401 from a server, 407 from a proxy): one
// object per challenge that knows its scheme and realm, writes the
// "Authorization" or "Proxy-Authorization" header for a request, and learns
// from the next answer whether its credentials were refused.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/error.h"
#include "platform/network/http_message.h"

namespace pv {

inline constexpr const char* kHttpAuthenticationSchemeBasic = "Basic";
inline constexpr const char* kHttpAuthenticationSchemeDigest = "Digest";
inline constexpr const char* kHttpAuthenticationSchemeNTLM = "NTLM";
// Why an authentication object went invalid.
inline constexpr long kStreamErrorHTTPAuthenticationBadUserName = -1001;
inline constexpr long kStreamErrorHTTPAuthenticationBadPassword = -1002;
inline constexpr const char* kStreamErrorDomainHTTP = "kCFStreamErrorDomainHTTP";

struct HttpCredentials {
    std::string username;
    std::string password;
    std::optional<std::string> accountDomain;
    bool operator==(const HttpCredentials&) const = default;
};

class HttpAuthentication {
public:
    // The strongest challenge of a 401 or 407 answer we can answer; null when none.
    static std::shared_ptr<HttpAuthentication> fromResponse(const HttpMessage& response);

    const std::string& method() const { return scheme_; }
    const std::string& realm() const { return realm_; }
    bool requiresAccountDomain() const { return scheme_ == kHttpAuthenticationSchemeNTLM; }
    bool requiresUserNameAndPassword() const { return true; }
    bool isValid() const { return !invalid_; }
    // NTLM authenticates the connection its handshake runs on.
    bool bindsConnection() const { return scheme_ == kHttpAuthenticationSchemeNTLM; }
    const std::optional<Error>& invalidReason() const { return invalid_; }

    // Writes the credentials into the request; false when they cannot be used.
    bool apply(HttpMessage& request, const HttpCredentials& credentials);
    // A further answer to a request that carried our credentials: another
    // challenge means they were refused (a stale Digest nonce only refreshes).
    void responseReceived(const HttpMessage& response);

private:
    bool parse(std::string_view challenge);

    bool proxy_ = false;
    std::string scheme_;
    std::string realm_;
    std::string nonce_, opaque_, algorithm_, qop_;
    unsigned nonceCount_ = 0;
    int applied_ = 0;
    // NTLM: the server's challenge message (raw bytes) until it is answered.
    std::string ntlmChallenge_;
    std::optional<Error> invalid_;
};

// Splits "Basic realm=x, Digest realm=y, nonce=z" into challenges.
std::vector<std::string> splitChallenges(std::string_view header);

}  // namespace pv
