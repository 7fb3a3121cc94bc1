// State shared by every request: the connection pool, counters, locks and
// session stores. Created once and never freed, so the network thread can
// use it until the process ends.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <vector>

#include "http/bandwidth_throttle.h"
#include "http/http_request.h"
#include "platform/core/notification_center.h"

namespace pv {

class Reachability;

struct PVConnectionRecord {
    long id = 0;
    std::string host;
    int port = 0;  // the URL's explicit port, 0 when none
    std::string scheme;
    std::optional<std::uint64_t> request;  // absent while free
    std::shared_ptr<HttpReadStream> stream;
    std::optional<std::chrono::steady_clock::time_point> expires;
};

struct HttpClassState {
    std::recursive_mutex connectionsLock;
    std::recursive_mutex progressLock;
    std::recursive_mutex delegateAuthenticationLock;
    std::recursive_mutex sessionCredentialsLock;
    std::recursive_mutex sessionCookiesLock;
    std::mutex settingsMutex;

    std::vector<std::shared_ptr<PVConnectionRecord>> persistentConnectionsPool;
    long nextConnectionNumberToCreate = 0;
    std::uint64_t nextRequestID = 0;
    int runningRequestCount = 0;
    bool shouldUpdateNetworkActivityIndicator = true;

    std::shared_ptr<OperationQueue> sharedQueue;
    double defaultTimeOutSeconds = 10.0;
    std::optional<std::string> defaultUserAgent;
    PVDownloadCache* defaultCache = nullptr;
    PVHTTPRequest::SystemProxyProvider proxyProvider;

    BandwidthThrottle bandwidth;
    std::mutex reachabilityMutex;
    std::shared_ptr<Reachability> reachability;  // while WWAN-only throttling watches the network
    NotificationCenter::Token reachabilityToken;

    std::vector<SessionCredentials> sessionCredentialsStore;
    std::vector<SessionCredentials> sessionProxyCredentialsStore;
    std::vector<HttpCookie> sessionCookies;
};

HttpClassState& httpClass();

// What a resumable download's partial file came with (kept beside it).
struct PartialDownloadNote {
    std::string validator;  // "" when the first answer had none
    bool compressed = false;
};
PartialDownloadNote partialDownloadNote(const std::string& partialFile);
void forgetPartialDownloadNote(const std::string& partialFile);

// Shared error objects.
const Error& PVRequestTimedOutError();
const Error& PVAuthenticationError();
const Error& PVRequestCancelledError();
const Error& PVUnableToCreateRequestError();
const Error& PVTooMuchRedirectionError();

inline std::chrono::steady_clock::time_point now() { return std::chrono::steady_clock::now(); }

}  // namespace pv
