// One attempt of a request on its thread: the read stream, the persistent
// connection record, the 0.25 s status timer with its time-out, stream
// events, the retry on a lost connection, failing and finishing.
#include <cerrno>
#include <filesystem>

#include "http/download_cache.h"
#include "http/http_request_internal.h"
#include "http/input_stream.h"
#include "platform/core/log.h"

namespace pv {

namespace {
// The events a request's stream client is registered for; unscheduleReadStream later registers
// zero events and no callback, so a held-back stream delivers nothing.
constexpr int kNetworkEvents = kStreamEventHasBytesAvailable | kStreamEventErrorOccurred | kStreamEventEndEncountered;

// Builds the value kept under the underlying-error key: a copy of the error's userInfo with
// "domain" and "code" set last, so those two win over any userInfo entries of the same name.
Value errorValue(const Error& e) {
    Dictionary d = e.userInfo;
    d.set("domain", e.domain);
    d.set("code", static_cast<long long>(e.code));
    return Value(std::move(d));
}
}  // namespace

// Starts one attempt from scratch. The time-out retry and the lost-connection retry both call it
// again, so every counter, buffer and flag of the previous attempt is reset before a stream is
// built. It then picks a connection record, opens the stream and arms the status timer. A
// cancelled request starts nothing.
void PVHTTPRequest::startRequest() {
    if (isCancelled()) return;
    requestStarted();
    setDownloadComplete(false);
    setComplete(false);
    setTotalBytesRead(0);
    setLastBytesRead(0);
    // Only the first attempt records the original URL, so after redirects it still names where the
    // chain began.
    if (redirectCount() == 0) setOriginalURL(url_);
    // Upload progress reported by an earlier attempt is taken back before the byte count restarts,
    // so a resent body is not counted twice.
    if (lastBytesSent() > 0) removeUploadProgressSoFar();
    setLastBytesSent(0);
    setContentLength(0);
    setResponseHeaders(std::nullopt);
    // With no destination file the answer is collected in memory, so an empty buffer replaces
    // whatever the earlier attempt read.
    if (!downloadDestinationPath()) setRawResponseData(Data{});
    setReadStreamIsScheduled(false);

    std::shared_ptr<PVInputStream> body;
    const auto bodyPath = postBodyFilePath();
    std::error_code ec;
    // The body is streamed from disk only if the file exists; an error from exists lands in ec and
    // counts as absent, falling through to the in-memory body. The compressed file is preferred
    // when it exists.
    if (shouldStreamPostDataFromDisk() && bodyPath && std::filesystem::exists(*bodyPath, ec)) {
        const auto compressed = compressedPostBodyFilePath();
        const bool useCompressed = compressed && std::filesystem::exists(*compressed, ec);
        body = PVInputStream::inputStreamWithFileAtPath(useCompressed ? *compressed : *bodyPath, this);
    } else if (hasPostBody()) {
        // The compressed in-memory body is sent only when compression is on and it is non-empty;
        // otherwise the plain body is sent.
        body = PVInputStream::inputStreamWithData(
            shouldCompressRequestBody() && !compressedPostBody().empty() ? compressedPostBody() : postBody(), this);
    }
    postBodyReadStream_ = body;
    // The body stream is stored before this check, so cancelLoad can still release it on this
    // failure path.
    if (!request_) {
        failWithError(requestError(InternalErrorWhileBuildingRequestType, "Unable to create read stream"));
        return;
    }
    auto stream = HttpReadStream::create(*request_, body);
    readStream_ = stream;

    if (url_.isHttps()) {
        TlsSettings tls = clientCertificateIdentity();
        tls.validatesCertificateChain = validatesSecureCertificate();
        stream->setTlsSettings(tls);
    }
    if (proxyHost() && proxyPort() != 0) applyProxyToStream(*stream);

    std::shared_ptr<HttpReadStream> oldStream;
    // chooseConnection may hand back, in oldStream, the stream last bound to the record it reuses;
    // that stream is closed only after the new one has been given its chance to open, and only if
    // it is a different stream.
    chooseConnection(stream, oldStream);

    // Held back while the throttle waits for the next second (a wake-up time
    // left from before the throttle was switched off holds nothing back).
    const auto wakeUp = httpClass().bandwidth.wakeUpTime();
    // A stream held back here stays unscheduled until performThrottling, run on a status tick,
    // finds the wake-up time passed.
    if (!readStreamIsScheduled() && (!wakeUp || *wakeUp <= now() || !isBandwidthThrottled())) scheduleReadStream();
    std::weak_ptr<PVHTTPRequest> weak = std::static_pointer_cast<PVHTTPRequest>(shared_from_this());
    const bool clientSet = attachClient();
    // open is tried only when the client callback was accepted.
    const bool opened = clientSet && stream->open();
    if (oldStream && oldStream != stream) oldStream->close();
    if (!opened) {
        // Marking the connection unusable makes destroyReadStream close the stream instead of
        // leaving it open for reuse.
        setConnectionCanBeReused(false);
        destroyReadStream();
        failWithError(requestError(InternalErrorWhileBuildingRequestType, "Unable to start HTTP connection"));
        return;
    }

    // A HEAD request run on behalf of a main request resets no progress indicators.
    if (!(mainRequest() && requestMethod() == "HEAD") && hasProgressListeners()) {
        if (shouldResetUploadProgress()) {
            // The upload total grows by the body length when accurate progress is shown, else by
            // one unit per request: a 2000-byte body adds 2000 or 1.
            incrementUploadSizeBy(showAccurateProgress() ? static_cast<std::int64_t>(postLength()) : 1);
            performOnMain([](PVHTTPRequest& r) {
                if (auto* d = r.uploadProgressDelegate()) d->setProgress(0);
            });
        }
        // A resumed download keeps the progress already shown, so the reset only happens when no
        // partial download exists.
        if (shouldResetDownloadProgress() && partialDownloadSize() == 0) {
            performOnMain([](PVHTTPRequest& r) {
                if (auto* d = r.downloadProgressDelegate()) d->setProgress(0);
            });
        }
    }

    // Stamping activity before the timer exists keeps the first tick from measuring idleness
    // against an old time.
    lastActivityTime_ = now();
    // A repeating 250 ms tick; the weak capture lets the request be destroyed while the timer
    // still exists, and setStatusTimer invalidates any timer of an earlier attempt.
    setStatusTimer(Timer::scheduled(runLoop(), std::chrono::milliseconds(250), true, [weak](Timer&) {
        if (auto self = weak.lock()) self->updateStatus();
    }));
}

// Binds the new stream to a connection record for its host, scheme and port (0 when the URL gives
// none). Pooled records are shared across requests; a record whose request field is set is busy
// and is skipped by lookups. All record and pool changes happen under connectionsLock.
void PVHTTPRequest::chooseConnection(const std::shared_ptr<HttpReadStream>& stream,
                                     std::shared_ptr<HttpReadStream>& oldStream) {
    auto& c = httpClass();
    expirePersistentConnections();
    std::lock_guard lock(c.connectionsLock);
    connectionKeptForHandshake_ = false;
    // Without a host or scheme there is no place to key a record on, and persistence stays off for
    // later attempts as well.
    if (url_.host().empty() || url_.scheme().empty()) {
        connectionInfo_.reset();
        setShouldAttemptPersistentConnection(false);
        return;
    }
    const int port = url_.port().value_or(0);
    if (!shouldAttemptPersistentConnection()) {
        // Neither persistent nor bound by a handshake: the stream is not marked persistent at all.
        if (!handshakeBindsConnection()) return;
        // An NTLM handshake authenticates its connection: its attempts keep one
        // of their own, outside the pool, though the request shares none.
        connectionKeptForHandshake_ = true;
        if (connectionInfo_ && (connectionInfo_->host != url_.host() || connectionInfo_->scheme != url_.scheme() ||
                                connectionInfo_->port != port))
            connectionInfo_.reset();
        if (connectionInfo_ && connectionInfo_->stream) oldStream = connectionInfo_->stream;
        if (!connectionInfo_) {
            connectionInfo_ = std::make_shared<PVConnectionRecord>();
            connectionInfo_->id = ++c.nextConnectionNumberToCreate;
            connectionInfo_->host = url_.host();
            connectionInfo_->port = port;
            connectionInfo_->scheme = url_.scheme();
        }
        // The request ID is drawn once from the class counter and reused by every later attempt;
        // storing it on the record marks the record busy.
        if (requestID() == 0) setRequestID(++c.nextRequestID);
        connectionInfo_->request = requestID();
        connectionInfo_->stream = stream;
        stream->setPersistentConnection(true, connectionInfo_->id);
        return;
    }
    if (connectionInfo_) {
        auto& r = *connectionInfo_;
        // A record from an earlier attempt is kept only for the same place and while unexpired; an
        // expired one also leaves the pool. A record with no expiry never expires here.
        if (r.host != url_.host() || r.scheme != url_.scheme() || r.port != port) {
            connectionInfo_.reset();
        } else if (r.expires && *r.expires < now()) {
            std::erase(c.persistentConnectionsPool, connectionInfo_);
            connectionInfo_.reset();
        }
    }
    if (!connectionInfo_) {
        // Looks for a free record to the same place; the loop does not stop, so the last match in
        // the pool wins.
        for (const auto& r : c.persistentConnectionsPool)
            if (!r->request && r->host == url_.host() && r->scheme == url_.scheme() && r->port == port) connectionInfo_ = r;
    }
    if (connectionInfo_ && connectionInfo_->stream) oldStream = connectionInfo_->stream;
    // A new record takes the next connection number and joins the pool, so later requests can find
    // it once it is freed.
    if (!connectionInfo_) {
        connectionInfo_ = std::make_shared<PVConnectionRecord>();
        connectionInfo_->id = ++c.nextConnectionNumberToCreate;
        connectionInfo_->host = url_.host();
        connectionInfo_->port = port;
        connectionInfo_->scheme = url_.scheme();
        c.persistentConnectionsPool.push_back(connectionInfo_);
    }
    if (requestID() == 0) setRequestID(++c.nextRequestID);
    connectionInfo_->request = requestID();
    connectionInfo_->stream = stream;
    stream->setPersistentConnection(true, connectionInfo_->id);
}

// While an NTLM handshake runs, or the message opens one with credentials
// remembered from earlier, the attempt's connection must carry the next one.
bool PVHTTPRequest::handshakeBindsConnection() const {
    // Either authentication object binding its connection decides at once; otherwise a header
    // value starting with "NTLM " (case and trailing space included) in either header does.
    if ((requestAuthentication_ && requestAuthentication_->bindsConnection()) ||
        (proxyAuthentication_ && proxyAuthentication_->bindsConnection()))
        return true;
    if (!request_) return false;
    for (const char* name : {"Authorization", "Proxy-Authorization"})
        if (const std::string* value = request_->headers().find(name); value && value->rfind("NTLM ", 0) == 0)
            return true;
    return false;
}

void PVHTTPRequest::setStatusTimer(std::shared_ptr<Timer> timer) {
    // Passing the current timer again leaves it running; passing null stops the ticks.
    if (statusTimer_ && statusTimer_ != timer) statusTimer_->invalidate();
    statusTimer_ = std::move(timer);
}

void PVHTTPRequest::updateStatus() {
    // keep holds the request alive through the check, since markAsFinished can drop the request's
    // own reference.
    auto keep = std::static_pointer_cast<PVHTTPRequest>(shared_from_this());
    checkRequestStatus();
    if (!inProgress()) setStatusTimer(nullptr);
}

// Only a scheduled stream is timed, so a stream held back by the throttle never times out. A
// timeout of zero or less disables the check. Example with a 10 s timeout and a body of 1 MB,
// buffer 128 KB, 64 KB sent: idle 12 s does not time out, idle 16 s does (past 15 s); with no body
// any idle time past 10 s does.
bool PVHTTPRequest::shouldTimeOut() {
    if (!readStream_ || !readStreamIsScheduled() || !lastActivityTime_) return false;
    const double timeout = timeOutSeconds();
    if (timeout <= 0) return false;
    const double idle = std::chrono::duration<double>(now() - *lastActivityTime_).count();
    if (idle <= timeout) return false;
    return postLength() == 0 || (uploadBufferSize() > 0 && totalBytesSent() > uploadBufferSize()) || idle > timeout * 1.5;
}

void PVHTTPRequest::checkRequestStatus() {
    // cancelledLock_ is held for the whole check, including the restart and failure paths.
    std::unique_lock lock(cancelledLock_);
    if (cancelled_ || complete()) return;
    performThrottling();
    if (shouldTimeOut()) {
        // A retry resumes from the bytes already on disk: 4096 saved bytes give "Range:
        // bytes=4096-", and If-Range carries the saved validator when one was kept.
        if (retryCount() < numberOfTimesToRetryOnTimeout()) {
            updatePartialDownloadSize();
            if (partialDownloadSize() != 0 && request_) {
                request_->headers().set("Range", "bytes=" + std::to_string(partialDownloadSize()) + "-");
                const auto note = partialDownloadNote(*temporaryFileDownloadPath());
                if (!note.validator.empty()) request_->headers().set("If-Range", note.validator);
            }
            setRetryCount(retryCount() + 1);
            // The idle attempt goes; a new one starts on a fresh stream.
            setConnectionCanBeReused(false);
            destroyReadStream();
            startRequest();
            return;
        }
        // Out of retries: the failure is recorded, then the load is torn down and the request
        // marked complete.
        failWithError(PVRequestTimedOutError());
        cancelLoad();
        setComplete(true);
        return;
    }
    // Upload progress comes from the bytes the stream reports written; any growth counts as
    // activity and is charged to the bandwidth meter: going from 8000 to 12000 charges 4000.
    if (readStream_ && postLength() > 0) {
        setLastBytesSent(totalBytesSent());
        setTotalBytesSent(readStream_->bytesWritten());
        if (totalBytesSent() > lastBytesSent()) {
            lastActivityTime_ = now();
            incrementBandwidthUsedInLastSecond(static_cast<unsigned long>(totalBytesSent() - lastBytesSent()));
        }
    }
    updateProgressIndicators();
}

// Ignored once the request is complete or cancelled. After the event is handled the throttle is
// rechecked; a fully read answer then either leads to a redirect or has credentials applied before
// the request resumes.
void PVHTTPRequest::handleNetworkEvent(StreamEvent event) {
    std::lock_guard lock(cancelledLock_);
    if (complete() || cancelled_) return;
    auto keep = std::static_pointer_cast<PVHTTPRequest>(shared_from_this());
    switch (event) {
        case kStreamEventErrorOccurred: handleStreamError(); break;
        case kStreamEventEndEncountered: handleStreamComplete(); break;
        case kStreamEventHasBytesAvailable: handleBytesAvailable(); break;
    }
    performThrottling();
    if (downloadComplete() && needsRedirect()) {
        PVHTTPRequestDelegate* d = delegate();
        const auto sel = willRedirectSelector();
        // The delegate answers when a selector is set and either it is a custom one or the
        // delegate implements willRedirectToURL; the redirect URL is cleared before the hand-off
        // so it is given out once, and with no one to ask the redirect happens directly.
        const bool delegateAnswers =
            d && sel && (sel != &PVHTTPRequestDelegate::willRedirectToURL || d->respondsTo(DelegateMessage::willRedirectToURL));
        auto q = queue();
        const bool queueAnswers = q && q->respondsTo(DelegateMessage::willRedirectToURL);
        if (delegateAnswers || queueAnswers) {
            const auto target = redirectURL();
            setRedirectURL(std::nullopt);
            if (target) requestWillRedirectToURL(*target);
        } else {
            performRedirect();
        }
    } else if (downloadComplete() && authenticationNeeded() != AuthenticationState::None) {
        attemptToApplyCredentialsAndResume();
    }
}

void PVHTTPRequest::handleStreamError() {
    // The stream's own error is used when there is one, else a generic one with code -1.
    const Error underlying = readStream_ && readStream_->error()
                                 ? *readStream_->error()
                                 : Error::make(kCFNetworkErrorDomain, -1, "the connection failed");
    // An error already recorded is not reported again; the load is only torn down.
    if (error()) {
        cancelLoad();
        return;
    }
    // ENOTCONN, EPIPE or an HTTP connection-lost error count as a lost connection, which is
    // retried once on a fresh connection.
    const bool lost = (underlying.domain == kPosixErrorDomain && (underlying.code == ENOTCONN || underlying.code == EPIPE)) ||
                      (underlying.domain == kCFNetworkErrorDomain && underlying.code == kCFErrorHTTPConnectionLost);
    if (lost && retryUsingNewConnection()) return;
    cancelLoad();
    // OSStatus codes from -9818 to -9800 inclusive get the SSL wording.
    const bool ssl = underlying.domain == kOSStatusErrorDomain && underlying.code >= -9818 && underlying.code <= -9800;
    Error e = requestError(ConnectionFailureErrorType,
                           ssl ? "A connection failure occurred: SSL problem (Possible causes may include a "
                                 "bad/expired/self-signed certificate, clock set to wrong date)"
                               : "A connection failure occurred");
    e.userInfo.set(kUnderlyingErrorKey, errorValue(underlying));
    failWithError(e);
    checkRequestStatus();
}

// Only the first attempt is retried: the count goes to 1 here, so a second lost connection fails
// normally. willRetryRequest is set during cancelLoad so the upload files survive for the new
// attempt, and dropping the record from the pool makes chooseConnection create a fresh one instead
// of finding the broken connection.
bool PVHTTPRequest::retryUsingNewConnection() {
    if (retryCount() != 0) return false;
    setWillRetryRequest(true);
    cancelLoad();
    setWillRetryRequest(false);
    {
        auto& c = httpClass();
        std::lock_guard lock(c.connectionsLock);
        if (connectionInfo_) {
            connectionInfo_->request.reset();
            std::erase(c.persistentConnectionsPool, connectionInfo_);
            connectionInfo_.reset();
        }
    }
    setRetryCount(retryCount() + 1);
    startRequest();
    return true;
}

void PVHTTPRequest::failWithError(const Error& theError) {
    // Complete is set first, so status ticks and stream events stop acting on this request.
    setComplete(true);
    // Authentication and too-many-redirects failures keep the stream and record, as the next step
    // can go on over the same connection; every other error frees the record, drops it from the
    // pool and destroys the stream.
    const bool keepConnection = theError.domain == NetworkRequestErrorDomain &&
                                (theError.code == AuthenticationErrorType || theError.code == TooMuchRedirectionErrorType);
    if (!keepConnection) {
        auto& c = httpClass();
        {
            std::lock_guard lock(c.connectionsLock);
            if (connectionInfo_) {
                connectionInfo_->request.reset();
                std::erase(c.persistentConnectionsPool, connectionInfo_);
            }
        }
        destroyReadStream();
    }
    if (connectionCanBeReused() && connectionInfo_) {
        std::lock_guard lock(httpClass().connectionsLock);
        // A reusable connection gets an expiry of now plus the persistent timeout;
        // chooseConnection drops the record once that time passes.
        connectionInfo_->expires = now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(persistentConnectionTimeoutSeconds()));
    }
    // A cancelled request, or one that already has an error, reports nothing more.
    if (isCancelled() || error()) return;
    // Before an error is reported, a cache whose policy carries that flag and can answer the
    // request supplies the data instead.
    if (PVDownloadCache* cache = downloadCache(); cache && (cachePolicy() & 64) && cache->canUseCachedDataForRequest(*this)) {
        useDataFromCache();
        return;
    }
    setError(theError);
    PVHTTPRequest* reporter = this;
    // The error is copied onto the main request, which then reports it.
    if (PVHTTPRequest* main = mainRequest()) {
        main->setError(theError);
        reporter = main;
    }
    // A PAC file request reports on the current thread; every other failure is posted to the main
    // thread with a strong reference to the reporter.
    if (isPACFileRequest()) {
        reporter->reportFailure();
    } else {
        auto keepReporter = std::static_pointer_cast<PVHTTPRequest>(reporter->shared_from_this());
        performOnMainThread([keepReporter] { keepReporter->reportFailure(); }, RunLoop::isMainThread());
    }
    if (inProgress()) markAsFinished();
}

void PVHTTPRequest::markAsFinished() {
    // keep holds the request while self_ is reset, which may release its last other owner.
    auto keep = std::static_pointer_cast<PVHTTPRequest>(shared_from_this());
    // A body file of our own lives as long as the request may send it again.
    removeTemporaryUploadFile();
    removeTemporaryCompressedUploadFile();
    // operationDidFinish fires only on the first call, so repeated failures or cancels finish the
    // operation once.
    const bool wasFinished = finished_;
    setInProgress(false);
    finished_ = true;
    setStatusTimer(nullptr);
    self_.reset();
    if (!wasFinished) operationDidFinish();
}

// Tears down the running load: the PAC lookup and its timer, the read and body streams, and the
// download outputs. The PAC request is cleared from the member before it is cancelled, so anything
// reached during that cancel finds none.
void PVHTTPRequest::cancelLoad() {
    if (PACFileRequest_) {
        auto pac = PACFileRequest_;
        PACFileRequest_.reset();
        pac->clearDelegatesAndCancel();
    }
    if (pacTimer_) {
        pacTimer_->invalidate();
        pacTimer_.reset();
    }
    destroyReadStream();
    postBodyReadStream_.reset();
    if (!downloadDestinationPath()) {
        // Bytes collected in memory are dropped only if the answer was not complete.
        if (!complete()) setRawResponseData(std::nullopt);
    } else {
        if (fileDownloadOutputStream_) {
            fileDownloadOutputStream_->close();
            fileDownloadOutputStream_.reset();
        }
        if (inflatedFileDownloadOutputStream_) {
            inflatedFileDownloadOutputStream_->close();
            inflatedFileDownloadOutputStream_.reset();
        }
        // An incomplete partial file stays when resuming is allowed, so a later attempt can
        // continue from it.
        if (!complete() && !allowResumeForFileDownloads()) removeTemporaryDownloadFile();
        // A resume inflates the whole file again: a part inflated so far is of no use.
        removeTemporaryUncompressedDownloadFile();
    }
    // Upload files survive while authentication is pending or a retry is coming, as those attempts
    // send the body again.
    if (authenticationNeeded() == AuthenticationState::None && !willRetryRequest()) {
        removeTemporaryUploadFile();
        removeTemporaryCompressedUploadFile();
    }
}

void PVHTTPRequest::destroyReadStream() {
    if (!readStream_) return;
    // Unscheduling first detaches the callback and returns the running-count slot.
    unscheduleReadStream();
    // Only a connection whose answer was read whole can serve another request.
    if (!connectionCanBeReused() || !downloadComplete()) readStream_->close();
    readStream_.reset();
}

bool PVHTTPRequest::attachClient() {
    // The weak capture keeps the stream's callback from owning the request; the result is whether
    // the stream accepted the client.
    std::weak_ptr<PVHTTPRequest> weak = std::static_pointer_cast<PVHTTPRequest>(shared_from_this());
    return readStream_->setClient(kNetworkEvents, [weak](StreamEvent event) {
        if (auto self = weak.lock()) self->handleNetworkEvent(event);
    });
}

void PVHTTPRequest::scheduleReadStream() {
    // The scheduled flag guards the count: each schedule adds one to runningRequestCount and the
    // matching unschedule takes it off.
    if (!readStream_ || readStreamIsScheduled()) return;
    {
        auto& c = httpClass();
        std::lock_guard lock(c.connectionsLock);
        ++c.runningRequestCount;
    }
    lastActivityTime_ = now();
    attachClient();
    readStream_->schedule(runLoop());
    setReadStreamIsScheduled(true);
}

void PVHTTPRequest::performThrottling() {
    if (!readStream_) return;
    // Bandwidth is measured on every call; while the throttle's wake-up time lies ahead the stream
    // is held back and nothing else is done.
    measureBandwidthUsage();
    if (isBandwidthThrottled()) {
        const auto wakeUp = httpClass().bandwidth.wakeUpTime();
        if (wakeUp && *wakeUp > now()) {
            unscheduleReadStream();
            return;
        }
    }
    // An answer read whole has nothing more to deliver.
    if (!readStreamIsScheduled() && !complete()) scheduleReadStream();
}

void PVHTTPRequest::unscheduleReadStream() {
    if (!readStream_ || !readStreamIsScheduled()) return;
    {
        auto& c = httpClass();
        std::lock_guard lock(c.connectionsLock);
        --c.runningRequestCount;
    }
    readStream_->setClient(0, nullptr);
    readStream_->unschedule();
    setReadStreamIsScheduled(false);
}

namespace {
// An absent path counts as success, and so does a file already gone, since remove reports no error
// then; only a reported error gives false.
bool removeFile(const std::optional<std::string>& path) {
    if (!path) return true;
    std::error_code ec;
    std::filesystem::remove(*path, ec);
    return !ec;
}
}  // namespace

bool PVHTTPRequest::removeTemporaryUploadFile() {
    // A body file the caller supplied is never deleted; only one this request created is.
    if (!didCreateTemporaryPostDataFile()) return true;
    const bool ok = removeFile(postBodyFilePath());
    setPostBodyFilePath(std::nullopt);
    setDidCreateTemporaryPostDataFile(false);
    return ok;
}

bool PVHTTPRequest::removeTemporaryCompressedUploadFile() {
    const bool ok = removeFile(compressedPostBodyFilePath());
    setCompressedPostBodyFilePath(std::nullopt);
    return ok;
}

bool PVHTTPRequest::removeTemporaryDownloadFile() {
    const auto path = temporaryFileDownloadPath();
    // The partial-download note is forgotten before the file goes, so a later resume cannot use a
    // validator for data that no longer exists.
    if (path) forgetPartialDownloadNote(*path);
    const bool ok = removeFile(path);
    setTemporaryFileDownloadPath(std::nullopt);
    return ok;
}

bool PVHTTPRequest::removeTemporaryUncompressedDownloadFile() {
    const bool ok = removeFile(temporaryUncompressedDataDownloadPath());
    setTemporaryUncompressedDataDownloadPath(std::nullopt);
    return ok;
}

}  // namespace pv
