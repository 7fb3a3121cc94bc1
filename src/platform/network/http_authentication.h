// Answers to an HTTP challenge (401 from a server, 407 from a proxy): one
// object per challenge that knows its scheme and realm, writes the
// "Authorization" or "Proxy-Authorization" header for a request, and learns
// from the next answer whether its credentials were refused.
#pragma once

#include <memory>
#include <mutex>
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

// One object may answer for several requests at once (the session keeps it
// for the requests that follow), on more than one thread.
class HttpAuthentication {
public:
    // The strongest challenge of a 401 or 407 answer we can answer; null when
    // none. Then, when a challenge was offered that we cannot answer right
    // (a Digest that wants its body hashed or an algorithm we do not know),
    // why: refused rather than answered wrongly.
    static std::shared_ptr<HttpAuthentication> fromResponse(const HttpMessage& response,
                                                            std::string* unanswerable = nullptr);

    const std::string& method() const { return scheme_; }
    const std::string& realm() const { return realm_; }
    bool requiresAccountDomain() const { return scheme_ == kHttpAuthenticationSchemeNTLM; }
    bool requiresUserNameAndPassword() const { return true; }
    bool isValid() const;
    // NTLM authenticates the connection its handshake runs on.
    bool bindsConnection() const { return scheme_ == kHttpAuthenticationSchemeNTLM; }
    // A Digest answer holds for one sending of one request only (its count
    // goes up with each): a request sent again is answered again.
    bool answersEachSending() const { return scheme_ == kHttpAuthenticationSchemeDigest; }
    std::optional<Error> invalidReason() const;

    // Writes the credentials into the request; false when they cannot be
    // used. A Digest answer covers the method and target the request line
    // carries to whoever challenged: a server's path, or what the proxy
    // reads (the whole URL, or the host and port of a CONNECT).
    bool apply(HttpMessage& request, const HttpCredentials& credentials);
    // A further answer to a request that carried our credentials: another
    // challenge means they were refused (a stale Digest nonce only refreshes).
    void responseReceived(const HttpMessage& response);

private:
    // False when the challenge cannot be answered; unanswerable then says why
    // when it is one we know but will not answer wrongly.
    bool parse(std::string_view challenge, std::string& unanswerable);
    std::string digestAuthorization(const HttpMessage& request, const HttpCredentials& credentials);

    mutable std::mutex mutex_;  // the nonce, its count and the state below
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
