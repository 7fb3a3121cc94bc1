// The operation of a request on the thread it runs on: the body and headers,
// the cache, the proxy, then one attempt after another (each on a session of
// its own) under the 0.25 s status tick, until the request fails or finishes.
#include "http/request_run.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "http/download_cache.h"
#include "http/http_request_internal.h"
#include "http/input_stream.h"
#include "http/request_events.h"
#include "core/log.h"
#include "platform/services/background_tasks.h"

namespace pv {

namespace {

RunLoop::Clock::time_point now(RunLoop& loop) { return loop.now(); }

RunLoop::Duration seconds(double s) {
    return std::chrono::duration_cast<RunLoop::Duration>(std::chrono::duration<double>(s));
}

bool removeFile(const std::optional<std::string>& path, std::optional<Error>* error = nullptr) {
    return !path || PVHTTPRequest::removeFileAtPath(*path, error);
}

}  // namespace

RequestRun::RequestRun(std::shared_ptr<PVHTTPRequest> request, RequestOptions options, RequestResult result,
                       ListenerSummary listeners, RunLoop& loop)
    : request_(std::move(request)),
      options_(std::move(options)),
      result_(std::move(result)),
      listeners_(listeners),
      loop_(loop),
      authentication_(*this) {
    if (options_.mainRequest) mainOptions_ = options_.mainRequest->options_;
}

void RequestRun::takeHeadOutcome(const PVHTTPRequest::HeadOutcome& outcome) {
    if (outcome.accurateProgressOff) options_.showAccurateProgress = false;
    if (outcome.error && !result_.error) {
        // Reported by the HEAD request already.
        result_.error = outcome.error;
        reported_ = true;
    }
}

void RequestRun::markCancelledBeforeStart() {
    cancelled_ = true;
    if (!result_.error) result_.error = PVRequestCancelledError();
    reported_ = true;
}

RequestRun::~RequestRun() {
    httpClass().credentialQuestions.forget(this);
    if (session_) session_->close();
    if (statusTimer_) statusTimer_->invalidate();
    if (pacTimer_) pacTimer_->invalidate();
}

// ---- the operation ----

void RequestRun::main() {
    try {
        if (options_.shouldContinueWhenAppEntersBackground && PVHTTPRequest::isMultitaskingSupported() && !backgroundTask_)
            startBackgroundTask();
        // A request that failed before it ran finishes without the network.
        if (result_.error) {
            result_.complete = true;
            markAsFinished();
            return;
        }
        result_.complete = false;
        result_.didUseCachedResponse = false;
        if (options_.url.empty() || (options_.url.host().empty() && !options_.url.isFile())) {
            failWithError(PVUnableToCreateRequestError());
            return;
        }
        // Only GET requests use a cache.
        if (options_.requestMethod != "GET") options_.downloadCache = nullptr;
        message_ = HttpMessage::request(options_.requestMethod, options_.url, options_.useHTTPVersionOne);
        tunnelMessage_.reset();
        if (!buildRequestHeaders()) return;
        if (PVDownloadCache* cache = options_.downloadCache) {
            if (options_.cachePolicy == 0) options_.cachePolicy = cache->defaultCachePolicy();
            if (cache->canUseCachedDataForRequest(cacheRequest())) {
                useDataFromCache();
                return;
            }
            // Asks the server whether the stored copy is still current.
            if (options_.cachePolicy & (PVAskServerIfModifiedWhenStaleCachePolicy | PVAskServerIfModifiedCachePolicy)) {
                if (auto stored = cache->cachedResponseHeadersForURL(options_.url)) {
                    if (auto etag = stored->find("Etag")) options_.requestHeaders.set("If-None-Match", *etag);
                    if (auto modified = stored->find("Last-Modified")) options_.requestHeaders.set("If-Modified-Since", *modified);
                }
            }
        }
        authentication_.applyBeforeChallenge();
        for (const auto& [name, value] : options_.requestHeaders) message_->headers().set(name, value);
        if (!configureProxies()) return;
        startRequest();
    } catch (const std::exception& e) {
        Error underlying = requestError(UnhandledExceptionError, e.what());
        Error error = requestError(UnhandledExceptionError, "std::exception");
        error.userInfo.set(kFailureReasonKey, std::string(e.what()));
        error.userInfo.set(kUnderlyingErrorKey, Value(underlying.userInfo));
        failWithError(error);
    }
}

// Headers are built once per URL (again only after a redirect); a HEAD
// request takes those of the request it is made for.
bool RequestRun::buildRequestHeaders() {
    if (mainOptions_) {
        if (!result_.haveBuiltRequestHeaders) {
            RequestOptions main = *mainOptions_;
            buildHeadersFor(main, result_);
            for (const auto& [name, value] : main.requestHeaders) options_.requestHeaders.set(name, value);
        }
        result_.haveBuiltRequestHeaders = true;
        return true;
    }
    if (result_.haveBuiltRequestHeaders) return true;
    result_.haveBuiltRequestHeaders = true;
    buildHeadersFor(options_, result_);
    if (!updatePartialDownloadSize()) return false;
    setResumeHeaders(options_.requestHeaders);
    return true;
}

// Only the same document may be continued: the range goes with the first
// answer's validator, and another document comes whole. Without a validator
// (a partial file left by an older build, a note lost, a server that gave
// none) nothing proves the bytes on disk belong to what the server has now,
// so the download starts over.
void RequestRun::setResumeHeaders(HttpHeaders& headers) {
    if (result_.partialDownloadSize == 0) return;
    const auto note = partialDownloadNote(*options_.temporaryFileDownloadPath);
    if (note.validator.empty()) {
        log::writef(log::Level::Info, "%s: the partial download cannot be checked; starting over",
                    options_.url.absoluteString().c_str());
        headers.remove("Range");
        headers.remove("If-Range");
        result_.partialDownloadSize = 0;
        return;
    }
    headers.set("Range", "bytes=" + std::to_string(result_.partialDownloadSize) + "-");
    headers.set("If-Range", note.validator);
}

void RequestRun::buildHeadersFor(RequestOptions& o, const RequestResult&) const {
    applyCookieHeader(o);
    if (!o.requestHeaders.contains("User-Agent")) {
        auto agent = o.userAgent;
        if (!agent) agent = PVHTTPRequest::defaultUserAgentString();
        if (agent) o.requestHeaders.set("User-Agent", *agent);
    }
    if (o.allowCompressedResponse) o.requestHeaders.set("Accept-Encoding", "gzip");
    if (o.shouldCompressRequestBody) o.requestHeaders.set("Content-Encoding", "gzip");
}

void RequestRun::applyCookieHeader(RequestOptions& o) const {
    if (o.useCookiePersistence) {
        auto stored = HttpCookieStorage::shared().cookiesForURL(o.url);
        o.requestCookies.insert(o.requestCookies.end(), stored.begin(), stored.end());
    }
    std::string header;
    for (const auto& c : o.requestCookies) {
        if (!header.empty()) header += "; ";
        header += c.name + "=" + c.value;
    }
    if (!header.empty()) o.requestHeaders.set("Cookie", header);
}

bool RequestRun::updatePartialDownloadSize() {
    const auto& partial = options_.temporaryFileDownloadPath;
    std::error_code ec;
    if (!options_.allowResumeForFileDownloads || !options_.downloadDestinationPath || !partial ||
        !std::filesystem::exists(*partial, ec))
        return true;
    const auto size = std::filesystem::file_size(*partial, ec);
    if (ec) {
        failWithError(requestError(FileManagementError, "Failed to get attributes for file at path '" + *partial + "'"));
        return false;
    }
    result_.partialDownloadSize = size;
    return true;
}

// One attempt: a session on a connection (a pooled one when the request may
// share one), under the status tick.
void RequestRun::startRequest() {
    if (cancelled_) return;
    requestStarted();
    result_.downloadComplete = false;
    result_.complete = false;
    result_.totalBytesRead = 0;
    result_.lastBytesRead = 0;
    if (result_.redirectCount == 0) result_.originalURL = options_.url;
    if (result_.lastBytesSent > 0) removeUploadProgressSoFar();
    result_.lastBytesSent = 0;
    result_.contentLength = 0;
    result_.responseHeaders.reset();
    if (!options_.downloadDestinationPath) result_.rawResponseData = Data{};
    appendingToPartialDownload_ = false;
    rangeRefused_ = RangeRefused::No;
    if (!message_) {
        failWithError(requestError(InternalErrorWhileBuildingRequestType, "Unable to create read stream"));
        return;
    }
    if (refuseUnspokenProxy()) return;
    settleRequestTargets();
    authentication_.applyProxyBeforeChallenge();
    authentication_.beforeSending();
    destroySession();

    HttpSession::Target target = sessionTarget();
    auto reused = chooseConnection();
    const bool persistent = options_.shouldAttemptPersistentConnection || connectionKeptForHandshake_;
    session_ = HttpSession::create(loop_, std::move(target), *message_, persistent, bodyStream(), *this,
                                   tunnelMessage_ ? &*tunnelMessage_ : nullptr);
    scheduleReadStream();
    // Held back while the throttle waits for the next second.
    const auto wakeUp = httpClass().bandwidth.wakeUpTime();
    if (wakeUp && *wakeUp > now(loop_) && PVHTTPRequest::isBandwidthThrottled()) session_->holdBack(true);
    session_->start(std::move(reused));

    if (!options_.mainRequest && listeners_.progress) {
        if (options_.shouldResetUploadProgress) {
            incrementUploadSizeBy(options_.showAccurateProgress ? static_cast<std::int64_t>(result_.postLength) : 1);
            tell([](PVHTTPRequest& r) { RequestEvents::uploadIndicatorReset(r); });
        }
        if (options_.shouldResetDownloadProgress && result_.partialDownloadSize == 0)
            tell([](PVHTTPRequest& r) { RequestEvents::downloadIndicatorReset(r); });
    }
    lastActivityTime_ = now(loop_);
    if (!statusTimer_) {
        std::weak_ptr<RequestRun> weak = weak_from_this();
        statusTimer_ = Timer::scheduled(loop_, std::chrono::milliseconds(250), true, [weak](Timer&) {
            if (auto run = weak.lock()) run->updateStatus();
        });
    }
}

// A proxy of a kind we do not speak is not spoken to in another: the
// request fails, naming it.
bool RequestRun::refuseUnspokenProxy() {
    if (!options_.hasProxy() || options_.proxyType != kProxyTypeSOCKS4) return false;
    const std::string proxy = *options_.proxyHost + ":" + std::to_string(options_.proxyPort);
    const std::string why = "The proxy " + proxy + " is a SOCKS4 proxy; only SOCKS5 proxies are supported";
    log::warning(options_.url.absoluteString() + ": " + why);
    Error error = requestError(InternalErrorWhileBuildingRequestType, "Unable to start HTTP connection");
    error.userInfo.set(kFailureReasonKey, why);
    failWithError(error);
    return true;
}

// Where the attempt connects, and how: the URL's host, through the proxy.
HttpSession::Target RequestRun::sessionTarget() const {
    HttpSession::Target target;
    target.scheme = toLower(options_.url.scheme());
    target.host = options_.url.host();
    target.port = options_.url.effectivePort();
    if (options_.url.isHttps()) {
        target.tls.validatesCertificateChain = options_.validatesSecureCertificate;
        target.tls.clientCertificateFile = options_.clientCertificateIdentity.certificateFile;
        target.tls.clientPrivateKeyFile = options_.clientCertificateIdentity.privateKeyFile;
        if (!options_.clientCertificateIdentity.empty()) target.tls.extraCertificateFiles = options_.clientCertificates;
    }
    if (options_.hasProxy()) {
        StreamProxy proxy;
        proxy.type = options_.throughHttpProxy() ? StreamProxy::Type::Http : StreamProxy::Type::Socks;
        proxy.host = *options_.proxyHost;
        proxy.port = options_.proxyPort;
        target.proxy = proxy;
    }
    return target;
}

// What the request line names, now that the proxy is known: the whole URL
// for an HTTP proxy; for an https URL through one, the tunnel's CONNECT,
// made once per message (the proxy's credentials are written into it).
void RequestRun::settleRequestTargets() {
    const bool throughHttpProxy = options_.throughHttpProxy();
    const bool tunnel = throughHttpProxy && options_.url.isHttps();
    message_->setTargetForm(throughHttpProxy && !tunnel ? RequestTargetForm::Absolute : RequestTargetForm::Origin);
    if (!tunnel) {
        tunnelMessage_.reset();
        return;
    }
    if (tunnelMessage_) return;
    tunnelMessage_ = HttpMessage::tunnel(options_.url);
    // A login the caller set for the proxy itself goes to the proxy.
    if (const std::string* own = options_.requestHeaders.find("Proxy-Authorization"))
        tunnelMessage_->headers().set("Proxy-Authorization", *own);
}

// The message the HTTP proxy on the way reads; none without one.
HttpMessage* RequestRun::proxyMessage() {
    if (!message_ || !options_.throughHttpProxy()) return nullptr;
    settleRequestTargets();
    return tunnelMessage_ ? &*tunnelMessage_ : &*message_;
}

std::shared_ptr<NSInputStream> RequestRun::bodyStream() {
    postBodyReadStream_.reset();
    std::error_code ec;
    const auto& file = options_.postBodyFilePath;
    if (options_.shouldStreamPostDataFromDisk && file && std::filesystem::exists(*file, ec)) {
        const auto& compressed = result_.compressedPostBodyFilePath;
        const bool useCompressed = compressed && std::filesystem::exists(*compressed, ec);
        postBodyReadStream_ = PVInputStream::inputStreamWithFileAtPath(useCompressed ? *compressed : *file, request_.get());
    } else if (!options_.postBody.empty()) {
        const bool compressed = options_.shouldCompressRequestBody && !result_.compressedPostBody.empty();
        postBodyReadStream_ =
            PVInputStream::inputStreamWithData(compressed ? result_.compressedPostBody : options_.postBody, request_.get());
    }
    return postBodyReadStream_;
}

// The connection record of the attempt: pooled connections for requests that
// may share one, a connection of the request's own while an NTLM handshake
// binds it, none otherwise. Answers a connection kept open for reuse.
std::shared_ptr<net::Connection> RequestRun::chooseConnection() {
    auto& pool = ConnectionPool::shared();
    pool.expire(now(loop_));
    connectionKeptForHandshake_ = false;
    const Url& url = options_.url;
    if (url.host().empty() || url.scheme().empty()) {
        connectionInfo_.reset();
        options_.shouldAttemptPersistentConnection = false;
        return nullptr;
    }
    if (result_.requestID == 0) result_.requestID = pool.nextRequestID();
    if (options_.shouldAttemptPersistentConnection) {
        connectionInfo_ = pool.choose(connectionInfo_, url, result_.requestID, now(loop_), loop_.context());
    } else if (handshakeBindsConnection()) {
        connectionKeptForHandshake_ = true;
        connectionInfo_ = pool.own(connectionInfo_, url, result_.requestID);
    } else {
        return nullptr;
    }
    result_.connectionID = connectionInfo_->id;
    return pool.takeConnection(*connectionInfo_);
}

// While an NTLM handshake runs, or the message opens one with credentials
// remembered from earlier, the attempt's connection must carry the next one.
bool RequestRun::handshakeBindsConnection() const {
    if (authentication_.bindsConnection()) return true;
    const auto opens = [](const std::optional<HttpMessage>& m, const char* name) {
        const std::string* value = m ? m->headers().find(name) : nullptr;
        return value && value->rfind("NTLM ", 0) == 0;
    };
    return opens(message_, "Authorization") || opens(message_, "Proxy-Authorization") ||
           opens(tunnelMessage_, "Proxy-Authorization");
}

// ---- supervision ----

void RequestRun::updateStatus() {
    auto keep = shared_from_this();
    checkRequestStatus();
    if (finished_ && statusTimer_) {
        statusTimer_->invalidate();
        statusTimer_.reset();
    }
}

// Idle too long: time out, unless the body's first write took it all and the
// server may still be reading it (half as long again).
bool RequestRun::shouldTimeOut() const {
    if (!session_ || !result_.readStreamIsScheduled || !lastActivityTime_) return false;
    const double timeOut = options_.timeOutSeconds;
    if (timeOut <= 0) return false;
    const auto last = std::max(*lastActivityTime_, session_->lastActivity());
    const double idle = std::chrono::duration<double>(now(loop_) - last).count();
    if (idle <= timeOut) return false;
    return result_.postLength == 0 ||
           (result_.uploadBufferSize > 0 && result_.totalBytesSent > result_.uploadBufferSize) || idle > timeOut * 1.5;
}

void RequestRun::checkRequestStatus() {
    if (cancelled_ || result_.complete) return;
    performThrottling();
    if (shouldTimeOut()) {
        if (result_.retryCount < options_.numberOfTimesToRetryOnTimeout) {
            // A new attempt on a fresh connection, continuing a partial download.
            // What was written so far is on the disk before its size is read.
            if (fileDownloadOutputStream_) fileDownloadOutputStream_->flush();
            if (!updatePartialDownloadSize()) return;
            if (message_) setResumeHeaders(message_->headers());
            // Starting over: the next answer's bytes replace the file's.
            if (result_.partialDownloadSize == 0) {
                fileDownloadOutputStream_.reset();
                inflatedFileDownloadOutputStream_.reset();
                dataDecompressor_.reset();
            }
            ++result_.retryCount;
            result_.connectionCanBeReused = false;
            destroySession();
            startRequest();
            return;
        }
        result_.complete = true;
        cancelLoad();
        failWithError(PVRequestTimedOutError());
        return;
    }
    if (session_ && result_.postLength > 0) {
        result_.lastBytesSent = result_.totalBytesSent;
        result_.totalBytesSent = session_->bytesWritten();
        if (result_.totalBytesSent > result_.lastBytesSent) {
            lastActivityTime_ = now(loop_);
            PVHTTPRequest::incrementBandwidthUsedInLastSecond(
                static_cast<unsigned long>(result_.totalBytesSent - result_.lastBytesSent));
        }
    }
    updateProgressIndicators();
}

void RequestRun::performThrottling() {
    if (!session_) return;
    PVHTTPRequest::measureBandwidthUsage();
    if (PVHTTPRequest::isBandwidthThrottled()) {
        const auto wakeUp = httpClass().bandwidth.wakeUpTime();
        if (wakeUp && *wakeUp > now(loop_)) {
            session_->holdBack(true);
            return;
        }
    }
    session_->holdBack(false);
}

// A connection the server closed under a kept-alive exchange costs one silent
// retry on a new connection.
bool RequestRun::retryUsingNewConnection() {
    if (result_.retryCount != 0) return false;
    result_.willRetryRequest = true;
    cancelLoad();
    result_.willRetryRequest = false;
    if (connectionInfo_) {
        ConnectionPool::shared().remove(connectionInfo_);
        connectionInfo_.reset();
    }
    ++result_.retryCount;
    startRequest();
    return true;
}

// ---- failing and finishing ----

void RequestRun::failWithError(const Error& error) {
    result_.complete = true;
    // A refused sign-in or a redirect loop leaves a connection that is fine.
    const bool keepConnection = error.domain == NetworkRequestErrorDomain &&
                                (error.code == AuthenticationErrorType || error.code == TooMuchRedirectionErrorType);
    if (!keepConnection) {
        if (connectionInfo_) ConnectionPool::shared().remove(connectionInfo_);
        destroySession();
    }
    if (cancelled_ || result_.error || finished_) return;
    if (PVDownloadCache* cache = options_.downloadCache; cache &&
        (options_.cachePolicy & PVFallbackToCacheIfLoadFailsCachePolicy) && cache->canUseCachedDataForRequest(cacheRequest())) {
        useDataFromCache();
        return;
    }
    result_.error = error;
    reportFailure();
    markAsFinished();
}

void RequestRun::markAsFinished() {
    if (finished_) return;
    auto keep = shared_from_this();
    destroySession();
    unscheduleReadStream();
    if (statusTimer_) {
        statusTimer_->invalidate();
        statusTimer_.reset();
    }
    // A connection record still held for this request goes: nothing will free it.
    if (connectionInfo_) ConnectionPool::shared().abandon(connectionInfo_, result_.requestID);
    finished_ = true;
    // Those waiting for what this request asked look again.
    httpClass().credentialQuestions.forget(this);
    endBackgroundTask();
    request_->operationEnded();
    // The state goes back even when nobody hears the end.
    tellFinally(std::move(endEvent_));
    if (!ownerRunsHere()) {
        // The run is freed on its own thread, after what is running now,
        // instead of by whichever thread lets the request go.
        std::shared_ptr<RequestRun> self;
        {
            std::lock_guard lock(request_->runSlot_);
            if (request_->run_.get() == this) self = std::move(request_->run_);
        }
        if (self) loop_.post([self = std::move(self)] {});
    }
    request_.reset();
}

void RequestRun::cancel() {
    if (cancelled_ || finished_ || result_.error) return;
    // A request waiting for credentials or for its delegate's word on a
    // redirect has completed an attempt but not finished: it can still be cancelled.
    const bool waiting = result_.authenticationNeeded != AuthenticationState::None || result_.needsRedirect;
    if (result_.complete && !waiting) return;
    auto keep = shared_from_this();
    if (request_) request_->cancelled_ = true;
    // What was under way goes first, so what the request hears of its files is final.
    result_.complete = true;
    cancelLoad();
    failWithError(PVRequestCancelledError());
    cancelled_ = true;
}

// Tears the attempt down: the PAC work, the session, the body stream and the
// partial answer and its files, as far as they will not be used again.
void RequestRun::cancelLoad() {
    if (PACFileRequest_) {
        auto pac = std::move(PACFileRequest_);
        pac->clearDelegatesAndCancel();
    }
    if (PACFileReadStream_) {
        PACFileReadStream_->setDelegate(nullptr);
        PACFileReadStream_->close();
        PACFileReadStream_.reset();
        PACFileData_.clear();
    }
    if (pacTimer_) {
        pacTimer_->invalidate();
        pacTimer_.reset();
    }
    destroySession();
    postBodyReadStream_.reset();
    if (!options_.downloadDestinationPath) {
        if (!result_.complete) result_.rawResponseData.reset();
    } else {
        if (fileDownloadOutputStream_) fileDownloadOutputStream_.reset();
        if (inflatedFileDownloadOutputStream_) inflatedFileDownloadOutputStream_.reset();
        if (!result_.complete && !options_.allowResumeForFileDownloads) removeTemporaryDownloadFile();
        // A resume inflates the whole file again: what was inflated so far is of no use.
        removeTemporaryUncompressedDownloadFile();
    }
    if (result_.authenticationNeeded == AuthenticationState::None && !result_.willRetryRequest) {
        removeTemporaryUploadFile();
        removeTemporaryCompressedUploadFile();
    }
}

void RequestRun::destroySession() {
    if (!session_) return;
    unscheduleReadStream();
    session_->close();
    session_.reset();
}

// After an answer read whole: its connection waits in its record for the
// next request to the same place (or for the handshake's next step).
void RequestRun::releaseConnection(std::shared_ptr<net::Connection> connection) {
    if (!connectionInfo_) return;
    auto& pool = ConnectionPool::shared();
    const auto expires = now(loop_) + seconds(options_.persistentConnectionTimeoutSeconds);
    pool.release(*connectionInfo_, expires, result_.connectionCanBeReused ? std::move(connection) : nullptr);
}

void RequestRun::scheduleReadStream() {
    if (result_.readStreamIsScheduled) return;
    result_.readStreamIsScheduled = true;
    networkActivityStarted();
}

void RequestRun::unscheduleReadStream() {
    if (!result_.readStreamIsScheduled) return;
    result_.readStreamIsScheduled = false;
    networkActivityEnded();
}

// ---- temporary files ----

bool RequestRun::removeTemporaryUploadFile() {
    if (!result_.didCreateTemporaryPostDataFile) return true;
    std::optional<Error> error;
    const bool ok = removeFile(options_.postBodyFilePath, &error);
    options_.postBodyFilePath.reset();
    result_.didCreateTemporaryPostDataFile = false;
    if (!ok) failWithError(*error);
    return ok;
}

bool RequestRun::removeTemporaryCompressedUploadFile() {
    std::optional<Error> error;
    const bool ok = removeFile(result_.compressedPostBodyFilePath, &error);
    result_.compressedPostBodyFilePath.reset();
    if (!ok) failWithError(*error);
    return ok;
}

bool RequestRun::removeTemporaryDownloadFile() {
    const auto path = options_.temporaryFileDownloadPath;
    if (path) forgetPartialDownloadNote(*path);
    std::optional<Error> error;
    const bool ok = removeFile(path, &error);
    options_.temporaryFileDownloadPath.reset();
    if (!ok) failWithError(*error);
    return ok;
}

bool RequestRun::removeTemporaryUncompressedDownloadFile() {
    std::optional<Error> error;
    const bool ok = removeFile(options_.temporaryUncompressedDataDownloadPath, &error);
    options_.temporaryUncompressedDataDownloadPath.reset();
    if (!ok) failWithError(*error);
    return ok;
}

// ---- answers from the request's owner ----

void RequestRun::retryWithCredentials(CredentialUpdate update) {
    if (cancelled_ || result_.error || finished_) return;
    options_.username = std::move(update.username);
    options_.password = std::move(update.password);
    options_.domain = std::move(update.domain);
    options_.proxyUsername = std::move(update.proxyUsername);
    options_.proxyPassword = std::move(update.proxyPassword);
    options_.proxyDomain = std::move(update.proxyDomain);
    if (!(update.url == options_.url)) {
        // A new URL: its challenges are not these, and its message is new.
        options_.url = std::move(update.url);
        authentication_.forget();
        message_.reset();
        result_.redirectURL.reset();
    }
    if (!message_) main();
    else authentication_.attemptToApplyCredentialsAndResume();
}

void RequestRun::cancelAuthentication() {
    if (finished_) return;
    authentication_.failAuthentication();
}

void RequestRun::redirectTo(Url url) {
    if (cancelled_ || result_.error || finished_) return;
    result_.redirectURL = std::move(url);
    performRedirect();
}

// ---- background tasks ----

void RequestRun::startBackgroundTask() {
    std::weak_ptr<RequestRun> weak = weak_from_this();
    RunLoop* loop = &loop_;
    backgroundTask_ = BackgroundTasks::begin([weak, loop] {
        // The time granted in the background is up: the request stops.
        loop->post([weak] {
            if (auto run = weak.lock()) run->cancel();
        });
    });
}

void RequestRun::endBackgroundTask() {
    if (!backgroundTask_) return;
    BackgroundTasks::end(*backgroundTask_);
    backgroundTask_.reset();
}

}  // namespace pv
