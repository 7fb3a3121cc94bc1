// Answering 401 and 407 challenges: credentials from the session store, the
// request, the URL or the credential store, else from the delegate, a block or
// the login sheet; working credentials are remembered.
#include "http/http_request_internal.h"
#include "platform/network/credential_storage.h"

namespace pv {

namespace {

// Set once at start-up by the view layer, read from the network thread.
std::mutex sheetMutex;
// Function-local static holding the registered sheet. In this file it is read and written only
// while sheetMutex is held.
PVHTTPRequest::AuthenticationSheet& registeredSheet() {
    static PVHTTPRequest::AuthenticationSheet sheet;
    return sheet;
}

// Returns a copy of the sheet taken under the lock, or an empty sheet when there is no present
// callback, no isAvailable callback, or isAvailable answers false. isAvailable is called while
// sheetMutex is held.
PVHTTPRequest::AuthenticationSheet availableSheet() {
    std::lock_guard lock(sheetMutex);
    const auto& sheet = registeredSheet();
    if (!sheet.present || !sheet.isAvailable || !sheet.isAvailable()) return {};
    return sheet;
}

// When a domain is needed but none is given, a user name with exactly one backslash is split. For
// example, "CORP\alice" gives domain "CORP" and user "alice". "a\b\c" and "alice" keep the whole
// name and get an empty domain. When no domain is needed, accountDomain stays unset and the name
// is passed through unchanged.
std::shared_ptr<const HttpCredentials> makeCredentials(std::string user, std::string pass, bool needsDomain,
                                                      std::optional<std::string> domain) {
    HttpCredentials c;
    if (needsDomain) {
        if (!domain || domain->empty()) {
            const auto slash = user.find('\\');
            if (slash != std::string::npos && user.find('\\', slash + 1) == std::string::npos) {
                domain = user.substr(0, slash);
                user = user.substr(slash + 1);
            } else {
                // Set to an empty string rather than left unset, so accountDomain is always
                // present for schemes that need a domain.
                domain = std::string();
            }
        }
        c.accountDomain = domain;
    }
    c.username = std::move(user);
    c.password = std::move(pass);
    return std::make_shared<const HttpCredentials>(std::move(c));
}

}  // namespace

// Tries sources in order, and each later source is used only if the earlier ones did not give both
// a name and a password: the URL (percent-decoded), the request from mainRequest(), this request's
// own username/password, then the credential store if keychain persistence is on. Returns nullptr
// if no source supplies both.
std::shared_ptr<const HttpCredentials> PVHTTPRequest::findCredentials() {
    std::optional<std::string> user, pass;
    // Both parts must be in the URL. A URL with only a user name falls through to the next source.
    if (url_.hasUser() && url_.hasPassword()) {
        user = percentDecode(url_.user());
        pass = percentDecode(url_.password());
    }
    if (!user || !pass) {
        if (PVHTTPRequest* main = mainRequest(); main && main->username() && main->password()) {
            user = main->username();
            pass = main->password();
        }
    }
    if (!user || !pass) {
        if (username() && password()) {
            user = username();
            pass = password();
        }
    }
    if ((!user || !pass) && useKeychainPersistence()) {
        // The lookup key must match the one built in saveCredentialsToKeychain, or stored
        // credentials are never found again. A missing realm becomes an empty string in both
        // places.
        ProtectionSpace space{url_.host(), url_.effectivePort(), url_.scheme(), authenticationRealm().value_or(""), false};
        if (auto saved = UrlCredentialStorage::shared().defaultCredential(space)) {
            user = saved->user;
            pass = saved->password;
        }
    }
    if (!user || !pass) return nullptr;
    const bool needsDomain = requestAuthentication_ && requestAuthentication_->requiresAccountDomain();
    return makeCredentials(*user, *pass, needsDomain, domain());
}

// Tries, in order: proxy credentials from the request returned by mainRequest(), this request's
// own proxy credentials, the ordinary username/password (only when the proxy scheme is NTLM), then
// the credential store. Unlike findCredentials, the store lookup here does not depend on
// useKeychainPersistence().
std::shared_ptr<const HttpCredentials> PVHTTPRequest::findProxyCredentials() {
    std::optional<std::string> user, pass;
    if (PVHTTPRequest* main = mainRequest(); main && main->proxyUsername() && main->proxyPassword()) {
        user = main->proxyUsername();
        pass = main->proxyPassword();
    }
    if (!user || !pass) {
        if (proxyUsername() && proxyPassword()) {
            user = proxyUsername();
            pass = proxyPassword();
        }
    }
    if ((!user || !pass) && proxyAuthenticationScheme() == std::string(kHttpAuthenticationSchemeNTLM) && username() &&
        password()) {
        user = username();
        pass = password();
    }
    if (!user || !pass) {
        // Built with an empty scheme and the flag set to true, matching
        // saveProxyCredentialsToKeychain so saved proxy credentials are found by the same key.
        ProtectionSpace space{proxyHost().value_or(""), proxyPort(), "", proxyAuthenticationRealm().value_or(""), true};
        if (auto saved = UrlCredentialStorage::shared().defaultCredential(space)) {
            user = saved->user;
            pass = saved->password;
        }
    }
    if (!user || !pass) return nullptr;
    const bool needsDomain = proxyAuthentication_ && proxyAuthentication_->requiresAccountDomain();
    auto d = proxyDomain();
    if ((!d || d->empty()) && domain() && user->find('\\') == std::string::npos) d = domain();
    return makeCredentials(*user, *pass, needsDomain, d);
}

// The retry count is incremented before any check, so it counts every attempt, including ones
// rejected for a missing request or authentication object. The NTLM limit in
// attemptToApplyCredentialsAndResume relies on this count.
bool PVHTTPRequest::applyCredentials(std::shared_ptr<const HttpCredentials> credentials) {
    setAuthenticationRetryCount(authenticationRetryCount() + 1);
    if (!credentials || !requestAuthentication_ || !request_) return false;
    if (!requestAuthentication_->apply(*request_, *credentials)) {
        // Credentials the authentication object refused are dropped from the session store so a
        // later challenge does not reuse them.
        removeAuthenticationCredentialsFromSessionStore(credentials);
        return false;
    }
    if (useKeychainPersistence()) saveCredentialsToKeychain(*credentials);
    if (useSessionPersistence()) {
        SessionCredentials record;
        record.credentials = credentials;
        record.authentication = requestAuthentication_;
        record.url = url_;
        record.authenticationScheme = requestAuthentication_->method();
        // The realm is recorded only for schemes without an account domain, mirroring how
        // attemptToApplyCredentialsAndResume sets the realm.
        if (!requestAuthentication_->requiresAccountDomain()) record.authenticationRealm = authenticationRealm();
        storeAuthenticationCredentialsInSessionStore(record);
    }
    setRequestCredentials(credentials);
    return true;
}

// Proxy counterpart of applyCredentials. The session record is keyed by proxy host and port
// instead of the URL, and carries no realm.
bool PVHTTPRequest::applyProxyCredentials(std::shared_ptr<const HttpCredentials> credentials) {
    setProxyAuthenticationRetryCount(proxyAuthenticationRetryCount() + 1);
    if (!credentials || !proxyAuthentication_ || !request_) return false;
    if (!proxyAuthentication_->apply(*request_, *credentials)) {
        removeProxyAuthenticationCredentialsFromSessionStore(credentials);
        return false;
    }
    if (useKeychainPersistence()) saveProxyCredentialsToKeychain(*credentials);
    if (useSessionPersistence()) {
        SessionCredentials record;
        record.credentials = credentials;
        record.authentication = proxyAuthentication_;
        record.host = proxyHost().value_or("");
        record.port = proxyPort();
        record.authenticationScheme = proxyAuthentication_->method();
        storeProxyAuthenticationCredentialsInSessionStore(record);
    }
    setProxyCredentials(credentials);
    return true;
}

void PVHTTPRequest::saveCredentialsToKeychain(const HttpCredentials& c) {
    ProtectionSpace space{url_.host(), url_.effectivePort(), url_.scheme(), authenticationRealm().value_or(""), false};
    UrlCredentialStorage::shared().setDefaultCredential(UrlCredential{c.username, c.password}, space);
}

void PVHTTPRequest::saveProxyCredentialsToKeychain(const HttpCredentials& c) {
    ProtectionSpace space{proxyHost().value_or(""), proxyPort(), "", proxyAuthenticationRealm().value_or(""), true};
    UrlCredentialStorage::shared().setDefaultCredential(UrlCredential{c.username, c.password}, space);
}

// Asks the delegate, or the queue when there is no delegate, and falls back to
// authenticationNeededBlock. Returns true only if something will be asked. The answer then arrives
// later through retryUsingSuppliedCredentials or cancelAuthentication.
bool PVHTTPRequest::willAskDelegateForCredentials() {
    PVHTTPRequestDelegate* target = delegate();
    // Holds the queue's shared_ptr so the raw target pointer stays valid during the respondsTo
    // check.
    std::shared_ptr<PVRequestQueueListener> q;
    if (!target) {
        q = queue();
        target = q.get();
    }
    const bool answers = target && target->respondsTo(DelegateMessage::authenticationNeeded);
    if (!answers && !authenticationNeededBlock()) return false;
    // The capture of self keeps the request alive until the main-thread call runs. The delegate
    // and queue are looked up again there because they may change before it runs.
    performOnMainThread(
        [self = std::static_pointer_cast<PVHTTPRequest>(shared_from_this())] {
            PVHTTPRequestDelegate* t = self->delegate();
            auto q = self->queue();
            if (!t) t = q.get();
            if (t && t->respondsTo(DelegateMessage::authenticationNeeded)) t->authenticationNeededForRequest(*self);
            else if (auto block = self->authenticationNeededBlock()) block();
        },
        false);
    return true;
}

// Proxy counterpart of willAskDelegateForCredentials, using the proxy message and
// proxyAuthenticationNeededBlock.
bool PVHTTPRequest::willAskDelegateForProxyCredentials() {
    PVHTTPRequestDelegate* target = delegate();
    std::shared_ptr<PVRequestQueueListener> q;
    if (!target) {
        q = queue();
        target = q.get();
    }
    const bool answers = target && target->respondsTo(DelegateMessage::proxyAuthenticationNeeded);
    if (!answers && !proxyAuthenticationNeededBlock()) return false;
    performOnMainThread(
        [self = std::static_pointer_cast<PVHTTPRequest>(shared_from_this())] {
            PVHTTPRequestDelegate* t = self->delegate();
            auto q = self->queue();
            if (!t) t = q.get();
            if (t && t->respondsTo(DelegateMessage::proxyAuthenticationNeeded))
                t->proxyAuthenticationNeededForRequest(*self);
            else if (auto block = self->proxyAuthenticationNeededBlock()) block();
        },
        false);
    return true;
}

// Replaces the registered sheet under the same mutex that availableSheet uses, so a reader never
// sees a partly assigned sheet.
void PVHTTPRequest::setAuthenticationSheet(AuthenticationSheet sheet) {
    std::lock_guard lock(sheetMutex);
    registeredSheet() = std::move(sheet);
}

// Server and proxy dialogs both go through the same present callback. Each is gated only by its
// own should-present check.
bool PVHTTPRequest::showAuthenticationDialog() {
    if (!shouldPresentAuthenticationDialog()) return false;
    return presentAuthenticationSheet();
}

bool PVHTTPRequest::showProxyAuthenticationDialog() {
    if (!shouldPresentProxyAuthenticationDialog()) return false;
    return presentAuthenticationSheet();
}

// Takes a copy of the sheet under the lock and then calls present outside it, passing the request
// as a shared_ptr. Returns false when no sheet is registered or the sheet reports it is
// unavailable.
bool PVHTTPRequest::presentAuthenticationSheet() {
    auto sheet = availableSheet();
    if (!sheet.present) return false;
    auto self = std::static_pointer_cast<PVHTTPRequest>(shared_from_this());
    performOnMainThread([self, present = std::move(sheet.present)] { present(self); }, RunLoop::isMainThread());
    return true;
}

// Handles a server challenge, or hands a proxy challenge to
// attemptToApplyProxyCredentialsAndResume. It builds the authentication object from the response
// header if needed. An invalid challenge caused by a bad name or password drops the refused
// credentials and retries from the session store or asks for new ones. A valid challenge
// re-applies existing credentials or searches for them.
void PVHTTPRequest::attemptToApplyCredentialsAndResume() {
    if (authenticationNeeded() == AuthenticationState::Proxy) {
        attemptToApplyProxyCredentialsAndResume();
        return;
    }
    if (error() || isCancelled()) return;
    if (!requestAuthentication_) {
        if (readStream_ && readStream_->responseHeader())
            requestAuthentication_ = HttpAuthentication::fromResponse(*readStream_->responseHeader());
        if (!requestAuthentication_) {
            cancelLoad();
            failWithError(requestError(InternalErrorWhileApplyingCredentialsType,
                                       "Failed to get authentication object from response headers"));
            return;
        }
        setAuthenticationScheme(requestAuthentication_->method());
    }
    // Cleared first so a realm from an earlier challenge does not survive. For schemes that need
    // an account domain the realm stays unset, so keychain keys for them use an empty realm.
    setAuthenticationRealm(std::nullopt);
    if (!requestAuthentication_->requiresAccountDomain()) setAuthenticationRealm(requestAuthentication_->realm());

    if (!requestAuthentication_->isValid()) {
        const auto reason = requestAuthentication_->invalidReason();
        // Reset so that the next pass, after new credentials arrive, builds a fresh authentication
        // object from the current response header.
        requestAuthentication_.reset();
        if (reason && (reason->code == kStreamErrorHTTPAuthenticationBadUserName ||
                       reason->code == kStreamErrorHTTPAuthenticationBadPassword)) {
            // The class-wide lock is held while refused credentials are removed, the session store
            // is searched, and the delegate or sheet is asked. The unique_lock releases it on
            // every return path.
            std::unique_lock lock(httpClass().delegateAuthenticationLock);
            if (auto refused = requestCredentials()) {
                removeAuthenticationCredentialsFromSessionStore(refused);
                setRequestCredentials(nullptr);
            }
            // Checked again after acquiring the lock, because the request may have failed or been
            // cancelled while waiting for it.
            if (error() || isCancelled()) return;
            if (useSessionPersistence()) {
                if (auto record = findSessionAuthenticationCredentials()) {
                    requestAuthentication_ = record->authentication;
                    if (requestAuthentication_ && applyCredentials(record->credentials)) {
                        lock.unlock();
                        startRequest();
                        return;
                    }
                }
            }
            lastActivityTime_.reset();
            // The answer comes through retryUsingSuppliedCredentials or cancelAuthentication;
            // the stream stays, its challenge is read again then.
            if (willAskDelegateForCredentials() || showAuthenticationDialog()) return;
        }
        // Reached for other invalid reasons, or when nobody can be asked for credentials.
        cancelLoad();
        failWithError(PVAuthenticationError());
        return;
    }

    // The current response is abandoned. startRequest opens a new one carrying the applied
    // credentials.
    cancelLoad();
    if (requestCredentials()) {
        const bool ntlm = requestAuthentication_->method() == std::string(kHttpAuthenticationSchemeNTLM);
        // Worked count for NTLM, where each applyCredentials call adds one: the first challenge
        // goes 0→1, the second 1→2, and the third finds 2 and fails with an authentication error.
        // A count above 2 skips applying and reports the apply error instead.
        if (ntlm && authenticationRetryCount() == 2) {
            failWithError(PVAuthenticationError());
            return;
        }
        if (!(ntlm && authenticationRetryCount() >= 2) && applyCredentials(requestCredentials())) {
            startRequest();
            return;
        }
        failWithError(requestError(InternalErrorWhileApplyingCredentialsType, "Failed to apply credentials to request"));
        return;
    }
    // No credentials are set yet. The sources are tried in order: session store, then
    // findCredentials, then the delegate or sheet.
    if (requestAuthentication_->requiresUserNameAndPassword()) {
        std::unique_lock lock(httpClass().delegateAuthenticationLock);
        if (error() || isCancelled()) return;
        if (useSessionPersistence()) {
            if (auto record = findSessionAuthenticationCredentials()) {
                if (applyCredentials(record->credentials)) {
                    lock.unlock();
                    startRequest();
                    return;
                }
            }
        }
        if (auto credentials = findCredentials()) {
            if (applyCredentials(credentials)) {
                lock.unlock();
                startRequest();
                return;
            }
            // Found credentials that the authentication object refuses end the request. The
            // delegate is not asked in that case.
            lock.unlock();
            failWithError(requestError(InternalErrorWhileApplyingCredentialsType, "Failed to apply credentials to request"));
            return;
        }
        lastActivityTime_.reset();
        if (willAskDelegateForCredentials() || showAuthenticationDialog()) return;
        lock.unlock();
        failWithError(PVAuthenticationError());
        return;
    }
    // A scheme without user name and password: nothing to answer with.
    failWithError(PVAuthenticationError());
}

// Proxy counterpart of attemptToApplyCredentialsAndResume. It uses the proxy retry count, proxy
// session records and the proxy dialog. It looks for credentials without checking
// requiresUserNameAndPassword.
void PVHTTPRequest::attemptToApplyProxyCredentialsAndResume() {
    if (error() || isCancelled()) return;
    if (!proxyAuthentication_) {
        if (readStream_ && readStream_->responseHeader())
            proxyAuthentication_ = HttpAuthentication::fromResponse(*readStream_->responseHeader());
        if (!proxyAuthentication_) {
            cancelLoad();
            failWithError(requestError(InternalErrorWhileApplyingCredentialsType,
                                       "Failed to get authentication object from response headers"));
            return;
        }
        setProxyAuthenticationScheme(proxyAuthentication_->method());
    }
    setProxyAuthenticationRealm(std::nullopt);
    if (!proxyAuthentication_->requiresAccountDomain()) setProxyAuthenticationRealm(proxyAuthentication_->realm());

    // Same handling as the server path: only a bad user name or password leads to a retry. Any
    // other invalid reason fails the request.
    if (!proxyAuthentication_->isValid()) {
        const auto reason = proxyAuthentication_->invalidReason();
        proxyAuthentication_.reset();
        if (reason && (reason->code == kStreamErrorHTTPAuthenticationBadUserName ||
                       reason->code == kStreamErrorHTTPAuthenticationBadPassword)) {
            std::unique_lock lock(httpClass().delegateAuthenticationLock);
            if (auto refused = proxyCredentials()) {
                removeProxyAuthenticationCredentialsFromSessionStore(refused);
                setProxyCredentials(nullptr);
            }
            if (error() || isCancelled()) return;
            if (useSessionPersistence()) {
                if (auto record = findSessionProxyAuthenticationCredentials()) {
                    proxyAuthentication_ = record->authentication;
                    if (proxyAuthentication_ && applyProxyCredentials(record->credentials)) {
                        lock.unlock();
                        startRequest();
                        return;
                    }
                }
            }
            lastActivityTime_.reset();
            if (willAskDelegateForProxyCredentials() || showProxyAuthenticationDialog()) return;
        }
        cancelLoad();
        failWithError(PVAuthenticationError());
        return;
    }

    cancelLoad();
    if (proxyCredentials()) {
        // Same NTLM limit as the server path, counted by applyProxyCredentials.
        const bool ntlm = proxyAuthentication_->method() == std::string(kHttpAuthenticationSchemeNTLM);
        if (ntlm && proxyAuthenticationRetryCount() == 2) {
            failWithError(PVAuthenticationError());
            return;
        }
        if (!(ntlm && proxyAuthenticationRetryCount() >= 2) && applyProxyCredentials(proxyCredentials())) {
            startRequest();
            return;
        }
        failWithError(requestError(InternalErrorWhileApplyingCredentialsType, "Failed to apply proxy credentials to request"));
        return;
    }
    // Unlike the server path, credentials are searched for whatever the scheme, under the same
    // class-wide lock.
    std::unique_lock lock(httpClass().delegateAuthenticationLock);
    if (error() || isCancelled()) return;
    if (useSessionPersistence()) {
        if (auto record = findSessionProxyAuthenticationCredentials()) {
            if (applyProxyCredentials(record->credentials)) {
                lock.unlock();
                startRequest();
                return;
            }
        }
    }
    if (auto credentials = findProxyCredentials()) {
        if (applyProxyCredentials(credentials)) {
            lock.unlock();
            startRequest();
            return;
        }
        lock.unlock();
        failWithError(requestError(InternalErrorWhileApplyingCredentialsType, "Failed to apply proxy credentials to request"));
        return;
    }
    lastActivityTime_.reset();
    if (willAskDelegateForProxyCredentials() || showProxyAuthenticationDialog()) return;
    lock.unlock();
    failWithError(PVAuthenticationError());
}

// Runs on the request's run loop with cancelledLock_ held for the whole attempt, so a cancel
// cannot interleave with applying. Without a live request_, it starts over through main().
// Otherwise it re-reads the challenge.
void PVHTTPRequest::retryUsingSuppliedCredentials() {
    auto self = std::static_pointer_cast<PVHTTPRequest>(shared_from_this());
    runLoop().post([self] {
        std::lock_guard lock(self->cancelledLock_);
        if (self->cancelled_ || self->error()) return;
        if (!self->request_) {
            self->main();
            return;
        }
        self->attemptToApplyCredentialsAndResume();
    });
}

// Posted to the same run loop as retryUsingSuppliedCredentials and run under cancelledLock_, so
// the two calls are handled one after the other in posting order.
void PVHTTPRequest::cancelAuthentication() {
    auto self = std::static_pointer_cast<PVHTTPRequest>(shared_from_this());
    runLoop().post([self] {
        std::lock_guard lock(self->cancelledLock_);
        self->failAuthentication();
    });
}

void PVHTTPRequest::failAuthentication() { failWithError(PVAuthenticationError()); }

}  // namespace pv
