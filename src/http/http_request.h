// One asynchronous HTTP request: configured on the caller's thread, run on
// the client's single network thread, reported to its delegate, blocks and
// queue on the main thread with exactly one of finish or failure.
#pragma once

#include <atomic>
#include <fstream>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "http/data_compressor.h"
#include "http/http_errors.h"
#include "http/operation_queue.h"
#include "http/string_encoding.h"
#include "platform/core/run_loop.h"
#include "platform/network/http_authentication.h"
#include "platform/network/http_cookie.h"
#include "platform/network/http_message.h"
#include "platform/network/http_read_stream.h"
#include "platform/network/url.h"

namespace pv {

class PVHTTPRequest;
class PVDownloadCache;
class PVInputStream;
struct PVConnectionRecord;

// The optional messages a delegate may answer; a delegate says which ones it
// implements, as the platform asks before sending them.
enum class DelegateMessage {
    requestStarted,
    didReceiveResponseHeaders,
    willRedirectToURL,
    requestRedirected,
    requestFinished,
    requestFailed,
    didReceiveData,
    authenticationNeeded,
    proxyAuthenticationNeeded,
};

class PVHTTPRequestDelegate {
public:
    virtual ~PVHTTPRequestDelegate() = default;
    // The base bodies do nothing. The first time one of them runs for a
    // delegate's type, that type is known not to implement the message, and
    // later events of that kind are not sent to it: each one would wake the
    // main thread for nothing. (An override that calls the base body marks
    // its type the same way.)
    virtual void requestStarted(PVHTTPRequest&) { noteNotImplemented(DelegateMessage::requestStarted); }
    virtual void didReceiveResponseHeaders(PVHTTPRequest&, const HttpHeaders&) {
        noteNotImplemented(DelegateMessage::didReceiveResponseHeaders);
    }
    virtual void willRedirectToURL(PVHTTPRequest&, const Url&) {}
    virtual void requestRedirected(PVHTTPRequest&) { noteNotImplemented(DelegateMessage::requestRedirected); }
    virtual void requestFinished(PVHTTPRequest&) { noteNotImplemented(DelegateMessage::requestFinished); }
    virtual void requestFailed(PVHTTPRequest&) { noteNotImplemented(DelegateMessage::requestFailed); }
    virtual void didReceiveData(PVHTTPRequest&, const Data&) {}
    virtual void authenticationNeededForRequest(PVHTTPRequest&) {}
    virtual void proxyAuthenticationNeededForRequest(PVHTTPRequest&) {}
    // The messages that change what the request does (data, redirect, credentials)
    // are sent only to delegates that answer for them.
    virtual bool respondsTo(DelegateMessage message) const {
        if (message == DelegateMessage::didReceiveData || message == DelegateMessage::willRedirectToURL ||
            message == DelegateMessage::authenticationNeeded || message == DelegateMessage::proxyAuthenticationNeeded)
            return false;
        return !isKnownNotToImplement(message);
    }

protected:
    void noteNotImplemented(DelegateMessage message) const;
    bool isKnownNotToImplement(DelegateMessage message) const;
};

class PVProgressDelegate {
public:
    virtual ~PVProgressDelegate() = default;
    virtual void didReceiveBytes(PVHTTPRequest&, std::int64_t) {}
    virtual void didSendBytes(PVHTTPRequest&, std::int64_t) {}
    virtual void incrementDownloadSizeBy(PVHTTPRequest&, std::int64_t) {}
    virtual void incrementUploadSizeBy(PVHTTPRequest&, std::int64_t) {}
    virtual void setProgress(float) {}
};

// What a request's queue is: a listener for both protocols (the network queue).
class PVRequestQueueListener : public PVHTTPRequestDelegate, public PVProgressDelegate {};

// A selector: which delegate method an event is sent to.
using RequestSelector = void (PVHTTPRequestDelegate::*)(PVHTTPRequest&);
using HeadersSelector = void (PVHTTPRequestDelegate::*)(PVHTTPRequest&, const HttpHeaders&);
using RedirectSelector = void (PVHTTPRequestDelegate::*)(PVHTTPRequest&, const Url&);
using DataSelector = void (PVHTTPRequestDelegate::*)(PVHTTPRequest&, const Data&);

using BasicBlock = std::function<void()>;
using HeadersBlock = std::function<void(const HttpHeaders&)>;
using DataBlock = std::function<void(const Data&)>;
using ProgressBlock = std::function<void(std::uint64_t size, std::uint64_t total)>;
using SizeBlock = std::function<void(std::int64_t size)>;

enum class AuthenticationState { None = 0, Server = 1, Proxy = 2 };

inline constexpr const char* kProxyTypeHTTP = "kCFProxyTypeHTTP";
inline constexpr const char* kProxyTypeHTTPS = "kCFProxyTypeHTTPS";
inline constexpr const char* kProxyTypeSOCKS = "kCFProxyTypeSOCKS";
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

#define PV_HTTP_PROPERTY(Type, name, Setter)                  \
public:                                                       \
    Type name() const {                                       \
        std::lock_guard propertyLock(propertyMutex_);         \
        return name##_;                                       \
    }                                                         \
    void Setter(Type value) {                                 \
        std::lock_guard propertyLock(propertyMutex_);         \
        name##_ = std::move(value);                           \
    }                                                         \
                                                              \
private:                                                      \
    Type name##_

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

    std::string requestMethod() const;
    void setRequestMethod(const std::string& method);
    Url url() const;
    void setURL(const Url& url);
    PVHTTPRequestDelegate* delegate() const;
    void setDelegate(PVHTTPRequestDelegate* delegate);
    std::shared_ptr<PVRequestQueueListener> queue() const;
    void setQueue(std::shared_ptr<PVRequestQueueListener> queue);
    PVProgressDelegate* uploadProgressDelegate() const;
    void setUploadProgressDelegate(PVProgressDelegate* d);
    PVProgressDelegate* downloadProgressDelegate() const;
    void setDownloadProgressDelegate(PVProgressDelegate* d);

    // ---- starting and stopping ----
    void startAsynchronous();
    void startSynchronous();
    void start() override;
    void cancel() override;
    void clearDelegatesAndCancel();
    bool isFinished() const override { return finished_; }
    bool isExecuting() const override { return inProgress(); }
    bool isCancelled() const override;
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

    // ---- class-level settings and stores ----
    static OperationQueue& sharedQueue();
    static RunLoop& threadForRequest(PVHTTPRequest* request = nullptr);
    static double defaultTimeOutSeconds();
    static void setDefaultTimeOutSeconds(double seconds);
    static std::optional<std::string> defaultUserAgentString();
    static void setDefaultUserAgentString(std::optional<std::string> agent);
    static void expirePersistentConnections();
    static std::size_t persistentConnectionCount();
    static bool isNetworkInUse();
    static void setShouldUpdateNetworkActivityIndicator(bool update);
    static PVDownloadCache* defaultCache();
    static void setDefaultCache(PVDownloadCache* cache);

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
    // Holds the read stream back while this second's allowance is used up.
    void performThrottling();

    static std::vector<SessionCredentials> sessionCredentialsStore();
    static std::vector<SessionCredentials> sessionProxyCredentialsStore();
    static void storeAuthenticationCredentialsInSessionStore(const SessionCredentials& record);
    static void storeProxyAuthenticationCredentialsInSessionStore(const SessionCredentials& record);
    static void removeAuthenticationCredentialsFromSessionStore(const std::shared_ptr<const HttpCredentials>& c);
    static void removeProxyAuthenticationCredentialsFromSessionStore(const std::shared_ptr<const HttpCredentials>& c);
    std::optional<SessionCredentials> findSessionAuthenticationCredentials() const;
    std::optional<SessionCredentials> findSessionProxyAuthenticationCredentials() const;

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

    static std::optional<std::string> mimeTypeForFileAtPath(const std::string& path);
    static std::string base64forData(const Data& data);
    static std::optional<double> dateFromRFC1123String(const std::string& text);
    static void parseMimeType(std::string* mimeType, StringEncoding* encoding, const std::optional<std::string>& contentType);

    // The device's proxies for a URL; tests and platforms replace it. Default:
    // the http_proxy, https_proxy, all_proxy and no_proxy environment.
    struct ProxyEntry {
        std::string type;  // kProxyTypeHTTP, kProxyTypeHTTPS, kProxyTypeSOCKS, or "PAC" with pacURL, or "" for none
        std::string host;
        int port = 0;
        std::optional<Url> pacURL;
    };
    using SystemProxyProvider = std::function<std::optional<std::vector<ProxyEntry>>(const Url&)>;
    static void setSystemProxyProvider(SystemProxyProvider provider);

    // ---- properties ----
    PV_HTTP_PROPERTY(std::optional<std::string>, userAgent, setUserAgent);
    PV_HTTP_PROPERTY(std::optional<std::string>, username, setUsername);
    PV_HTTP_PROPERTY(std::optional<std::string>, password, setPassword);
    PV_HTTP_PROPERTY(std::optional<std::string>, domain, setDomain);
    PV_HTTP_PROPERTY(std::optional<std::string>, proxyUsername, setProxyUsername);
    PV_HTTP_PROPERTY(std::optional<std::string>, proxyPassword, setProxyPassword);
    PV_HTTP_PROPERTY(std::optional<std::string>, proxyDomain, setProxyDomain);
    PV_HTTP_PROPERTY(std::optional<std::string>, proxyHost, setProxyHost);
    PV_HTTP_PROPERTY(std::optional<std::string>, proxyType, setProxyType);
    PV_HTTP_PROPERTY(std::shared_ptr<const HttpCredentials>, proxyCredentials, setProxyCredentials);
    PV_HTTP_PROPERTY(std::shared_ptr<const HttpCredentials>, requestCredentials, setRequestCredentials);
    PV_HTTP_PROPERTY(std::optional<std::string>, authenticationScheme, setAuthenticationScheme);
    PV_HTTP_PROPERTY(std::optional<std::string>, authenticationRealm, setAuthenticationRealm);
    PV_HTTP_PROPERTY(std::optional<std::string>, proxyAuthenticationScheme, setProxyAuthenticationScheme);
    PV_HTTP_PROPERTY(std::optional<std::string>, proxyAuthenticationRealm, setProxyAuthenticationRealm);
    PV_HTTP_PROPERTY(Data, postBody, setPostBody);
    PV_HTTP_PROPERTY(std::optional<std::string>, postBodyFilePath, setPostBodyFilePath);
    PV_HTTP_PROPERTY(HttpHeaders, requestHeaders, setRequestHeaders);
    PV_HTTP_PROPERTY(std::vector<HttpCookie>, requestCookies, setRequestCookies);
    PV_HTTP_PROPERTY(std::optional<HttpHeaders>, responseHeaders, setResponseHeaders);
    PV_HTTP_PROPERTY(std::vector<HttpCookie>, responseCookies, setResponseCookies);
    PV_HTTP_PROPERTY(std::string, responseStatusMessage, setResponseStatusMessage);
    PV_HTTP_PROPERTY(std::optional<Data>, rawResponseData, setRawResponseData);
    PV_HTTP_PROPERTY(std::optional<Error>, error, setError);
    PV_HTTP_PROPERTY(Value, userInfo, setUserInfo);
    PV_HTTP_PROPERTY(std::uint64_t, requestID, setRequestID);
    PV_HTTP_PROPERTY(TlsSettings, clientCertificateIdentity, setClientCertificateIdentity);
    PV_HTTP_PROPERTY(std::optional<Url>, PACurl, setPACurl);
    PV_HTTP_PROPERTY(std::optional<Url>, originalURL, setOriginalURL);
    PV_HTTP_PROPERTY(std::optional<std::string>, downloadDestinationPath, setDownloadDestinationPath);
    PV_HTTP_PROPERTY(std::optional<std::string>, temporaryFileDownloadPath, setTemporaryFileDownloadPath);
    PV_HTTP_PROPERTY(std::optional<std::string>, temporaryUncompressedDataDownloadPath,
                     setTemporaryUncompressedDataDownloadPath);
    PV_HTTP_PROPERTY(std::optional<Url>, redirectURL, setRedirectURL);
    PV_HTTP_PROPERTY(Data, compressedPostBody, setCompressedPostBody);
    PV_HTTP_PROPERTY(std::optional<std::string>, compressedPostBodyFilePath, setCompressedPostBodyFilePath);
    PV_HTTP_PROPERTY(PVHTTPRequest*, mainRequest, setMainRequest);
    PV_HTTP_PROPERTY(PVDownloadCache*, downloadCache, setDownloadCache);
    PV_HTTP_PROPERTY(std::string, runLoopMode, setRunLoopMode);

    PV_HTTP_PROPERTY(RequestSelector, didStartSelector, setDidStartSelector);
    PV_HTTP_PROPERTY(HeadersSelector, didReceiveResponseHeadersSelector, setDidReceiveResponseHeadersSelector);
    PV_HTTP_PROPERTY(RedirectSelector, willRedirectSelector, setWillRedirectSelector);
    PV_HTTP_PROPERTY(RequestSelector, didFinishSelector, setDidFinishSelector);
    PV_HTTP_PROPERTY(RequestSelector, didFailSelector, setDidFailSelector);
    PV_HTTP_PROPERTY(DataSelector, didReceiveDataSelector, setDidReceiveDataSelector);

    PV_HTTP_PROPERTY(bool, complete, setComplete);
    PV_HTTP_PROPERTY(bool, inProgress, setInProgress);
    PV_HTTP_PROPERTY(bool, useCookiePersistence, setUseCookiePersistence);
    PV_HTTP_PROPERTY(bool, useKeychainPersistence, setUseKeychainPersistence);
    PV_HTTP_PROPERTY(bool, useSessionPersistence, setUseSessionPersistence);
    PV_HTTP_PROPERTY(bool, allowCompressedResponse, setAllowCompressedResponse);
    PV_HTTP_PROPERTY(bool, shouldCompressRequestBody, setShouldCompressRequestBody);
    PV_HTTP_PROPERTY(bool, shouldStreamPostDataFromDisk, setShouldStreamPostDataFromDisk);
    PV_HTTP_PROPERTY(bool, didCreateTemporaryPostDataFile, setDidCreateTemporaryPostDataFile);
    PV_HTTP_PROPERTY(bool, haveBuiltRequestHeaders, setHaveBuiltRequestHeaders);
    PV_HTTP_PROPERTY(bool, allowResumeForFileDownloads, setAllowResumeForFileDownloads);
    PV_HTTP_PROPERTY(bool, showAccurateProgress, setShowAccurateProgress);
    PV_HTTP_PROPERTY(bool, shouldResetUploadProgress, setShouldResetUploadProgress);
    PV_HTTP_PROPERTY(bool, shouldResetDownloadProgress, setShouldResetDownloadProgress);
    PV_HTTP_PROPERTY(bool, useHTTPVersionOne, setUseHTTPVersionOne);
    PV_HTTP_PROPERTY(bool, shouldRedirect, setShouldRedirect);
    PV_HTTP_PROPERTY(bool, validatesSecureCertificate, setValidatesSecureCertificate);
    PV_HTTP_PROPERTY(bool, shouldPresentAuthenticationDialog, setShouldPresentAuthenticationDialog);
    PV_HTTP_PROPERTY(bool, shouldPresentProxyAuthenticationDialog, setShouldPresentProxyAuthenticationDialog);
    PV_HTTP_PROPERTY(bool, shouldPresentCredentialsBeforeChallenge, setShouldPresentCredentialsBeforeChallenge);
    PV_HTTP_PROPERTY(bool, willRetryRequest, setWillRetryRequest);
    PV_HTTP_PROPERTY(bool, shouldAttemptPersistentConnection, setShouldAttemptPersistentConnection);
    PV_HTTP_PROPERTY(bool, connectionCanBeReused, setConnectionCanBeReused);
    PV_HTTP_PROPERTY(bool, shouldUseRFC2616RedirectBehaviour, setShouldUseRFC2616RedirectBehaviour);
    PV_HTTP_PROPERTY(bool, didUseCachedResponse, setDidUseCachedResponse);
    PV_HTTP_PROPERTY(bool, shouldContinueWhenAppEntersBackground, setShouldContinueWhenAppEntersBackground);
    PV_HTTP_PROPERTY(bool, shouldWaitToInflateCompressedResponses, setShouldWaitToInflateCompressedResponses);
    PV_HTTP_PROPERTY(bool, haveBuiltPostBody, setHaveBuiltPostBody);
    PV_HTTP_PROPERTY(bool, updatedProgress, setUpdatedProgress);
    PV_HTTP_PROPERTY(bool, needsRedirect, setNeedsRedirect);
    PV_HTTP_PROPERTY(bool, readStreamIsScheduled, setReadStreamIsScheduled);
    PV_HTTP_PROPERTY(bool, downloadComplete, setDownloadComplete);
    PV_HTTP_PROPERTY(bool, isPACFileRequest, setIsPACFileRequest);
    PV_HTTP_PROPERTY(bool, isSynchronous, setSynchronous);

    PV_HTTP_PROPERTY(int, responseStatusCode, setResponseStatusCode);
    PV_HTTP_PROPERTY(int, tag, setTag);
    PV_HTTP_PROPERTY(int, authenticationRetryCount, setAuthenticationRetryCount);
    PV_HTTP_PROPERTY(int, proxyAuthenticationRetryCount, setProxyAuthenticationRetryCount);
    PV_HTTP_PROPERTY(int, proxyPort, setProxyPort);
    PV_HTTP_PROPERTY(AuthenticationState, authenticationNeeded, setAuthenticationNeeded);
    PV_HTTP_PROPERTY(int, numberOfTimesToRetryOnTimeout, setNumberOfTimesToRetryOnTimeout);
    PV_HTTP_PROPERTY(int, retryCount, setRetryCount);
    PV_HTTP_PROPERTY(int, cachePolicy, setCachePolicy);
    PV_HTTP_PROPERTY(int, cacheStoragePolicy, setCacheStoragePolicy);
    PV_HTTP_PROPERTY(int, redirectCount, setRedirectCount);
    PV_HTTP_PROPERTY(StringEncoding, defaultResponseEncoding, setDefaultResponseEncoding);
    PV_HTTP_PROPERTY(StringEncoding, responseEncoding, setResponseEncoding);
    PV_HTTP_PROPERTY(std::uint64_t, contentLength, setContentLength);
    PV_HTTP_PROPERTY(std::uint64_t, partialDownloadSize, setPartialDownloadSize);
    PV_HTTP_PROPERTY(std::uint64_t, postLength, setPostLength);
    PV_HTTP_PROPERTY(std::uint64_t, totalBytesRead, setTotalBytesRead);
    PV_HTTP_PROPERTY(std::uint64_t, totalBytesSent, setTotalBytesSent);
    PV_HTTP_PROPERTY(std::uint64_t, lastBytesRead, setLastBytesRead);
    PV_HTTP_PROPERTY(std::uint64_t, lastBytesSent, setLastBytesSent);
    PV_HTTP_PROPERTY(std::uint64_t, uploadBufferSize, setUploadBufferSize);
    PV_HTTP_PROPERTY(double, timeOutSeconds, setTimeOutSeconds);
    PV_HTTP_PROPERTY(double, persistentConnectionTimeoutSeconds, setPersistentConnectionTimeoutSeconds);
    PV_HTTP_PROPERTY(double, secondsToCache, setSecondsToCache);

    PV_HTTP_PROPERTY(BasicBlock, startedBlock, setStartedBlock);
    PV_HTTP_PROPERTY(HeadersBlock, headersReceivedBlock, setHeadersReceivedBlock);
    PV_HTTP_PROPERTY(BasicBlock, completionBlock, setCompletionBlock);
    PV_HTTP_PROPERTY(BasicBlock, failureBlock, setFailedBlock);
    PV_HTTP_PROPERTY(ProgressBlock, bytesReceivedBlock, setBytesReceivedBlock);
    PV_HTTP_PROPERTY(ProgressBlock, bytesSentBlock, setBytesSentBlock);
    PV_HTTP_PROPERTY(SizeBlock, downloadSizeIncrementedBlock, setDownloadSizeIncrementedBlock);
    PV_HTTP_PROPERTY(SizeBlock, uploadSizeIncrementedBlock, setUploadSizeIncrementedBlock);
    PV_HTTP_PROPERTY(DataBlock, dataReceivedBlock, setDataReceivedBlock);
    PV_HTTP_PROPERTY(BasicBlock, authenticationNeededBlock, setAuthenticationNeededBlock);
    PV_HTTP_PROPERTY(BasicBlock, proxyAuthenticationNeededBlock, setProxyAuthenticationNeededBlock);
    PV_HTTP_PROPERTY(BasicBlock, requestRedirectedBlock, setRequestRedirectedBlock);

public:
    // The prepared message of the current attempt (network thread).
    const std::optional<HttpMessage>& preparedMessage() const { return request_; }
    std::optional<long> connectionID() const;

protected:
    explicit PVHTTPRequest(const Url& url);
    void copyInto(PVHTTPRequest& other) const;
    // Fails the request before it runs (form bodies use it).
    void failBeforeRunning(Error error);

    // Holds the request's own lock: for subclasses that build bodies.
    std::recursive_mutex& cancelledLock() const { return cancelledLock_; }

private:
    friend class PVInputStream;
    friend class PVNetworkQueue;
    friend class PVDownloadCache;

    // ---- the run (network thread) ----
    void main();
    void buildRequestHeaders();
    void applyCookieHeader();
    void applyAuthorizationHeader();
    void updatePartialDownloadSize();
    void cancelOnRequestThread();
    void startRequest();
    void chooseConnection(const std::shared_ptr<HttpReadStream>& stream,
                          std::shared_ptr<HttpReadStream>& oldStream);
    bool handshakeBindsConnection() const;
    void setStatusTimer(std::shared_ptr<Timer> timer);
    void updateStatus();
    void checkRequestStatus();
    bool shouldTimeOut();
    void handleNetworkEvent(StreamEvent event);
    void handleStreamError();
    bool retryUsingNewConnection();
    void failWithError(const Error& error);
    void markAsFinished();
    void cancelLoad();
    void destroyReadStream();
    void scheduleReadStream();
    bool attachClient();
    void unscheduleReadStream();
    bool removeTemporaryUploadFile();
    bool removeTemporaryCompressedUploadFile();
    bool removeTemporaryDownloadFile();
    bool removeTemporaryUncompressedDownloadFile();
    void settleRefusedRange(const HttpMessage& response);

    // ---- the response (network thread) ----
    void handleBytesAvailable();
    void readResponseHeaders();
    void parseStringEncodingFromHeaders();
    void handleStreamComplete();
    void performRedirect();
    void useDataFromCache();

    // ---- reporting ----
    void requestStarted();
    void requestRedirected();
    void requestReceivedResponseHeaders(const HttpHeaders& headers);
    void requestWillRedirectToURL(const Url& url);
    void requestFinished();
    void reportFinished();
    void reportFailure();
    void passOnReceivedData(const Data& data);
    void updateProgressIndicators();
    void updateUploadProgress();
    void updateDownloadProgress();
    void incrementUploadSizeBy(std::int64_t amount);
    void incrementDownloadSizeBy(std::int64_t amount);
    void removeUploadProgressSoFar();
    void performOnMain(std::function<void(PVHTTPRequest&)> fn);
    bool hasProgressListeners() const;
    void releaseBlocksOnMainThread();

    // ---- credentials ----
    void attemptToApplyCredentialsAndResume();
    void attemptToApplyProxyCredentialsAndResume();
    bool applyCredentials(std::shared_ptr<const HttpCredentials> credentials);
    bool applyProxyCredentials(std::shared_ptr<const HttpCredentials> credentials);
    std::shared_ptr<const HttpCredentials> findCredentials();
    std::shared_ptr<const HttpCredentials> findProxyCredentials();
    bool willAskDelegateForCredentials();
    bool willAskDelegateForProxyCredentials();
    bool showAuthenticationDialog();
    bool showProxyAuthenticationDialog();
    bool presentAuthenticationSheet();
    void failAuthentication();
    void saveCredentialsToKeychain(const HttpCredentials& credentials);
    void saveProxyCredentialsToKeychain(const HttpCredentials& credentials);

    // ---- proxies ----
    bool configureProxies();
    void fetchPACFile();
    void runPACScript(const std::optional<std::string>& script, std::function<void()> then);
    void finishedDownloadingPACFile(PVHTTPRequest& pacRequest);
    void applyProxyToStream(HttpReadStream& stream);

    RunLoop& runLoop() const;
    void keepAliveUntilReported();
    // Without copying the body.
    bool hasPostBody() const {
        std::lock_guard lock(propertyMutex_);
        return !postBody_.empty();
    }

    mutable std::mutex propertyMutex_;
    mutable std::recursive_mutex cancelledLock_;
    std::atomic<bool> finished_{false};
    std::atomic<bool> cancelled_{false};
    bool haveExaminedHeaders_ = false;

    std::string requestMethod_ = "GET";
    Url url_;
    PVHTTPRequestDelegate* delegate_ = nullptr;
    std::shared_ptr<PVRequestQueueListener> queue_;
    PVProgressDelegate* uploadProgressDelegate_ = nullptr;
    PVProgressDelegate* downloadProgressDelegate_ = nullptr;

    // Run state, touched on the thread the request runs on.
    std::optional<HttpMessage> request_;
    std::shared_ptr<HttpAuthentication> requestAuthentication_;
    std::shared_ptr<HttpAuthentication> proxyAuthentication_;
    std::shared_ptr<HttpReadStream> readStream_;
    std::shared_ptr<PVInputStream> postBodyReadStream_;
    std::shared_ptr<Timer> statusTimer_;
    std::shared_ptr<PVConnectionRecord> connectionInfo_;  // the pooled connection record in use
    bool connectionKeptForHandshake_ = false;  // this attempt's connection is kept for an NTLM handshake
    std::optional<RunLoop::Clock::time_point> lastActivityTime_;
    std::unique_ptr<PVDataDecompressor> dataDecompressor_;
    std::shared_ptr<std::ofstream> postBodyWriteStream_;
    std::shared_ptr<std::ofstream> fileDownloadOutputStream_;
    std::shared_ptr<std::ofstream> inflatedFileDownloadOutputStream_;
    // This answer continues the partial file (a 206 to our range).
    bool appendingToPartialDownload_ = false;
    // A 416 to our range: the partial file is whole, or must be fetched again.
    enum class RangeRefused { No, FileIsWhole, StartOver } rangeRefused_ = RangeRefused::No;
    std::shared_ptr<PVHTTPRequest> PACFileRequest_;
    std::shared_ptr<PVHTTPRequestDelegate> pacKeepAlive_;
    std::shared_ptr<Timer> pacTimer_;
    RunLoop* runLoop_ = nullptr;
    std::shared_ptr<PVHTTPRequest> self_;  // kept while running so events can reach it
};

#undef PV_HTTP_PROPERTY

}  // namespace pv
