// One asynchronous HTTP request: configured on the caller's thread, run on
// the client's single network thread, reported to its delegate, blocks and
// queue on the main thread with exactly one of finish or failure.
//
// The request is a front over two plain values: the options the caller sets
// and the result the run produces. The request belongs to the thread that
// configures it (and hears its events: the main thread); starting it hands a
// copy of its options to the run, which owns that copy on the network thread
// and hands its result back with each event it reports. Only cancelling and
// the operation's flags may be used from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "http/data_compressor.h"
#include "http/http_errors.h"
#include "http/operation_queue.h"
#include "http/request_listeners.h"
#include "http/request_options.h"
#include "http/request_result.h"
#include "http/string_encoding.h"
#include "core/run_loop.h"
#include "platform/network/http_authentication.h"
#include "platform/network/http_cookie.h"
#include "platform/network/http_message.h"
#include "platform/network/url.h"

namespace pv {

class PVDownloadCache;
class RequestRun;
struct PVCacheRequest;

inline constexpr int RedirectionLimit = 5;

// A session credentials record (see the class-level stores).
struct SessionCredentials {
    std::shared_ptr<const HttpCredentials> credentials;  // identity matters
    std::shared_ptr<HttpAuthentication> authentication;
    std::string authenticationScheme;
    std::optional<std::string> authenticationRealm;
    std::optional<Url> url;  // servers
    std::string host;        // proxies
    int port = 0;
};

// Accessors of a plain field of the options or of the result.
#define PV_REQUEST_FIELD(Store, Type, name, Setter)         \
public:                                                     \
    Type name() const { return Store.name; }                \
    void Setter(Type value) { Store.name = std::move(value); }

#define PV_OPTION(Type, name, Setter) PV_REQUEST_FIELD(options_, Type, name, Setter)
#define PV_RESULT(Type, name, Setter) PV_REQUEST_FIELD(result_, Type, name, Setter)

class PVHTTPRequest : public Operation {
public:
    static std::shared_ptr<PVHTTPRequest> requestWithURL(const Url& url);
    static std::shared_ptr<PVHTTPRequest> requestWithURL(const Url& url, PVDownloadCache* cache, int cachePolicy = 0);
    ~PVHTTPRequest() override;

    // A new, not yet started request for the same URL with the caller's settings.
    virtual std::shared_ptr<PVHTTPRequest> copy() const;

    // ---- configuration ----
    void addRequestHeader(const std::string& name, const std::string& value);
    void appendPostData(const Data& data);
    void appendPostData(std::string_view bytes);
    void appendPostDataFromFile(const std::string& path);
    void setupPostBody();

    std::string requestMethod() const { return options_.requestMethod; }
    void setRequestMethod(const std::string& method);
    Url url() const { return options_.url; }
    void setURL(const Url& url);

    // ---- listeners (not kept alive by the request, except the queue) ----
    PVHTTPRequestDelegate* delegate() const { return listeners_.delegate; }
    void setDelegate(PVHTTPRequestDelegate* delegate);
    std::shared_ptr<PVRequestQueueListener> queue() const { return listeners_.queue; }
    void setQueue(std::shared_ptr<PVRequestQueueListener> queue);
    PVProgressDelegate* uploadProgressDelegate() const { return listeners_.uploadProgressDelegate; }
    void setUploadProgressDelegate(PVProgressDelegate* d);
    PVProgressDelegate* downloadProgressDelegate() const { return listeners_.downloadProgressDelegate; }
    void setDownloadProgressDelegate(PVProgressDelegate* d);

    // ---- starting and stopping ----
    void startAsynchronous();
    void startSynchronous();
    void start() override;
    // Any thread.
    void cancel() override;
    void clearDelegatesAndCancel();
    bool isFinished() const override { return finished_; }
    bool inProgress() const { return inProgress_; }
    void setInProgress(bool inProgress) { inProgress_ = inProgress; }
    bool isExecuting() const override { return inProgress_; }
    bool isCancelled() const override { return cancelled_; }
    bool isConcurrent() const override { return true; }

    // ---- the response ----
    std::optional<Data> responseData() const;
    std::optional<std::string> responseString() const;
    bool isResponseCompressed() const;

    // ---- authentication answers (any thread) ----
    void retryUsingSuppliedCredentials();
    void cancelAuthentication();
    void addBasicAuthenticationHeaderWithUsername(const std::string& user, const std::string& password);

    // ---- redirects the delegate was told of ----
    void redirectToURL(const Url& url);

    // A HEAD request for this request (used by the network queue).
    std::shared_ptr<PVHTTPRequest> HEADRequest();
    // Builds the body now (the network queue needs its length before the run).
    virtual void buildPostBody();
    // Holds the request's connection back while this second's allowance is
    // used up (the body stream calls it, on the thread the request runs on).
    void performThrottling();

    // What the download cache reads of the request.
    PVCacheRequest cacheRequest() const;

    // ---- class-level settings and stores ----
    static OperationQueue& sharedQueue();
    static RunLoop& threadForRequest(PVHTTPRequest* request = nullptr);
    static double defaultTimeOutSeconds();
    static void setDefaultTimeOutSeconds(double seconds);
    // Computed from the bundle on first use; setting none computes it again.
    static std::optional<std::string> defaultUserAgentString();
    static void setDefaultUserAgentString(std::optional<std::string> agent);
    static bool isMultitaskingSupported();
    static void expirePersistentConnections();
    static std::size_t persistentConnectionCount();
    static bool isNetworkInUse();
    static void setShouldUpdateNetworkActivityIndicator(bool update);
    static void showNetworkActivityIndicator();
    static void hideNetworkActivityIndicator();
    static void hideNetworkActivityIndicatorAfterDelay();
    static void hideNetworkActivityIndicatorIfNeeeded();
    static PVDownloadCache* defaultCache();
    static void setDefaultCache(PVDownloadCache* cache);
    // Removes the file when it exists; an error of code 8 when it cannot.
    static bool removeFileAtPath(const std::string& path, std::optional<Error>* error = nullptr);

    // ---- bandwidth throttling ----
    static bool isBandwidthThrottled();
    static unsigned long maxBandwidthPerSecond();
    static void setMaxBandwidthPerSecond(unsigned long bytes);
    static void incrementBandwidthUsedInLastSecond(unsigned long bytes);
    static void recordBandwidthUsage();
    static unsigned long averageBandwidthUsedPerSecond();
    static void measureBandwidthUsage();
    static unsigned long maxUploadReadLength();
    static void setShouldThrottleBandwidthForWWAN(bool throttle);
    static void throttleBandwidthForWWANUsingLimit(unsigned long limit);
    static void registerForNetworkReachabilityNotifications();
    static void unsubscribeFromNetworkReachabilityNotifications();
    static bool isNetworkReachableViaWWAN();
    static void reachabilityChanged();

    // ---- credentials ----
    static std::vector<SessionCredentials> sessionCredentialsStore();
    static std::vector<SessionCredentials> sessionProxyCredentialsStore();
    static void storeAuthenticationCredentialsInSessionStore(const SessionCredentials& record);
    static void storeProxyAuthenticationCredentialsInSessionStore(const SessionCredentials& record);
    static void removeAuthenticationCredentialsFromSessionStore(const std::shared_ptr<const HttpCredentials>& c);
    static void removeProxyAuthenticationCredentialsFromSessionStore(const std::shared_ptr<const HttpCredentials>& c);
    std::optional<SessionCredentials> findSessionAuthenticationCredentials() const;
    std::optional<SessionCredentials> findSessionProxyAuthenticationCredentials() const;
    // Credentials kept beyond the session, in the platform's credential store.
    static void saveCredentials(const HttpCredentials& credentials, const std::string& host, int port,
                                const std::string& protocol, const std::string& realm);
    static void saveCredentialsForProxy(const HttpCredentials& credentials, const std::string& host, int port,
                                        const std::string& realm);
    static std::optional<HttpCredentials> savedCredentials(const std::string& host, int port,
                                                           const std::string& protocol, const std::string& realm);
    static std::optional<HttpCredentials> savedCredentialsForProxy(const std::string& host, int port,
                                                                   const std::string& protocol, const std::string& realm);
    static void removeCredentials(const std::string& host, int port, const std::string& protocol,
                                  const std::string& realm);
    static void removeCredentialsForProxy(const std::string& host, int port, const std::string& realm);

    static std::vector<HttpCookie> sessionCookies();
    static void setSessionCookies(std::vector<HttpCookie> cookies);
    static void addSessionCookie(const HttpCookie& cookie);
    static void clearSession();

    // The login sheet is the view layer's: it registers itself here
    // (PVAuthenticationDialog::registerWithRequests). Without one, or while it
    // has no screen to show on, a request that needs credentials nobody
    // else gives fails as unauthenticated.
    struct AuthenticationSheet {
        std::function<bool()> isAvailable;
        // Called on the main thread.
        std::function<void(const std::shared_ptr<PVHTTPRequest>&)> present;
    };
    static void setAuthenticationSheet(AuthenticationSheet sheet);

    // The MIME type the system's MIME database gives the file's extension
    // ("application/octet-stream" when it gives none); none without a file.
    static std::optional<std::string> mimeTypeForFileAtPath(const std::string& path);
    static std::string base64forData(const Data& data);
    static std::optional<double> dateFromRFC1123String(const std::string& text);
    static void parseMimeType(std::string* mimeType, StringEncoding* encoding, const std::optional<std::string>& contentType);

    // The device's proxies for a URL; tests and platforms replace it. Default:
    // the http_proxy, https_proxy, all_proxy and no_proxy environment.
    struct ProxyEntry {
        // kProxyTypeHTTP, kProxyTypeHTTPS, kProxyTypeSOCKS, kProxyTypeSOCKS4,
        // or "PAC" with pacURL, or "" for none
        std::string type;
        std::string host;
        int port = 0;
        std::optional<Url> pacURL;
    };
    using SystemProxyProvider = std::function<std::optional<std::vector<ProxyEntry>>(const Url&)>;
    static void setSystemProxyProvider(SystemProxyProvider provider);

    // ---- options ----
    PV_OPTION(std::optional<std::string>, userAgent, setUserAgent)
    PV_OPTION(std::optional<std::string>, username, setUsername)
    PV_OPTION(std::optional<std::string>, password, setPassword)
    PV_OPTION(std::optional<std::string>, domain, setDomain)
    PV_OPTION(std::optional<std::string>, proxyUsername, setProxyUsername)
    PV_OPTION(std::optional<std::string>, proxyPassword, setProxyPassword)
    PV_OPTION(std::optional<std::string>, proxyDomain, setProxyDomain)
    PV_OPTION(std::optional<std::string>, proxyHost, setProxyHost)
    PV_OPTION(int, proxyPort, setProxyPort)
    PV_OPTION(std::optional<std::string>, proxyType, setProxyType)
    PV_OPTION(std::optional<std::string>, authenticationScheme, setAuthenticationScheme)
    PV_OPTION(std::optional<std::string>, authenticationRealm, setAuthenticationRealm)
    PV_OPTION(std::optional<std::string>, proxyAuthenticationScheme, setProxyAuthenticationScheme)
    PV_OPTION(std::optional<std::string>, proxyAuthenticationRealm, setProxyAuthenticationRealm)
    PV_OPTION(Data, postBody, setPostBody)
    PV_OPTION(std::optional<std::string>, postBodyFilePath, setPostBodyFilePath)
    PV_OPTION(HttpHeaders, requestHeaders, setRequestHeaders)
    PV_OPTION(std::vector<HttpCookie>, requestCookies, setRequestCookies)
    PV_OPTION(Value, userInfo, setUserInfo)
    PV_OPTION(SecIdentity, clientCertificateIdentity, setClientCertificateIdentity)
    PV_OPTION(std::vector<std::string>, clientCertificates, setClientCertificates)
    PV_OPTION(std::optional<Url>, PACurl, setPACurl)
    PV_OPTION(std::optional<std::string>, downloadDestinationPath, setDownloadDestinationPath)
    PV_OPTION(std::optional<std::string>, temporaryFileDownloadPath, setTemporaryFileDownloadPath)
    PV_OPTION(std::optional<std::string>, temporaryUncompressedDataDownloadPath, setTemporaryUncompressedDataDownloadPath)
    PV_OPTION(PVHTTPRequest*, mainRequest, setMainRequest)
    PV_OPTION(PVDownloadCache*, downloadCache, setDownloadCache)
    PV_OPTION(std::string, runLoopMode, setRunLoopMode)
    PV_OPTION(bool, useCookiePersistence, setUseCookiePersistence)
    PV_OPTION(bool, useKeychainPersistence, setUseKeychainPersistence)
    PV_OPTION(bool, useSessionPersistence, setUseSessionPersistence)
    PV_OPTION(bool, allowCompressedResponse, setAllowCompressedResponse)
    PV_OPTION(bool, shouldCompressRequestBody, setShouldCompressRequestBody)
    PV_OPTION(bool, shouldStreamPostDataFromDisk, setShouldStreamPostDataFromDisk)
    PV_OPTION(bool, allowResumeForFileDownloads, setAllowResumeForFileDownloads)
    PV_OPTION(bool, showAccurateProgress, setShowAccurateProgress)
    PV_OPTION(bool, shouldResetUploadProgress, setShouldResetUploadProgress)
    PV_OPTION(bool, shouldResetDownloadProgress, setShouldResetDownloadProgress)
    PV_OPTION(bool, useHTTPVersionOne, setUseHTTPVersionOne)
    PV_OPTION(bool, shouldRedirect, setShouldRedirect)
    PV_OPTION(bool, validatesSecureCertificate, setValidatesSecureCertificate)
    PV_OPTION(bool, shouldPresentAuthenticationDialog, setShouldPresentAuthenticationDialog)
    PV_OPTION(bool, shouldPresentProxyAuthenticationDialog, setShouldPresentProxyAuthenticationDialog)
    PV_OPTION(bool, shouldPresentCredentialsBeforeChallenge, setShouldPresentCredentialsBeforeChallenge)
    PV_OPTION(bool, shouldAttemptPersistentConnection, setShouldAttemptPersistentConnection)
    PV_OPTION(bool, shouldUseRFC2616RedirectBehaviour, setShouldUseRFC2616RedirectBehaviour)
    PV_OPTION(bool, shouldContinueWhenAppEntersBackground, setShouldContinueWhenAppEntersBackground)
    PV_OPTION(bool, shouldWaitToInflateCompressedResponses, setShouldWaitToInflateCompressedResponses)
    PV_OPTION(bool, isPACFileRequest, setIsPACFileRequest)
    PV_OPTION(bool, isSynchronous, setSynchronous)
    PV_OPTION(int, tag, setTag)
    PV_OPTION(int, numberOfTimesToRetryOnTimeout, setNumberOfTimesToRetryOnTimeout)
    PV_OPTION(int, cachePolicy, setCachePolicy)
    PV_OPTION(int, cacheStoragePolicy, setCacheStoragePolicy)
    PV_OPTION(StringEncoding, defaultResponseEncoding, setDefaultResponseEncoding)
    PV_OPTION(double, timeOutSeconds, setTimeOutSeconds)
    PV_OPTION(double, persistentConnectionTimeoutSeconds, setPersistentConnectionTimeoutSeconds)
    PV_OPTION(double, secondsToCache, setSecondsToCache)

    // ---- the result ----
    PV_RESULT(std::shared_ptr<const HttpCredentials>, proxyCredentials, setProxyCredentials)
    PV_RESULT(std::shared_ptr<const HttpCredentials>, requestCredentials, setRequestCredentials)
    PV_RESULT(std::optional<HttpHeaders>, responseHeaders, setResponseHeaders)
    PV_RESULT(std::vector<HttpCookie>, responseCookies, setResponseCookies)
    PV_RESULT(std::string, responseStatusMessage, setResponseStatusMessage)
    PV_RESULT(std::optional<Data>, rawResponseData, setRawResponseData)
    PV_RESULT(std::optional<Error>, error, setError)
    PV_RESULT(std::uint64_t, requestID, setRequestID)
    PV_RESULT(std::optional<Url>, originalURL, setOriginalURL)
    PV_RESULT(std::optional<Url>, redirectURL, setRedirectURL)
    PV_RESULT(Data, compressedPostBody, setCompressedPostBody)
    PV_RESULT(std::optional<std::string>, compressedPostBodyFilePath, setCompressedPostBodyFilePath)
    PV_RESULT(bool, complete, setComplete)
    PV_RESULT(bool, didCreateTemporaryPostDataFile, setDidCreateTemporaryPostDataFile)
    PV_RESULT(bool, haveBuiltRequestHeaders, setHaveBuiltRequestHeaders)
    PV_RESULT(bool, willRetryRequest, setWillRetryRequest)
    PV_RESULT(bool, connectionCanBeReused, setConnectionCanBeReused)
    PV_RESULT(bool, didUseCachedResponse, setDidUseCachedResponse)
    PV_RESULT(bool, haveBuiltPostBody, setHaveBuiltPostBody)
    PV_RESULT(bool, updatedProgress, setUpdatedProgress)
    PV_RESULT(bool, needsRedirect, setNeedsRedirect)
    PV_RESULT(bool, readStreamIsScheduled, setReadStreamIsScheduled)
    PV_RESULT(bool, downloadComplete, setDownloadComplete)
    PV_RESULT(int, responseStatusCode, setResponseStatusCode)
    PV_RESULT(int, authenticationRetryCount, setAuthenticationRetryCount)
    PV_RESULT(int, proxyAuthenticationRetryCount, setProxyAuthenticationRetryCount)
    PV_RESULT(AuthenticationState, authenticationNeeded, setAuthenticationNeeded)
    PV_RESULT(int, retryCount, setRetryCount)
    PV_RESULT(int, redirectCount, setRedirectCount)
    PV_RESULT(StringEncoding, responseEncoding, setResponseEncoding)
    PV_RESULT(std::uint64_t, contentLength, setContentLength)
    PV_RESULT(std::uint64_t, partialDownloadSize, setPartialDownloadSize)
    PV_RESULT(std::uint64_t, postLength, setPostLength)
    PV_RESULT(std::uint64_t, totalBytesRead, setTotalBytesRead)
    PV_RESULT(std::uint64_t, totalBytesSent, setTotalBytesSent)
    PV_RESULT(std::uint64_t, lastBytesRead, setLastBytesRead)
    PV_RESULT(std::uint64_t, lastBytesSent, setLastBytesSent)
    PV_RESULT(std::uint64_t, uploadBufferSize, setUploadBufferSize)

    // ---- selectors and blocks ----
    PV_REQUEST_FIELD(listeners_, RequestSelector, didStartSelector, setDidStartSelector)
    PV_REQUEST_FIELD(listeners_, HeadersSelector, didReceiveResponseHeadersSelector, setDidReceiveResponseHeadersSelector)
    PV_REQUEST_FIELD(listeners_, RedirectSelector, willRedirectSelector, setWillRedirectSelector)
    PV_REQUEST_FIELD(listeners_, RequestSelector, didFinishSelector, setDidFinishSelector)
    PV_REQUEST_FIELD(listeners_, RequestSelector, didFailSelector, setDidFailSelector)
    PV_REQUEST_FIELD(listeners_, DataSelector, didReceiveDataSelector, setDidReceiveDataSelector)
    PV_REQUEST_FIELD(listeners_, BasicBlock, startedBlock, setStartedBlock)
    PV_REQUEST_FIELD(listeners_, HeadersBlock, headersReceivedBlock, setHeadersReceivedBlock)
    PV_REQUEST_FIELD(listeners_, BasicBlock, completionBlock, setCompletionBlock)
    PV_REQUEST_FIELD(listeners_, BasicBlock, failureBlock, setFailedBlock)
    PV_REQUEST_FIELD(listeners_, ProgressBlock, bytesReceivedBlock, setBytesReceivedBlock)
    PV_REQUEST_FIELD(listeners_, ProgressBlock, bytesSentBlock, setBytesSentBlock)
    PV_REQUEST_FIELD(listeners_, SizeBlock, downloadSizeIncrementedBlock, setDownloadSizeIncrementedBlock)
    PV_REQUEST_FIELD(listeners_, SizeBlock, uploadSizeIncrementedBlock, setUploadSizeIncrementedBlock)
    PV_REQUEST_FIELD(listeners_, DataBlock, dataReceivedBlock, setDataReceivedBlock)
    PV_REQUEST_FIELD(listeners_, BasicBlock, authenticationNeededBlock, setAuthenticationNeededBlock)
    PV_REQUEST_FIELD(listeners_, BasicBlock, proxyAuthenticationNeededBlock, setProxyAuthenticationNeededBlock)
    PV_REQUEST_FIELD(listeners_, BasicBlock, requestRedirectedBlock, setRequestRedirectedBlock)

public:
    // The pooled connection record the last attempt used, when any.
    std::optional<long> connectionID() const { return result_.connectionID; }

protected:
    explicit PVHTTPRequest(const Url& url);
    void copyInto(PVHTTPRequest& other) const;
    // Fails the request before it runs (form bodies use it); the failure is
    // reported on the main thread.
    void failBeforeRunning(Error error);

private:
    friend class RequestRun;
    friend class RequestEvents;

    // Hand-overs from the run, on the thread that owns the request.
    void adoptRunState(const RequestOptions& options, const RequestResult& result);
    void adoptRunState(RequestOptions&& options, RequestResult&& result);
    void operationEnded();
    std::shared_ptr<RequestRun> currentRun() const;
    void listenersChanged();
    RunLoop& runLoop() const;

    RequestOptions options_;
    RequestResult result_;
    RequestListeners listeners_;

    // The operation's flags, read by queues on any thread.
    std::atomic<bool> finished_{false};
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> inProgress_{false};
    // The run of the request once started. A hand-over slot: written when
    // the request starts, read by the calls that reach the run (cancel,
    // answers to challenges and redirects) from any thread.
    mutable std::mutex runSlot_;
    std::shared_ptr<RequestRun> run_;
    RunLoop* runLoop_ = nullptr;
    // The body file being written while the body is built.
    std::shared_ptr<std::ofstream> postBodyWriteStream_;
public:
    // What a HEAD request made for this one found, handed over before this
    // request starts (on the HEAD request's thread).
    struct HeadOutcome {
        bool accurateProgressOff = false;
        std::optional<Error> error;
    };

private:
    void headRequestOutcome(HeadOutcome outcome);
    std::optional<HeadOutcome> headOutcome_;
};

#undef PV_OPTION
#undef PV_RESULT
#undef PV_REQUEST_FIELD

}  // namespace pv
