// Answering a challenge: a server's 401 or a proxy's 407 are one flow, told
// apart only by their target. The flow parses the challenge, looks for
// credentials (the request's, the session's, the credential store's, then the
// delegate, a block or the login sheet), applies them and starts the request
// again, or gives up with the codes the client reports.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/network/http_authentication.h"
#include "platform/network/http_message.h"

namespace pv {

class RequestRun;
struct RequestOptions;
struct SessionCredentials;

enum class AuthTarget { Server, Proxy };

// When a server's credentials are looked for: answering its challenge, or
// sent unasked before any challenge.
enum class CredentialUse { AnsweringChallenge, BeforeChallenge };

// The session store's record for a request to a target: for a server by
// URL (or host, port and scheme) with the realm and credentials the request
// names, and before any challenge only within the protection space the
// record was accepted for (its URL's folder and below, RFC 7617 2.2); for a
// proxy by the proxy's host and port, and only for a request through that
// HTTP proxy (never one through a SOCKS proxy at the same address).
std::optional<SessionCredentials> findSessionCredentials(AuthTarget target, const RequestOptions& options,
                                                         CredentialUse use = CredentialUse::AnsweringChallenge);

// Sends the user and password in the clear ("Basic"), before any challenge.
void addBasicAuthorization(RequestOptions& options, const std::string& user, const std::string& password);

class AuthenticationFlow {
public:
    explicit AuthenticationFlow(RequestRun& run) : run_(run) {}

    // The answer asked for credentials (its target is the run's
    // authentication need): answer it, or wait for them, or fail.
    void attemptToApplyCredentialsAndResume();
    // Before any challenge: the server's credentials that worked earlier in
    // this session.
    void applyBeforeChallenge();
    // The same for the proxy, once the attempt knows which proxy it goes
    // through (the device's settings or a proxy script name it only then);
    // not when this run answered the proxy's challenge already.
    void applyProxyBeforeChallenge();
    // Each answer tells the objects that answered earlier challenges whether
    // their credentials were refused: the server's when the server may have
    // written it, the proxy's when the proxy may have.
    void responseReceived(const HttpMessage& response, bool fromServer, bool fromProxy);
    // Just before each sending: a Digest answer written for an earlier
    // sending is made again (its count goes up), never sent twice.
    void beforeSending();
    // Whether a challenge of the target was answered in this run.
    bool answered(AuthTarget target) const { return target == AuthTarget::Server ? server_ != nullptr : proxy_ != nullptr; }
    // An NTLM handshake authenticates its connection.
    bool bindsConnection() const;
    // The URL changed: the challenges' objects no longer apply.
    void forget();
    void failAuthentication();

private:
    struct Side;
    // What wrote a target's credentials into the message it reads.
    struct Written {
        std::shared_ptr<HttpAuthentication> authentication;
        std::shared_ptr<const HttpCredentials> credentials;
        bool sent = false;
    };
    Side side(AuthTarget target);
    HttpMessage* messageFor(AuthTarget target) const;
    std::optional<Written>& written(AuthTarget target) { return target == AuthTarget::Server ? serverWritten_ : proxyWritten_; }
    bool write(AuthTarget target, const std::shared_ptr<HttpAuthentication>& authentication,
               const std::shared_ptr<const HttpCredentials>& credentials);
    void attempt(Side& side);
    bool retryFromSessionStore(Side& side);
    bool apply(Side& side, std::shared_ptr<const HttpCredentials> credentials);
    std::shared_ptr<const HttpCredentials> find(const Side& side) const;
    std::function<void()> credentialsQuestion(const Side& side);
    void saveToCredentialStore(const Side& side, const HttpCredentials& credentials) const;
    bool failedOrCancelled() const;

    RequestRun& run_;
    std::shared_ptr<HttpAuthentication> server_, proxy_;
    std::optional<Written> serverWritten_, proxyWritten_;
};

}  // namespace pv
