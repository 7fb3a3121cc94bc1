// What requests share beyond one run: the session's credentials (for servers
// and for proxies, one store per target), the credential store that keeps
// them longer, the session's cookies, and the login sheet the view layer
// registers.
#include <algorithm>

#include "http/download_cache.h"
#include "http/http_request_internal.h"
#include "platform/network/credential_storage.h"

namespace pv {

namespace {

// Returns a reference into the class stores; every caller holds sessionCredentialsLock while using
// it.
std::vector<SessionCredentials>& storeOf(AuthTarget target) {
    auto& c = httpClass();
    return target == AuthTarget::Server ? c.sessionCredentialsStore : c.sessionProxyCredentialsStore;
}

std::mutex sheetMutex;
// A function-local static, guarded by sheetMutex on both registering and reading.
PVHTTPRequest::AuthenticationSheet& registeredSheet() {
    static PVHTTPRequest::AuthenticationSheet sheet;
    return sheet;
}

// Converts a stored credential for the space into HttpCredentials with the third field empty;
// nothing stored gives nullopt.
std::optional<HttpCredentials> savedIn(const ProtectionSpace& space) {
    auto saved = UrlCredentialStorage::shared().defaultCredential(space);
    if (!saved) return std::nullopt;
    return HttpCredentials{saved->user, saved->password, std::nullopt};
}

}  // namespace

// ---- the session stores ----

std::vector<SessionCredentials> sessionStoreOf(AuthTarget target) {
    std::lock_guard lock(httpClass().sessionCredentialsLock);
    // A copy is returned, so callers read it without holding the lock.
    return storeOf(target);
}

// A record replaces the one with the same credentials.
void storeSessionCredentials(AuthTarget target, const SessionCredentials& record) {
    std::lock_guard lock(httpClass().sessionCredentialsLock);
    auto& store = storeOf(target);
    // Matches by pointer, as removal does, and the new record goes to the end of the store.
    std::erase_if(store, [&](const SessionCredentials& r) { return r.credentials == record.credentials; });
    store.push_back(record);
}

// The record with these very credentials (identity, not equality).
void removeSessionCredentials(AuthTarget target, const std::shared_ptr<const HttpCredentials>& credentials) {
    std::lock_guard lock(httpClass().sessionCredentialsLock);
    auto& store = storeOf(target);
    // Only the first match is erased; storing keeps at most one record per pointer.
    auto it = std::find_if(store.begin(), store.end(), [&](const SessionCredentials& r) { return r.credentials == credentials; });
    if (it != store.end()) store.erase(it);
}

std::vector<SessionCredentials> PVHTTPRequest::sessionCredentialsStore() { return sessionStoreOf(AuthTarget::Server); }
std::vector<SessionCredentials> PVHTTPRequest::sessionProxyCredentialsStore() { return sessionStoreOf(AuthTarget::Proxy); }
void PVHTTPRequest::storeAuthenticationCredentialsInSessionStore(const SessionCredentials& record) {
    storeSessionCredentials(AuthTarget::Server, record);
}
void PVHTTPRequest::storeProxyAuthenticationCredentialsInSessionStore(const SessionCredentials& record) {
    storeSessionCredentials(AuthTarget::Proxy, record);
}
void PVHTTPRequest::removeAuthenticationCredentialsFromSessionStore(const std::shared_ptr<const HttpCredentials>& c) {
    removeSessionCredentials(AuthTarget::Server, c);
}
void PVHTTPRequest::removeProxyAuthenticationCredentialsFromSessionStore(const std::shared_ptr<const HttpCredentials>& c) {
    removeSessionCredentials(AuthTarget::Proxy, c);
}
std::optional<SessionCredentials> PVHTTPRequest::findSessionAuthenticationCredentials() const {
    return findSessionCredentials(AuthTarget::Server, options_);
}
std::optional<SessionCredentials> PVHTTPRequest::findSessionProxyAuthenticationCredentials() const {
    return findSessionCredentials(AuthTarget::Proxy, options_);
}

// ---- the credential store ----

void PVHTTPRequest::saveCredentials(const HttpCredentials& c, const std::string& host, int port,
                                    const std::string& protocol, const std::string& realm) {
    // Server credentials are saved for a space with its protocol and the proxy flag off; proxy
    // spaces use an empty protocol and the flag on.
    UrlCredentialStorage::shared().setDefaultCredential({c.username, c.password}, {host, port, protocol, realm, false});
}

void PVHTTPRequest::saveCredentialsForProxy(const HttpCredentials& c, const std::string& host, int port,
                                            const std::string& realm) {
    UrlCredentialStorage::shared().setDefaultCredential({c.username, c.password}, {host, port, "", realm, true});
}

std::optional<HttpCredentials> PVHTTPRequest::savedCredentials(const std::string& host, int port,
                                                               const std::string& protocol, const std::string& realm) {
    return savedIn({host, port, protocol, realm, false});
}

// A proxy's protection space has no protocol: the one given is not read.
std::optional<HttpCredentials> PVHTTPRequest::savedCredentialsForProxy(const std::string& host, int port,
                                                                       const std::string&, const std::string& realm) {
    return savedIn({host, port, "", realm, true});
}

void PVHTTPRequest::removeCredentials(const std::string& host, int port, const std::string& protocol,
                                      const std::string& realm) {
    UrlCredentialStorage::shared().removeCredential({host, port, protocol, realm, false});
}

void PVHTTPRequest::removeCredentialsForProxy(const std::string& host, int port, const std::string& realm) {
    UrlCredentialStorage::shared().removeCredential({host, port, "", realm, true});
}

// ---- the login sheet ----

void PVHTTPRequest::setAuthenticationSheet(AuthenticationSheet sheet) {
    std::lock_guard lock(sheetMutex);
    registeredSheet() = std::move(sheet);
}

PVHTTPRequest::AuthenticationSheet availableAuthenticationSheet() {
    std::lock_guard lock(sheetMutex);
    const auto& sheet = registeredSheet();
    // An empty sheet comes back unless one is present, has an availability check and that check
    // says yes; the copy lets the caller use it outside the lock.
    if (!sheet.present || !sheet.isAvailable || !sheet.isAvailable()) return {};
    return sheet;
}

// ---- session cookies ----

std::vector<HttpCookie> PVHTTPRequest::sessionCookies() {
    std::lock_guard lock(httpClass().sessionCookiesLock);
    return httpClass().sessionCookies;
}

void PVHTTPRequest::setSessionCookies(std::vector<HttpCookie> cookies) {
    auto& c = httpClass();
    std::lock_guard lock(c.sessionCookiesLock);
    // Cookies being replaced are deleted from the shared cookie storage; the new list is only kept
    // here, not added to it.
    for (const auto& old : c.sessionCookies) HttpCookieStorage::shared().deleteCookie(old);
    c.sessionCookies = std::move(cookies);
}

void PVHTTPRequest::addSessionCookie(const HttpCookie& cookie) {
    auto& c = httpClass();
    std::lock_guard lock(c.sessionCookiesLock);
    // A cookie with the same identity is replaced, and the new one goes to the end.
    auto it = std::find_if(c.sessionCookies.begin(), c.sessionCookies.end(),
                           [&](const HttpCookie& k) { return k.sameIdentity(cookie); });
    if (it != c.sessionCookies.end()) c.sessionCookies.erase(it);
    c.sessionCookies.push_back(cookie);
}

void PVHTTPRequest::clearSession() {
    {
        std::lock_guard lock(httpClass().sessionCredentialsLock);
        // Only the server credentials store is cleared; proxy credentials survive.
        httpClass().sessionCredentialsStore.clear();
    }
    setSessionCookies({});
    // Cookies go through setSessionCookies, so they also leave the shared cookie storage; cached
    // responses of storage policy 0 are cleared when a default cache exists.
    if (auto* cache = defaultCache()) cache->clearCachedResponsesForStoragePolicy(0);
}

}  // namespace pv
