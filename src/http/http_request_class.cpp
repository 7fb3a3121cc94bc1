// Class-level settings, stores and helpers of the request class.
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <thread>

#include "http/download_cache.h"
#include "http/http_request_internal.h"
#include "http/reachability.h"
#include "platform/core/crypto.h"
#include "platform/core/log.h"
#include "platform/network/credential_storage.h"
#include "platform/services/bundle.h"
#include "platform/services/device.h"

namespace pv {

HttpClassState& httpClass() {
    static auto* state = [] {
        auto* s = new HttpClassState;
        s->sharedQueue = OperationQueue::create();
        s->sharedQueue->setMaxConcurrentOperationCount(4);
        return s;
    }();
    return *state;
}

const Error& PVRequestTimedOutError() {
    static const auto* e = new Error(requestError(RequestTimedOutErrorType, "The request timed out"));
    return *e;
}
const Error& PVAuthenticationError() {
    static const auto* e = new Error(requestError(AuthenticationErrorType, "Authentication needed"));
    return *e;
}
const Error& PVRequestCancelledError() {
    static const auto* e = new Error(requestError(RequestCancelledErrorType, "The request was cancelled"));
    return *e;
}
const Error& PVUnableToCreateRequestError() {
    static const auto* e = new Error(requestError(UnableToCreateRequestErrorType, "Unable to create request (bad url?)"));
    return *e;
}
const Error& PVTooMuchRedirectionError() {
    static const auto* e =
        new Error(requestError(TooMuchRedirectionErrorType, "The request failed because it redirected too many times"));
    return *e;
}

OperationQueue& PVHTTPRequest::sharedQueue() { return *httpClass().sharedQueue; }

RunLoop& PVHTTPRequest::threadForRequest(PVHTTPRequest*) {
    // One network thread for every request; its loop never ends.
    static RunLoop* loop = [] {
        auto* l = new RunLoop;
        std::thread([l] {
            for (;;) l->run();
        }).detach();
        return l;
    }();
    return *loop;
}

double PVHTTPRequest::defaultTimeOutSeconds() {
    std::lock_guard lock(httpClass().settingsMutex);
    return httpClass().defaultTimeOutSeconds;
}

void PVHTTPRequest::setDefaultTimeOutSeconds(double seconds) {
    std::lock_guard lock(httpClass().settingsMutex);
    httpClass().defaultTimeOutSeconds = seconds;
}

namespace {

std::optional<std::string> infoText(const char* key) {
    const Value v = NSBundle::mainBundle().objectForInfoDictionaryKey(key);
    if (!v.isString() || v.string().empty()) return std::nullopt;
    return v.string();
}

// The identifier of the user's locale ("zh_CN") from the environment.
std::string localeIdentifier() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        std::string id(value);
        id = id.substr(0, id.find_first_of(".@"));
        if (id == "C" || id == "POSIX") break;
        return id;
    }
    return "en_US_POSIX";
}

// "Name version (iOS; model; system version; locale)" from the bundle's keys.
std::optional<std::string> computeUserAgent() {
    auto name = infoText("CFBundleName");
    if (!name) name = infoText("CFBundleDisplayName");
    if (!name) return std::nullopt;
    const auto shortVersion = infoText("CFBundleShortVersionString");
    const auto build = infoText("CFBundleVersion");
    std::string version;
    if (shortVersion && build && *shortVersion != *build) version = *shortVersion + " rv:" + *build;
    else if (build && !shortVersion) version = *build;
    else version = shortVersion.value_or("");
    const auto& device = UIDevice::currentDevice();
    return *name + " " + version + " (iOS; " + device.model() + "; " + device.systemName() + " " +
           device.systemVersion() + "; " + localeIdentifier() + ")";
}

}  // namespace

std::optional<std::string> PVHTTPRequest::defaultUserAgentString() {
    auto& c = httpClass();
    std::lock_guard lock(c.settingsMutex);
    if (!c.defaultUserAgent) c.defaultUserAgent = computeUserAgent();
    return c.defaultUserAgent;
}

void PVHTTPRequest::setDefaultUserAgentString(std::optional<std::string> agent) {
    // None: computed again from the bundle on the next use.
    auto& c = httpClass();
    std::lock_guard lock(c.settingsMutex);
    c.defaultUserAgent = std::move(agent);
}

void PVHTTPRequest::expirePersistentConnections() {
    auto& c = httpClass();
    std::lock_guard lock(c.connectionsLock);
    const auto t = now();
    for (auto it = c.persistentConnectionsPool.begin(); it != c.persistentConnectionsPool.end();) {
        auto& r = **it;
        if (!r.request && r.expires && *r.expires <= t) {
            if (r.stream) r.stream->close();
            it = c.persistentConnectionsPool.erase(it);
        } else {
            ++it;
        }
    }
}

std::size_t PVHTTPRequest::persistentConnectionCount() {
    auto& c = httpClass();
    std::lock_guard lock(c.connectionsLock);
    return c.persistentConnectionsPool.size();
}

bool PVHTTPRequest::isNetworkInUse() {
    auto& c = httpClass();
    std::lock_guard lock(c.connectionsLock);
    return c.runningRequestCount != 0;
}

void PVHTTPRequest::setShouldUpdateNetworkActivityIndicator(bool update) {
    auto& c = httpClass();
    std::lock_guard lock(c.connectionsLock);
    c.shouldUpdateNetworkActivityIndicator = update;
}

PVDownloadCache* PVHTTPRequest::defaultCache() {
    std::lock_guard lock(httpClass().settingsMutex);
    return httpClass().defaultCache;
}

void PVHTTPRequest::setDefaultCache(PVDownloadCache* cache) {
    std::lock_guard lock(httpClass().settingsMutex);
    httpClass().defaultCache = cache;
}

void PVHTTPRequest::setSystemProxyProvider(SystemProxyProvider provider) {
    std::lock_guard lock(httpClass().settingsMutex);
    httpClass().proxyProvider = std::move(provider);
}

// ---- bandwidth throttling ----

bool PVHTTPRequest::isBandwidthThrottled() { return httpClass().bandwidth.isThrottled(); }
unsigned long PVHTTPRequest::maxBandwidthPerSecond() { return httpClass().bandwidth.maxBandwidthPerSecond(); }
void PVHTTPRequest::setMaxBandwidthPerSecond(unsigned long bytes) { httpClass().bandwidth.setMaxBandwidthPerSecond(bytes); }
void PVHTTPRequest::incrementBandwidthUsedInLastSecond(unsigned long bytes) { httpClass().bandwidth.incrementUsed(bytes); }
void PVHTTPRequest::recordBandwidthUsage() { httpClass().bandwidth.record(now()); }
unsigned long PVHTTPRequest::averageBandwidthUsedPerSecond() { return httpClass().bandwidth.averagePerSecond(); }
void PVHTTPRequest::measureBandwidthUsage() { httpClass().bandwidth.measure(now()); }
unsigned long PVHTTPRequest::maxUploadReadLength() { return httpClass().bandwidth.maxUploadReadLength(now()); }

void PVHTTPRequest::setShouldThrottleBandwidthForWWAN(bool throttle) {
    if (throttle) {
        throttleBandwidthForWWANUsingLimit(14800);
        return;
    }
    unsubscribeFromNetworkReachabilityNotifications();
    httpClass().bandwidth.setWWANOnly(false, 0);
}

void PVHTTPRequest::throttleBandwidthForWWANUsingLimit(unsigned long limit) {
    httpClass().bandwidth.setWWANOnly(true, limit);
    registerForNetworkReachabilityNotifications();
    httpClass().bandwidth.setOnWWAN(isNetworkReachableViaWWAN());
}

void PVHTTPRequest::registerForNetworkReachabilityNotifications() {
    auto& c = httpClass();
    std::lock_guard lock(c.reachabilityMutex);
    if (!c.reachability) {
        c.reachability = Reachability::reachabilityForInternetConnection();
        if (c.reachability) c.reachability->startNotifier();
    }
    if (!c.reachabilityToken)
        c.reachabilityToken = NotificationCenter::defaultCenter().addObserver(
            kReachabilityChangedNotification, nullptr, [](const Notification&) { reachabilityChanged(); });
}

void PVHTTPRequest::unsubscribeFromNetworkReachabilityNotifications() {
    auto& c = httpClass();
    std::shared_ptr<Reachability> stopping;
    {
        std::lock_guard lock(c.reachabilityMutex);
        c.reachabilityToken.reset();
        stopping = std::move(c.reachability);
    }
    if (stopping) stopping->stopNotifier();
}

bool PVHTTPRequest::isNetworkReachableViaWWAN() {
    auto& c = httpClass();
    std::shared_ptr<Reachability> reachability;
    {
        std::lock_guard lock(c.reachabilityMutex);
        reachability = c.reachability;
    }
    if (!reachability) reachability = Reachability::reachabilityForInternetConnection();
    return reachability && reachability->currentReachabilityStatus() == ReachableViaWWAN;
}

void PVHTTPRequest::reachabilityChanged() { httpClass().bandwidth.setOnWWAN(isNetworkReachableViaWWAN()); }

// ---- session credentials ----

std::vector<SessionCredentials> PVHTTPRequest::sessionCredentialsStore() {
    std::lock_guard lock(httpClass().sessionCredentialsLock);
    return httpClass().sessionCredentialsStore;
}

std::vector<SessionCredentials> PVHTTPRequest::sessionProxyCredentialsStore() {
    std::lock_guard lock(httpClass().sessionCredentialsLock);
    return httpClass().sessionProxyCredentialsStore;
}

namespace {
void storeIn(std::vector<SessionCredentials>& store, const SessionCredentials& record) {
    std::lock_guard lock(httpClass().sessionCredentialsLock);
    store.erase(std::remove_if(store.begin(), store.end(),
                               [&](const SessionCredentials& r) { return r.credentials == record.credentials; }),
                store.end());
    store.push_back(record);
}
void removeFrom(std::vector<SessionCredentials>& store, const std::shared_ptr<const HttpCredentials>& credentials) {
    std::lock_guard lock(httpClass().sessionCredentialsLock);
    auto it = std::find_if(store.begin(), store.end(),
                           [&](const SessionCredentials& r) { return r.credentials == credentials; });
    if (it != store.end()) store.erase(it);
}
}  // namespace

void PVHTTPRequest::storeAuthenticationCredentialsInSessionStore(const SessionCredentials& record) {
    storeIn(httpClass().sessionCredentialsStore, record);
}
void PVHTTPRequest::storeProxyAuthenticationCredentialsInSessionStore(const SessionCredentials& record) {
    storeIn(httpClass().sessionProxyCredentialsStore, record);
}
void PVHTTPRequest::removeAuthenticationCredentialsFromSessionStore(const std::shared_ptr<const HttpCredentials>& c) {
    removeFrom(httpClass().sessionCredentialsStore, c);
}
void PVHTTPRequest::removeProxyAuthenticationCredentialsFromSessionStore(const std::shared_ptr<const HttpCredentials>& c) {
    removeFrom(httpClass().sessionProxyCredentialsStore, c);
}

std::optional<SessionCredentials> PVHTTPRequest::findSessionAuthenticationCredentials() const {
    auto& c = httpClass();
    std::lock_guard lock(c.sessionCredentialsLock);
    const Url requestURL = url();
    const auto realm = authenticationRealm();
    const auto user = username();
    const auto pass = password();
    std::optional<SessionCredentials> hostMatch;
    for (const auto& r : c.sessionCredentialsStore) {
        if (!r.url) continue;
        const bool exact = *r.url == requestURL;
        if (!exact) {
            if (hostMatch) continue;
            const bool portsMatch = r.url->port() == requestURL.port();
            if (r.url->host() != requestURL.host() || !portsMatch || r.url->scheme() != requestURL.scheme()) continue;
        }
        if (realm && r.authenticationRealm && *realm != *r.authenticationRealm) continue;
        if (user && pass && (r.credentials->username != *user || r.credentials->password != *pass)) continue;
        if (exact) return r;
        hostMatch = r;
    }
    return hostMatch;
}

std::optional<SessionCredentials> PVHTTPRequest::findSessionProxyAuthenticationCredentials() const {
    auto& c = httpClass();
    std::lock_guard lock(c.sessionCredentialsLock);
    const auto host = proxyHost();
    const int port = proxyPort();
    for (const auto& r : c.sessionProxyCredentialsStore)
        if (host && r.host == *host && r.port == port) return r;
    return std::nullopt;
}

// ---- session cookies ----

std::vector<HttpCookie> PVHTTPRequest::sessionCookies() {
    std::lock_guard lock(httpClass().sessionCookiesLock);
    return httpClass().sessionCookies;
}

void PVHTTPRequest::setSessionCookies(std::vector<HttpCookie> cookies) {
    auto& c = httpClass();
    std::lock_guard lock(c.sessionCookiesLock);
    for (const auto& old : c.sessionCookies) HttpCookieStorage::shared().deleteCookie(old);
    c.sessionCookies = std::move(cookies);
}

void PVHTTPRequest::addSessionCookie(const HttpCookie& cookie) {
    auto& c = httpClass();
    std::lock_guard lock(c.sessionCookiesLock);
    auto it = std::find_if(c.sessionCookies.begin(), c.sessionCookies.end(),
                           [&](const HttpCookie& k) { return k.sameIdentity(cookie); });
    if (it != c.sessionCookies.end()) c.sessionCookies.erase(it);
    c.sessionCookies.push_back(cookie);
}

void PVHTTPRequest::clearSession() {
    {
        std::lock_guard lock(httpClass().sessionCredentialsLock);
        httpClass().sessionCredentialsStore.clear();
    }
    setSessionCookies({});
    if (auto* cache = defaultCache()) cache->clearCachedResponsesForStoragePolicy(0);
}

// ---- small utilities ----

std::optional<std::string> PVHTTPRequest::mimeTypeForFileAtPath(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return std::nullopt;
    std::string ext = std::filesystem::path(path).extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    ext = toLower(ext);
    static const std::pair<const char*, const char*> types[] = {
        {"txt", "text/plain"},       {"html", "text/html"},        {"htm", "text/html"},
        {"css", "text/css"},         {"js", "application/javascript"}, {"json", "application/json"},
        {"xml", "application/xml"},  {"png", "image/png"},         {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},      {"gif", "image/gif"},         {"pdf", "application/pdf"},
        {"zip", "application/zip"},  {"gz", "application/x-gzip"}, {"mp3", "audio/mpeg"},
        {"wav", "audio/x-wav"},      {"caf", "audio/x-caf"},       {"mp4", "video/mp4"},
        {"plist", "application/x-plist"},
    };
    for (const auto& [e, t] : types)
        if (ext == e) return std::string(t);
    return std::string("application/octet-stream");
}

std::string PVHTTPRequest::base64forData(const Data& data) { return crypto::base64Encode(data); }

std::optional<double> PVHTTPRequest::dateFromRFC1123String(const std::string& text) {
    const bool weekday = text.find(',') != std::string::npos;
    int colons = 0;
    for (char ch : text) colons += ch == ':';
    const std::string format =
        std::string(weekday ? "%a, " : "") + "%d %b %Y %H:%M" + (colons == 2 ? ":%S" : "") + " %Z";
    std::tm tm{};
    const char* end = ::strptime(text.c_str(), format.c_str(), &tm);
    if (!end) return std::nullopt;
    return static_cast<double>(::timegm(&tm));
}

void PVHTTPRequest::parseMimeType(std::string* mimeType, StringEncoding* encoding,
                                  const std::optional<std::string>& contentType) {
    if (!contentType) return;
    auto trim = [](std::string s) {
        while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.erase(0, 1);
        while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
        return s;
    };
    const std::string& ct = *contentType;
    const auto semi = ct.find(';');
    if (semi == std::string::npos) {
        if (mimeType) *mimeType = trim(ct);
        return;
    }
    if (mimeType) *mimeType = trim(ct.substr(0, semi));
    const auto cs = ct.find("charset=", semi);
    if (cs == std::string::npos) return;
    const auto start = cs + 8;
    if (start >= ct.size()) return;
    const auto end = ct.find(';', start);
    const std::string name = ct.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (auto e = encodingForIANACharsetName(name); e && encoding) *encoding = *e;
}

}  // namespace pv
