#include "http/authentication_flow.h"

#include "http/http_request_internal.h"
#include "http/request_events.h"
#include "http/request_run.h"
#include "core/crypto.h"
#include "core/percent_coding.h"
#include "platform/network/credential_storage.h"

namespace pv {

// What differs between the two targets: where their state lives in the run,
// which request fields hold their credentials, and how they are reported.
struct AuthenticationFlow::Side {
    AuthTarget target;
    std::shared_ptr<HttpAuthentication>& authentication;
    std::optional<std::string>& scheme;
    std::optional<std::string>& realm;
    std::shared_ptr<const HttpCredentials>& applied;
    int& retryCount;
    bool presentsDialog;
    bool listenerAnswers;
    const char* applyFailure;
};

AuthenticationFlow::Side AuthenticationFlow::side(AuthTarget target) {
    RequestOptions& o = run_.options_;
    RequestResult& r = run_.result_;
    if (target == AuthTarget::Server)
        return {target,          server_,
                o.authenticationScheme, o.authenticationRealm,
                r.requestCredentials,   r.authenticationRetryCount,
                o.shouldPresentAuthenticationDialog, run_.listeners_.credentials,
                "Failed to apply credentials to request"};
    return {target,          proxy_,
            o.proxyAuthenticationScheme, o.proxyAuthenticationRealm,
            r.proxyCredentials,          r.proxyAuthenticationRetryCount,
            o.shouldPresentProxyAuthenticationDialog, run_.listeners_.proxyCredentials,
            "Failed to apply proxy credentials to request"};
}

namespace {

// Where the credential store keeps a target's credentials.
ProtectionSpace protectionSpace(AuthTarget target, const RequestOptions& o, const std::optional<std::string>& realm) {
    if (target == AuthTarget::Server)
        return {o.url.host(), o.url.effectivePort(), o.url.scheme(), realm.value_or(""), false};
    return {o.proxyHost.value_or(""), o.proxyPort, "", realm.value_or(""), true};
}

// For a scheme that needs an account domain: the domain given, else one
// written into the user name ("domain\user"), else the fallback, else none.
std::shared_ptr<const HttpCredentials> makeCredentials(std::string user, std::string password, bool needsDomain,
                                                       const std::optional<std::string>& domain,
                                                       const std::optional<std::string>& fallbackDomain) {
    HttpCredentials c;
    if (needsDomain) {
        if (domain && !domain->empty()) {
            c.accountDomain = domain;
        } else if (const auto slash = user.find('\\');
                   slash != std::string::npos && user.find('\\', slash + 1) == std::string::npos) {
            c.accountDomain = user.substr(0, slash);
            user = user.substr(slash + 1);
        } else {
            c.accountDomain = fallbackDomain.value_or("");
        }
    }
    c.username = std::move(user);
    c.password = std::move(password);
    return std::make_shared<const HttpCredentials>(std::move(c));
}

using Pair = std::pair<std::optional<std::string>, std::optional<std::string>>;

// Whether the session keeps, and offers, credentials of the target. A
// proxy's are the device's way out, not one request's: once the user gave
// them, every request through that proxy uses them for the rest of the run,
// whatever it keeps of its server's.
bool keptInSession(AuthTarget target, const RequestOptions& o) {
    return target == AuthTarget::Proxy || o.useSessionPersistence;
}

}  // namespace

void addBasicAuthorization(RequestOptions& options, const std::string& user, const std::string& password) {
    options.requestHeaders.set("Authorization", "Basic " + crypto::base64Encode(user + ":" + password));
    options.authenticationScheme = kHttpAuthenticationSchemeBasic;
}

namespace {

// Whether the path lies at or below the folder of the URL credentials were
// accepted for ("/basic/index.html" covers "/basic/" and what is under it).
bool withinProtectionSpace(const Url& acceptedFor, const Url& request) {
    const std::string& accepted = acceptedFor.path();
    const std::string folder = accepted.substr(0, accepted.rfind('/') + 1);
    const std::string path = request.path().empty() ? "/" : request.path();
    return folder.empty() || path.rfind(folder, 0) == 0;
}

}  // namespace

std::optional<SessionCredentials> findSessionCredentials(AuthTarget target, const RequestOptions& o,
                                                         CredentialUse use) {
    if (target == AuthTarget::Proxy) {
        if (!o.throughHttpProxy()) return std::nullopt;
        for (const auto& r : sessionStoreOf(target))
            if (r.host == *o.proxyHost && r.port == o.proxyPort) return r;
        return std::nullopt;
    }
    const auto store = sessionStoreOf(target);
    // An exact URL wins; otherwise the first record for the same host, port and scheme.
    std::optional<SessionCredentials> hostMatch;
    for (const auto& r : store) {
        if (!r.url) continue;
        const bool exact = *r.url == o.url;
        if (!exact && (hostMatch || r.url->host() != o.url.host() || r.url->port() != o.url.port() ||
                       r.url->scheme() != o.url.scheme()))
            continue;
        // Unasked, credentials go only where they were asked for before.
        if (!exact && use == CredentialUse::BeforeChallenge && !withinProtectionSpace(*r.url, o.url)) continue;
        if (o.authenticationRealm && r.authenticationRealm && *o.authenticationRealm != *r.authenticationRealm) continue;
        if (o.username && o.password && (r.credentials->username != *o.username || r.credentials->password != *o.password))
            continue;
        if (exact) return r;
        hostMatch = r;
    }
    return hostMatch;
}

bool AuthenticationFlow::failedOrCancelled() const { return run_.result_.error || run_.cancelled_; }

void AuthenticationFlow::attemptToApplyCredentialsAndResume() {
    Side s = side(run_.result_.authenticationNeeded == AuthenticationState::Proxy ? AuthTarget::Proxy : AuthTarget::Server);
    attempt(s);
}

void AuthenticationFlow::attempt(Side& s) {
    if (failedOrCancelled()) return;
    if (!s.authentication) {
        std::string unanswerable;
        if (run_.lastResponse_) s.authentication = HttpAuthentication::fromResponse(*run_.lastResponse_, &unanswerable);
        if (!s.authentication) {
            // Nothing sent: an answer we would get wrong is no answer.
            Error error = requestError(InternalErrorWhileApplyingCredentialsType,
                                       "Failed to get authentication object from response headers");
            if (!unanswerable.empty()) error.userInfo.set(kFailureReasonKey, unanswerable);
            run_.cancelLoad();
            run_.failWithError(error);
            return;
        }
        s.scheme = s.authentication->method();
    }
    s.realm.reset();
    if (!s.authentication->requiresAccountDomain()) s.realm = s.authentication->realm();

    if (!s.authentication->isValid()) {
        const auto reason = s.authentication->invalidReason();
        s.authentication.reset();
        if (reason && (reason->code == kStreamErrorHTTPAuthenticationBadUserName ||
                       reason->code == kStreamErrorHTTPAuthenticationBadPassword)) {
            std::unique_lock lock(httpClass().delegateAuthenticationLock);
            // The refused credentials are forgotten; others may have worked meanwhile.
            if (s.applied) {
                removeSessionCredentials(s.target, s.applied);
                s.applied.reset();
            }
            if (failedOrCancelled()) return;
            if (keptInSession(s.target, run_.options_)) {
                if (auto record = findSessionCredentials(s.target, run_.options_)) {
                    s.authentication = record->authentication;
                    if (s.authentication && apply(s, record->credentials)) {
                        lock.unlock();
                        run_.startRequest();
                        return;
                    }
                }
            }
            // The answer comes through retryUsingSuppliedCredentials or
            // cancelAuthentication; no time-out while it is awaited.
            run_.lastActivityTime_.reset();
            if (auto ask = credentialsQuestion(s)) {
                lock.unlock();
                ask();
                return;
            }
        }
        run_.cancelLoad();
        run_.failWithError(PVAuthenticationError());
        return;
    }

    run_.cancelLoad();
    if (s.applied) {
        // Applied before and challenged again: once more, except that an NTLM
        // handshake that failed twice is a refusal.
        const bool ntlm = s.authentication->method() == std::string(kHttpAuthenticationSchemeNTLM);
        if (ntlm && s.retryCount == 2) {
            run_.failWithError(PVAuthenticationError());
            return;
        }
        if (!(ntlm && s.retryCount >= 2) && apply(s, s.applied)) {
            run_.startRequest();
            return;
        }
        run_.failWithError(requestError(InternalErrorWhileApplyingCredentialsType, s.applyFailure));
        return;
    }
    if (!s.authentication->requiresUserNameAndPassword()) {
        // Nothing to answer with: the request ends with one report.
        run_.failWithError(PVAuthenticationError());
        return;
    }
    std::unique_lock lock(httpClass().delegateAuthenticationLock);
    if (failedOrCancelled()) return;
    if (keptInSession(s.target, run_.options_)) {
        if (auto record = findSessionCredentials(s.target, run_.options_); record && apply(s, record->credentials)) {
            lock.unlock();
            run_.startRequest();
            return;
        }
    }
    if (auto credentials = find(s)) {
        const bool applied = apply(s, credentials);
        lock.unlock();
        if (applied) run_.startRequest();
        else run_.failWithError(requestError(InternalErrorWhileApplyingCredentialsType, s.applyFailure));
        return;
    }
    run_.lastActivityTime_.reset();
    auto ask = credentialsQuestion(s);
    lock.unlock();
    if (ask) {
        ask();
        return;
    }
    run_.failWithError(PVAuthenticationError());
}

bool AuthenticationFlow::apply(Side& s, std::shared_ptr<const HttpCredentials> credentials) {
    ++s.retryCount;
    if (!credentials || !s.authentication) return false;
    if (!write(s.target, s.authentication, credentials)) {
        removeSessionCredentials(s.target, credentials);
        return false;
    }
    if (run_.options_.useKeychainPersistence) saveToCredentialStore(s, *credentials);
    if (keptInSession(s.target, run_.options_)) {
        SessionCredentials record;
        record.credentials = credentials;
        record.authentication = s.authentication;
        record.authenticationScheme = s.authentication->method();
        if (s.target == AuthTarget::Server) {
            record.url = run_.options_.url;
            if (!s.authentication->requiresAccountDomain()) record.authenticationRealm = s.realm;
        } else {
            record.host = run_.options_.proxyHost.value_or("");
            record.port = run_.options_.proxyPort;
        }
        storeSessionCredentials(s.target, record);
    }
    s.applied = std::move(credentials);
    return true;
}

std::shared_ptr<const HttpCredentials> AuthenticationFlow::find(const Side& s) const {
    const RequestOptions& o = run_.options_;
    const RequestOptions* main = run_.mainOptions_ ? &*run_.mainOptions_ : nullptr;
    // The places credentials may come from, in the order they are tried.
    std::vector<Pair> sources;
    if (s.target == AuthTarget::Server) {
        if (o.url.hasUser() && o.url.hasPassword()) sources.push_back({percentDecode(o.url.user(), false), percentDecode(o.url.password(), false)});
        if (main) sources.push_back({main->username, main->password});
        sources.push_back({o.username, o.password});
    } else {
        if (main) sources.push_back({main->proxyUsername, main->proxyPassword});
        sources.push_back({o.proxyUsername, o.proxyPassword});
        // An NTLM proxy takes the user's own account when it has no other.
        if (s.scheme == std::string(kHttpAuthenticationSchemeNTLM)) sources.push_back({o.username, o.password});
    }
    Pair found;
    for (const auto& pair : sources) {
        if (pair.first && pair.second) {
            found = pair;
            break;
        }
    }
    // The credential store: for a server only when the request keeps credentials there.
    if ((!found.first || !found.second) && (s.target == AuthTarget::Proxy || o.useKeychainPersistence)) {
        if (auto saved = UrlCredentialStorage::shared().defaultCredential(protectionSpace(s.target, o, s.realm)))
            found = {saved->user, saved->password};
    }
    if (!found.first || !found.second) return nullptr;
    const bool needsDomain = s.authentication && s.authentication->requiresAccountDomain();
    if (s.target == AuthTarget::Server) return makeCredentials(*found.first, *found.second, needsDomain, o.domain, std::nullopt);
    return makeCredentials(*found.first, *found.second, needsDomain, o.proxyDomain, o.domain);
}

// The message a target reads: the request for a server; for an HTTP proxy
// the request it forwards, or the CONNECT it tunnels. None for a proxy of
// another kind: its login goes nowhere else.
HttpMessage* AuthenticationFlow::messageFor(AuthTarget target) const {
    if (target == AuthTarget::Proxy) return run_.proxyMessage();
    return run_.message_ ? &*run_.message_ : nullptr;
}

bool AuthenticationFlow::write(AuthTarget target, const std::shared_ptr<HttpAuthentication>& authentication,
                               const std::shared_ptr<const HttpCredentials>& credentials) {
    HttpMessage* message = messageFor(target);
    if (!message || !authentication->apply(*message, *credentials)) return false;
    written(target) = Written{authentication, credentials, false};
    return true;
}

void AuthenticationFlow::beforeSending() {
    for (AuthTarget target : {AuthTarget::Server, AuthTarget::Proxy}) {
        auto& w = written(target);
        if (!w) continue;
        if (w->sent && w->authentication->answersEachSending()) {
            if (HttpMessage* message = messageFor(target)) w->authentication->apply(*message, *w->credentials);
        }
        w->sent = true;
    }
}

void AuthenticationFlow::saveToCredentialStore(const Side& s, const HttpCredentials& c) const {
    UrlCredentialStorage::shared().setDefaultCredential(UrlCredential{c.username, c.password},
                                                        protectionSpace(s.target, run_.options_, s.realm));
}

// Who is asked for credentials (the listener, else the login sheet), as a
// call made once the lock is let go: what they do may start requests of their
// own. Empty when there is no one to ask. While the sheet is asked for the
// same place by another request, this one waits for that answer instead
// (the call then does nothing) and looks again once it is settled.
std::function<void()> AuthenticationFlow::credentialsQuestion(const Side& s) {
    const bool proxy = s.target == AuthTarget::Proxy;
    if (s.listenerAnswers)
        return [this, proxy] { run_.tell([proxy](PVHTTPRequest& request) { RequestEvents::askForCredentials(request, proxy); }); };
    if (!s.presentsDialog) return {};
    auto sheet = availableAuthenticationSheet();
    if (!sheet.present) return {};
    const RequestOptions& o = run_.options_;
    const CredentialPlace place = proxy ? CredentialPlace{s.target, o.proxyHost.value_or(""), o.proxyPort, "", s.realm}
                                        : CredentialPlace{s.target, o.url.host(), o.url.effectivePort(),
                                                          toLower(o.url.scheme()), s.realm};
    std::weak_ptr<RequestRun> weak = run_.weak_from_this();
    RunLoop* loop = &run_.loop_;
    const bool asks = httpClass().credentialQuestions.ask(place, &run_, [weak, loop] {
        loop->post([weak] {
            auto run = weak.lock();
            if (run && !run->finished_) run->authentication_.attemptToApplyCredentialsAndResume();
        });
    });
    if (!asks) return [] {};
    return [this, present = std::move(sheet.present)] {
        run_.tell([present](PVHTTPRequest& request) {
            present(std::static_pointer_cast<PVHTTPRequest>(request.shared_from_this()));
        });
    };
}

void AuthenticationFlow::applyBeforeChallenge() {
    RequestOptions& o = run_.options_;
    if (!o.shouldPresentCredentialsBeforeChallenge || !run_.message_) return;
    // The request's own credentials go unasked only to the server they were
    // given for, not on to one it was redirected to.
    const bool givenForThisServer = run_.result_.originalURL.value_or(o.url).isSameOrigin(o.url);
    if (!o.requestHeaders.contains("Authorization")) {
        if (o.username && o.password && o.authenticationScheme == std::string(kHttpAuthenticationSchemeBasic) &&
            givenForThisServer) {
            addBasicAuthorization(o, *o.username, *o.password);
        } else if (keptInSession(AuthTarget::Server, o)) {
            if (auto record = findSessionCredentials(AuthTarget::Server, o, CredentialUse::BeforeChallenge)) {
                if (!record->authentication) {
                    addBasicAuthorization(o, record->credentials->username, record->credentials->password);
                } else if (write(AuthTarget::Server, record->authentication, record->credentials)) {
                    o.authenticationScheme = record->authenticationScheme;
                } else {
                    removeSessionCredentials(AuthTarget::Server, record->credentials);
                }
            }
        }
    }
}

void AuthenticationFlow::applyProxyBeforeChallenge() {
    const RequestOptions& o = run_.options_;
    if (!o.shouldPresentCredentialsBeforeChallenge || proxy_) return;
    if (!keptInSession(AuthTarget::Proxy, o)) return;
    HttpMessage* message = messageFor(AuthTarget::Proxy);
    if (!message || message->headers().contains("Proxy-Authorization")) return;
    if (auto record = findSessionCredentials(AuthTarget::Proxy, o)) {
        if (!record->authentication || !write(AuthTarget::Proxy, record->authentication, record->credentials))
            removeSessionCredentials(AuthTarget::Proxy, record->credentials);
    }
}

void AuthenticationFlow::responseReceived(const HttpMessage& response, bool fromServer, bool fromProxy) {
    if (server_ && fromServer) server_->responseReceived(response);
    if (proxy_ && fromProxy) proxy_->responseReceived(response);
}

bool AuthenticationFlow::bindsConnection() const {
    return (server_ && server_->bindsConnection()) || (proxy_ && proxy_->bindsConnection());
}

void AuthenticationFlow::forget() {
    server_.reset();
    proxy_.reset();
    serverWritten_.reset();
    proxyWritten_.reset();
}

void AuthenticationFlow::failAuthentication() { run_.failWithError(PVAuthenticationError()); }

}  // namespace pv
