// State shared by every request: settings, counters, locks and session
// stores. Created once and never freed, so the network thread can use it
// until the process ends.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <vector>

#include "http/authentication_flow.h"
#include "http/bandwidth_throttle.h"
#include "http/credential_questions.h"
#include "http/http_request.h"
#include "core/notification_center.h"

namespace pv {

class Reachability;

struct HttpClassState {
    // One request at a time looks in the session store, looks for credentials
    // and decides to ask, so a second one challenged by the same server waits
    // and finds what the first stored. The asking itself is done after it;
    // while the login sheet is asked for a place, the others challenged by
    // it wait for that answer (credentialQuestions).
    std::mutex delegateAuthenticationLock;
    // The session stores below, each for one read or change of its store.
    std::mutex sessionCredentialsLock;
    std::mutex sessionCookiesLock;
    std::mutex settingsMutex;
    std::mutex activityMutex;

    int runningRequestCount = 0;  // requests with a session under way
    bool shouldUpdateNetworkActivityIndicator = true;
    bool indicatorShown = false;        // as last asked of the main thread
    bool indicatorHidePending = false;  // a hide after the delay is on its way

    std::shared_ptr<OperationQueue> sharedQueue;
    double defaultTimeOutSeconds = 10.0;
    std::optional<std::string> defaultUserAgent;
    PVDownloadCache* defaultCache = nullptr;
    PVHTTPRequest::SystemProxyProvider proxyProvider;

    BandwidthThrottle bandwidth;
    std::mutex reachabilityMutex;
    std::shared_ptr<Reachability> reachability;  // while WWAN-only throttling watches the network
    NotificationCenter::Token reachabilityToken;

    CredentialQuestions credentialQuestions;

    std::vector<SessionCredentials> sessionCredentialsStore;
    std::vector<SessionCredentials> sessionProxyCredentialsStore;
    std::vector<HttpCookie> sessionCookies;
};

HttpClassState& httpClass();

// The session store of a target, and changes to it (under its lock).
std::vector<SessionCredentials> sessionStoreOf(AuthTarget target);
void storeSessionCredentials(AuthTarget target, const SessionCredentials& record);
void removeSessionCredentials(AuthTarget target, const std::shared_ptr<const HttpCredentials>& credentials);

// The login sheet, when one is registered and can be shown now.
PVHTTPRequest::AuthenticationSheet availableAuthenticationSheet();

// A session under way changes the count of running requests (and the
// network activity indicator with it).
void networkActivityStarted();
void networkActivityEnded();

// What an answer's headers, body and cache record are, read from a request's
// options and result (by the request and by its run alike).
bool isGzipEncoded(const std::optional<HttpHeaders>& headers);
std::optional<Data> responseBodyOf(const RequestOptions& o, const RequestResult& r);
PVCacheRequest cacheRequestOf(const RequestOptions& o, const RequestResult& r);

// Shared error objects.
const Error& PVRequestTimedOutError();
const Error& PVAuthenticationError();
const Error& PVRequestCancelledError();
const Error& PVUnableToCreateRequestError();
const Error& PVTooMuchRedirectionError();

// What a resumable download's partial file came with (kept beside it): the
// first answer's validator, named in a resume's "If-Range", and whether its
// bytes are gzip-compressed.
struct PartialDownloadNote {
    std::string validator;  // "" when the first answer had none
    bool compressed = false;
};
void savePartialDownloadNote(const std::string& partialFile, const HttpHeaders& firstAnswer);
PartialDownloadNote partialDownloadNote(const std::string& partialFile);
void forgetPartialDownloadNote(const std::string& partialFile);

std::string temporaryFilePath();

}  // namespace pv
