// A URL request that signs itself with OAuth 1.0 when prepare() is called:
// the signature base string of the protocol values and the request's own
// parameters, signed under the consumer and token secrets, written into an
// Authorization header. The nonce and timestamp are fixed when the request
// is made; prepare() recomputes from the request as it stands.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "microblog/auth_request_parameter.h"
#include "microblog/auth_signature_providers.h"
#include "microblog/auth_token.h"
#include "platform/network/url_request.h"

namespace pv {

class AuthMutableURLRequest : public NSMutableURLRequest {
public:
    static constexpr double kTimeoutSeconds = 10;

    // No token gives the empty token, no realm the empty text, no provider HMAC-SHA1.
    AuthMutableURLRequest(Url url, std::optional<AuthConsumer> consumer, std::optional<AuthToken> token,
                          std::optional<std::string> realm, std::shared_ptr<AuthSignatureProviding> provider);
    AuthMutableURLRequest(Url url, std::optional<AuthConsumer> consumer, std::optional<AuthToken> token,
                          std::optional<std::string> realm, std::shared_ptr<AuthSignatureProviding> provider,
                          std::string nonce, std::string timestamp);

    const std::optional<AuthConsumer>& consumer() const { return consumer_; }
    const AuthToken& token() const { return token_; }
    AuthToken& token() { return token_; }
    const std::string& realm() const { return realm_; }
    const std::optional<std::string>& signature() const { return signature_; }
    const std::shared_ptr<AuthSignatureProviding>& signatureProvider() const { return provider_; }
    const std::string& nonce() const { return nonce_; }
    const std::string& timestamp() const { return timestamp_; }
    void setTimestamp(std::string timestamp) { timestamp_ = std::move(timestamp); }
    const std::map<std::string, std::string>& extraOAuthParameters() const { return extra_; }

    // Header-only protocol parameter; both must be given (a missing one is a
    // programming error and throws std::invalid_argument).
    void setOAuthParameterName(const std::optional<std::string>& name, const std::optional<std::string>& value);

    // Signs and sets the Authorization header.
    void prepare();

    // What prepare() signs and the secret it signs with (for tests).
    std::string signatureBaseString();
    std::string signingSecret() const;

    // Seconds since 1970 in decimal; a new upper-case UUID.
    static std::string generateTimestamp();
    static std::string generateNonce();

private:
    std::vector<AuthRequestParameter> protocolParameters() const;

    std::optional<AuthConsumer> consumer_;
    AuthToken token_;
    std::string realm_;
    std::optional<std::string> signature_;
    std::shared_ptr<AuthSignatureProviding> provider_;
    std::string nonce_;
    std::string timestamp_;
    std::map<std::string, std::string> extra_;
};

// The signature base string of a request: the method, the base URL
// (scheme and host in lower case, the default port left out, no query) and
// the parameters encoded, sorted by name and then by value, and joined.
std::string oauthSignatureBaseString(const std::string& method, const Url& url,
                                     const std::vector<AuthRequestParameter>& parameters);
// The base URL of the signature: "http://Example.COM:80/a?b" signs as "http://example.com/a".
std::string oauthBaseStringURI(const Url& url);

}  // namespace pv
