// Creation, configuration, body and header building, the operation body and
// cancelling of a request.
#include "http/http_request.h"

#include <filesystem>
#include <fstream>

#include "http/download_cache.h"
#include "http/http_request_internal.h"
#include "http/input_stream.h"
#include "platform/core/crypto.h"
#include "platform/core/log.h"

namespace pv {

namespace {
constexpr std::size_t kFileCopyChunk = 262144;

std::string temporaryFilePath() {
    return (std::filesystem::temp_directory_path() / crypto::uuidString()).string();
}
}  // namespace

PVHTTPRequest::PVHTTPRequest(const Url& url)
    : requestID_(0),
      clientCertificateIdentity_(),
      mainRequest_(nullptr),
      downloadCache_(PVHTTPRequest::defaultCache()),
      runLoopMode_("kCFRunLoopDefaultMode"),
      didStartSelector_(&PVHTTPRequestDelegate::requestStarted),
      didReceiveResponseHeadersSelector_(&PVHTTPRequestDelegate::didReceiveResponseHeaders),
      willRedirectSelector_(&PVHTTPRequestDelegate::willRedirectToURL),
      didFinishSelector_(&PVHTTPRequestDelegate::requestFinished),
      didFailSelector_(&PVHTTPRequestDelegate::requestFailed),
      didReceiveDataSelector_(&PVHTTPRequestDelegate::didReceiveData),
      complete_(false),
      inProgress_(false),
      useCookiePersistence_(true),
      useKeychainPersistence_(false),
      useSessionPersistence_(true),
      allowCompressedResponse_(true),
      shouldCompressRequestBody_(false),
      shouldStreamPostDataFromDisk_(false),
      didCreateTemporaryPostDataFile_(false),
      haveBuiltRequestHeaders_(false),
      allowResumeForFileDownloads_(false),
      showAccurateProgress_(true),
      shouldResetUploadProgress_(true),
      shouldResetDownloadProgress_(true),
      useHTTPVersionOne_(false),
      shouldRedirect_(true),
      validatesSecureCertificate_(true),
      shouldPresentAuthenticationDialog_(false),
      shouldPresentProxyAuthenticationDialog_(true),
      shouldPresentCredentialsBeforeChallenge_(true),
      willRetryRequest_(false),
      shouldAttemptPersistentConnection_(true),
      connectionCanBeReused_(false),
      shouldUseRFC2616RedirectBehaviour_(false),
      didUseCachedResponse_(false),
      shouldContinueWhenAppEntersBackground_(false),
      shouldWaitToInflateCompressedResponses_(true),
      haveBuiltPostBody_(false),
      updatedProgress_(false),
      needsRedirect_(false),
      readStreamIsScheduled_(false),
      downloadComplete_(false),
      isPACFileRequest_(false),
      isSynchronous_(false),
      responseStatusCode_(0),
      tag_(0),
      authenticationRetryCount_(0),
      proxyAuthenticationRetryCount_(0),
      proxyPort_(0),
      authenticationNeeded_(AuthenticationState::None),
      numberOfTimesToRetryOnTimeout_(0),
      retryCount_(0),
      cachePolicy_(0),
      cacheStoragePolicy_(0),
      redirectCount_(0),
      defaultResponseEncoding_(NSISOLatin1StringEncoding),
      responseEncoding_(NSISOLatin1StringEncoding),
      contentLength_(0),
      partialDownloadSize_(0),
      postLength_(0),
      totalBytesRead_(0),
      totalBytesSent_(0),
      lastBytesRead_(0),
      lastBytesSent_(0),
      uploadBufferSize_(0),
      timeOutSeconds_(PVHTTPRequest::defaultTimeOutSeconds()),
      persistentConnectionTimeoutSeconds_(60.0),
      secondsToCache_(0),
      url_(url) {}

PVHTTPRequest::~PVHTTPRequest() {
    if (statusTimer_) statusTimer_->invalidate();
    if (pacTimer_) pacTimer_->invalidate();
    // The last owner may be on any thread; the stream is closed on its own.
    if (readStream_) {
        if (runLoop_) runLoop_->post([stream = std::move(readStream_)] { stream->close(); });
        else readStream_->close();
    }
}

std::shared_ptr<PVHTTPRequest> PVHTTPRequest::requestWithURL(const Url& url) {
    return std::shared_ptr<PVHTTPRequest>(new PVHTTPRequest(url));
}

std::shared_ptr<PVHTTPRequest> PVHTTPRequest::requestWithURL(const Url& url, PVDownloadCache* cache, int cachePolicy) {
    auto r = requestWithURL(url);
    r->setDownloadCache(cache);
    r->setCachePolicy(cachePolicy);
    return r;
}

std::shared_ptr<PVHTTPRequest> PVHTTPRequest::copy() const {
    auto r = std::shared_ptr<PVHTTPRequest>(new PVHTTPRequest(url()));
    copyInto(*r);
    return r;
}

void PVHTTPRequest::copyInto(PVHTTPRequest& r) const {
    r.setDelegate(delegate());
    r.setRequestMethod(requestMethod());
    r.setPostBody(postBody());
    r.setShouldStreamPostDataFromDisk(shouldStreamPostDataFromDisk());
    r.setPostBodyFilePath(postBodyFilePath());
    r.setRequestHeaders(requestHeaders());
    r.setRequestCookies(requestCookies());
    r.setUseCookiePersistence(useCookiePersistence());
    r.setUseKeychainPersistence(useKeychainPersistence());
    r.setUseSessionPersistence(useSessionPersistence());
    r.setAllowCompressedResponse(allowCompressedResponse());
    r.setDownloadDestinationPath(downloadDestinationPath());
    r.setTemporaryFileDownloadPath(temporaryFileDownloadPath());
    r.setUsername(username());
    r.setPassword(password());
    r.setDomain(domain());
    r.setProxyUsername(proxyUsername());
    r.setProxyPassword(proxyPassword());
    r.setProxyDomain(proxyDomain());
    r.setProxyHost(proxyHost());
    r.setProxyPort(proxyPort());
    r.setProxyType(proxyType());
    r.setUploadProgressDelegate(uploadProgressDelegate());
    r.setDownloadProgressDelegate(downloadProgressDelegate());
    r.setShouldPresentAuthenticationDialog(shouldPresentAuthenticationDialog());
    r.setShouldPresentProxyAuthenticationDialog(shouldPresentProxyAuthenticationDialog());
    r.setPostLength(postLength());
    r.setHaveBuiltPostBody(haveBuiltPostBody());
    r.setDidStartSelector(didStartSelector());
    r.setDidFinishSelector(didFinishSelector());
    r.setDidFailSelector(didFailSelector());
    r.setTimeOutSeconds(timeOutSeconds());
    r.setShouldResetDownloadProgress(shouldResetDownloadProgress());
    r.setShouldResetUploadProgress(shouldResetUploadProgress());
    r.setShowAccurateProgress(showAccurateProgress());
    r.setDefaultResponseEncoding(defaultResponseEncoding());
    r.setAllowResumeForFileDownloads(allowResumeForFileDownloads());
    r.setUserInfo(userInfo());
    r.setTag(tag());
    r.setUseHTTPVersionOne(useHTTPVersionOne());
    r.setShouldRedirect(shouldRedirect());
    r.setValidatesSecureCertificate(validatesSecureCertificate());
    r.setClientCertificateIdentity(clientCertificateIdentity());
    r.setPACurl(PACurl());
    r.setShouldPresentCredentialsBeforeChallenge(shouldPresentCredentialsBeforeChallenge());
    r.setNumberOfTimesToRetryOnTimeout(numberOfTimesToRetryOnTimeout());
    r.setShouldUseRFC2616RedirectBehaviour(shouldUseRFC2616RedirectBehaviour());
    r.setShouldAttemptPersistentConnection(shouldAttemptPersistentConnection());
    r.setPersistentConnectionTimeoutSeconds(persistentConnectionTimeoutSeconds());
}

// ---- configuration ----

void PVHTTPRequest::addRequestHeader(const std::string& name, const std::string& value) {
    std::lock_guard lock(propertyMutex_);
    requestHeaders_.set(name, value);
}

void PVHTTPRequest::setupPostBody() {
    if (!shouldStreamPostDataFromDisk()) return;
    if (!postBodyFilePath()) {
        setPostBodyFilePath(temporaryFilePath());
        setDidCreateTemporaryPostDataFile(true);
    }
    if (!postBodyWriteStream_)
        postBodyWriteStream_ = std::make_shared<std::ofstream>(*postBodyFilePath(), std::ios::binary | std::ios::trunc);
}

void PVHTTPRequest::appendPostData(std::string_view bytes) {
    setupPostBody();
    if (bytes.empty()) return;
    if (shouldStreamPostDataFromDisk()) {
        postBodyWriteStream_->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    } else {
        std::lock_guard lock(propertyMutex_);
        postBody_.insert(postBody_.end(), bytes.begin(), bytes.end());
    }
}

void PVHTTPRequest::appendPostData(const Data& data) {
    appendPostData(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

void PVHTTPRequest::appendPostDataFromFile(const std::string& path) {
    setupPostBody();
    std::ifstream in(path, std::ios::binary);
    std::vector<char> buf(kFileCopyChunk);
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        const auto n = static_cast<std::size_t>(in.gcount());
        if (n == 0) break;
        appendPostData(std::string_view(buf.data(), n));
    }
}

std::string PVHTTPRequest::requestMethod() const {
    std::lock_guard lock(cancelledLock_);
    return requestMethod_;
}

void PVHTTPRequest::setRequestMethod(const std::string& method) {
    std::lock_guard lock(cancelledLock_);
    requestMethod_ = method;
    if (method == "POST" || method == "PUT" || hasPostBody() || postBodyFilePath())
        setShouldAttemptPersistentConnection(false);
}

Url PVHTTPRequest::url() const {
    std::lock_guard lock(cancelledLock_);
    return url_;
}

void PVHTTPRequest::setURL(const Url& newURL) {
    std::lock_guard lock(cancelledLock_);
    if (newURL == url_) return;
    url_ = newURL;
    requestAuthentication_.reset();
    proxyAuthentication_.reset();
    request_.reset();
    setRedirectURL(std::nullopt);
}

PVHTTPRequestDelegate* PVHTTPRequest::delegate() const {
    std::lock_guard lock(cancelledLock_);
    return delegate_;
}
void PVHTTPRequest::setDelegate(PVHTTPRequestDelegate* d) {
    std::lock_guard lock(cancelledLock_);
    delegate_ = d;
}
std::shared_ptr<PVRequestQueueListener> PVHTTPRequest::queue() const {
    std::lock_guard lock(cancelledLock_);
    return queue_;
}
void PVHTTPRequest::setQueue(std::shared_ptr<PVRequestQueueListener> q) {
    std::lock_guard lock(cancelledLock_);
    queue_ = std::move(q);
}
PVProgressDelegate* PVHTTPRequest::uploadProgressDelegate() const {
    std::lock_guard lock(cancelledLock_);
    return uploadProgressDelegate_;
}
void PVHTTPRequest::setUploadProgressDelegate(PVProgressDelegate* d) {
    std::lock_guard lock(cancelledLock_);
    uploadProgressDelegate_ = d;
}
PVProgressDelegate* PVHTTPRequest::downloadProgressDelegate() const {
    std::lock_guard lock(cancelledLock_);
    return downloadProgressDelegate_;
}
void PVHTTPRequest::setDownloadProgressDelegate(PVProgressDelegate* d) {
    std::lock_guard lock(cancelledLock_);
    downloadProgressDelegate_ = d;
}

// ---- starting and stopping ----

RunLoop& PVHTTPRequest::runLoop() const { return runLoop_ ? *runLoop_ : threadForRequest(); }

void PVHTTPRequest::startAsynchronous() {
    sharedQueue().addOperation(std::static_pointer_cast<PVHTTPRequest>(shared_from_this()));
}

void PVHTTPRequest::start() {
    setInProgress(true);
    auto self = std::static_pointer_cast<PVHTTPRequest>(shared_from_this());
    runLoop_ = &threadForRequest(this);
    runLoop_->post([self] { self->main(); });
}

void PVHTTPRequest::startSynchronous() {
    setSynchronous(true);
    setRunLoopMode("PVHTTPRequestRunLoopMode");
    setInProgress(true);
    RunLoop* loop = RunLoop::current();
    std::unique_ptr<RunLoop> own;
    if (!loop) {
        if (RunLoop::isMainThread()) {
            loop = &RunLoop::main();
        } else {
            own = std::make_unique<RunLoop>();
            loop = own.get();
        }
    }
    runLoop_ = loop;
    if (!isCancelled() && !complete()) {
        main();
        loop->runUntil([this] { return complete() && !readStreamIsScheduled(); }, std::chrono::hours(24 * 365));
    }
    setInProgress(false);
}

bool PVHTTPRequest::isCancelled() const {
    std::lock_guard lock(cancelledLock_);
    return cancelled_;
}

void PVHTTPRequest::cancel() {
    auto self = std::static_pointer_cast<PVHTTPRequest>(shared_from_this());
    runLoop().post([self] { self->cancelOnRequestThread(); });
}

void PVHTTPRequest::clearDelegatesAndCancel() {
    {
        std::lock_guard lock(cancelledLock_);
        delegate_ = nullptr;
        queue_.reset();
        downloadProgressDelegate_ = nullptr;
        uploadProgressDelegate_ = nullptr;
        releaseBlocksOnMainThread();
    }
    cancel();
}

void PVHTTPRequest::releaseBlocksOnMainThread() {
    auto blocks = std::make_shared<std::vector<std::function<void()>>>();
    {
        std::lock_guard lock(propertyMutex_);
        // Moved out so they are destroyed on the main thread.
        auto keep = [&](auto& block) {
            if (block) blocks->push_back([b = std::move(block)] { (void)b; });
            block = nullptr;
        };
        keep(startedBlock_);
        keep(headersReceivedBlock_);
        keep(completionBlock_);
        keep(failureBlock_);
        keep(bytesReceivedBlock_);
        keep(bytesSentBlock_);
        keep(downloadSizeIncrementedBlock_);
        keep(uploadSizeIncrementedBlock_);
        keep(dataReceivedBlock_);
        keep(authenticationNeededBlock_);
        keep(proxyAuthenticationNeededBlock_);
        keep(requestRedirectedBlock_);
    }
    if (!blocks->empty()) performOnMainThread([blocks] { blocks->clear(); }, RunLoop::isMainThread());
}

void PVHTTPRequest::failBeforeRunning(Error error) {
    if (!this->error()) failWithError(error);
}

void PVHTTPRequest::cancelOnRequestThread() {
    std::lock_guard lock(cancelledLock_);
    if (cancelled_ || finished_ || error()) return;
    // A request that waits for credentials or for its delegate's word on a
    // redirect has completed an attempt but not finished: it can still be cancelled.
    const bool waiting = authenticationNeeded() != AuthenticationState::None || needsRedirect();
    if (complete() && !waiting) return;
    auto keep = std::static_pointer_cast<PVHTTPRequest>(shared_from_this());
    failWithError(PVRequestCancelledError());
    setComplete(true);
    cancelLoad();
    cancelled_ = true;
}

// ---- body and headers ----

void PVHTTPRequest::buildPostBody() {
    if (haveBuiltPostBody()) return;
    if (postBodyFilePath()) {
        if (postBodyWriteStream_) {
            postBodyWriteStream_->close();
            postBodyWriteStream_.reset();
        }
        std::string path = *postBodyFilePath();
        if (shouldCompressRequestBody() && !compressedPostBodyFilePath()) {
            setCompressedPostBodyFilePath(temporaryFilePath());
            std::optional<Error> e;
            if (!PVDataCompressor::compressDataFromFile(path, *compressedPostBodyFilePath(), e)) {
                failWithError(*e);
                return;
            }
        }
        if (shouldCompressRequestBody()) path = *compressedPostBodyFilePath();
        std::error_code ec;
        const auto size = std::filesystem::file_size(path, ec);
        if (ec) {
            Error e = requestError(FileManagementError, "Failed to get attributes for file at path '" + path + "'");
            e.userInfo.set(kUnderlyingErrorKey, Value(ec.message()));
            failWithError(e);
            return;
        }
        setPostLength(size);
    } else {
        if (shouldCompressRequestBody()) {
            std::optional<Error> e;
            auto compressed = PVDataCompressor::compressData(postBody(), e);
            if (e) {
                failWithError(*e);
                return;
            }
            setCompressedPostBody(compressed.value_or(Data{}));
            setPostLength(compressedPostBody().size());
        } else {
            setPostLength(postBody().size());
        }
    }
    if (postLength() > 0) {
        const std::string m = requestMethod();
        if (m == "GET" || m == "DELETE" || m == "HEAD") setRequestMethod("POST");
        addRequestHeader("Content-Length", std::to_string(postLength()));
    }
    setHaveBuiltPostBody(true);
}

void PVHTTPRequest::applyCookieHeader() {
    if (useCookiePersistence()) {
        auto stored = HttpCookieStorage::shared().cookiesForURL(url());
        std::lock_guard lock(propertyMutex_);
        requestCookies_.insert(requestCookies_.end(), stored.begin(), stored.end());
    }
    PVHTTPRequest* source = mainRequest() ? mainRequest() : this;
    const auto cookies = source->requestCookies();
    std::string header;
    for (const auto& c : cookies) {
        if (header.empty()) header = c.name + "=" + c.value;
        else header += "; " + c.name + "=" + c.value;
    }
    if (!header.empty()) addRequestHeader("Cookie", header);
}

void PVHTTPRequest::updatePartialDownloadSize() {
    const auto temp = temporaryFileDownloadPath();
    if (allowResumeForFileDownloads() && downloadDestinationPath() && temp && std::filesystem::exists(*temp)) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(*temp, ec);
        if (ec) {
            failWithError(requestError(FileManagementError, "Failed to get attributes for file at path '" + *temp + "'"));
            return;
        }
        setPartialDownloadSize(size);
    }
}

void PVHTTPRequest::buildRequestHeaders() {
    if (haveBuiltRequestHeaders()) return;
    setHaveBuiltRequestHeaders(true);
    if (PVHTTPRequest* main = mainRequest()) {
        for (const auto& [k, v] : main->requestHeaders()) addRequestHeader(k, v);
        return;
    }
    applyCookieHeader();
    if (!requestHeaders().contains("User-Agent")) {
        auto agent = userAgent();
        if (!agent) agent = defaultUserAgentString();
        if (agent) addRequestHeader("User-Agent", *agent);
    }
    if (allowCompressedResponse()) addRequestHeader("Accept-Encoding", "gzip");
    if (shouldCompressRequestBody()) addRequestHeader("Content-Encoding", "gzip");
    updatePartialDownloadSize();
    if (partialDownloadSize() != 0) {
        addRequestHeader("Range", "bytes=" + std::to_string(partialDownloadSize()) + "-");
        // Only the same document may be continued; another one comes whole.
        const auto note = partialDownloadNote(*temporaryFileDownloadPath());
        if (!note.validator.empty()) addRequestHeader("If-Range", note.validator);
    }
}

void PVHTTPRequest::applyAuthorizationHeader() {
    if (!shouldPresentCredentialsBeforeChallenge()) return;
    if (!requestHeaders().contains("Authorization")) {
        const auto user = username();
        const auto pass = password();
        if (user && pass && authenticationScheme() == std::string(kHttpAuthenticationSchemeBasic)) {
            addBasicAuthenticationHeaderWithUsername(*user, *pass);
        } else if (useSessionPersistence()) {
            if (auto record = findSessionAuthenticationCredentials()) {
                if (record->authentication) {
                    if (request_ && record->authentication->apply(*request_, *record->credentials)) {
                        setAuthenticationScheme(record->authenticationScheme);
                    } else {
                        removeAuthenticationCredentialsFromSessionStore(record->credentials);
                    }
                } else {
                    addBasicAuthenticationHeaderWithUsername(record->credentials->username, record->credentials->password);
                }
            }
        }
    }
    if (useSessionPersistence()) {
        if (auto record = findSessionProxyAuthenticationCredentials()) {
            if (!record->authentication || !request_ || !record->authentication->apply(*request_, *record->credentials))
                removeProxyAuthenticationCredentialsFromSessionStore(record->credentials);
        }
    }
}

void PVHTTPRequest::addBasicAuthenticationHeaderWithUsername(const std::string& user, const std::string& pass) {
    addRequestHeader("Authorization", "Basic " + crypto::base64Encode(user + ":" + pass));
    setAuthenticationScheme(std::string(kHttpAuthenticationSchemeBasic));
}

// ---- the operation body ----

void PVHTTPRequest::main() {
    std::lock_guard lock(cancelledLock_);
    self_ = std::static_pointer_cast<PVHTTPRequest>(shared_from_this());
    try {
        if (error()) {
            setComplete(true);
            markAsFinished();
            return;
        }
        setComplete(false);
        setDidUseCachedResponse(false);
        if (url_.empty() || (url_.host().empty() && !url_.isFile())) {
            failWithError(PVUnableToCreateRequestError());
            return;
        }
        if (!mainRequest()) buildPostBody();
        if (requestMethod() != "GET") setDownloadCache(nullptr);
        request_ = HttpMessage::request(requestMethod(), url_, useHTTPVersionOne());
        if (PVHTTPRequest* main = mainRequest()) main->buildRequestHeaders();
        buildRequestHeaders();
        if (PVDownloadCache* cache = downloadCache()) {
            if (cachePolicy() == 0) setCachePolicy(cache->defaultCachePolicy());
            if (cache->canUseCachedDataForRequest(*this)) {
                useDataFromCache();
                return;
            }
            if (cachePolicy() & (4 | 8)) {
                if (auto headers = cache->cachedResponseHeadersForURL(url_)) {
                    if (auto etag = headers->find("Etag")) addRequestHeader("If-None-Match", *etag);
                    if (auto lm = headers->find("Last-Modified")) addRequestHeader("If-Modified-Since", *lm);
                }
            }
        }
        applyAuthorizationHeader();
        for (const auto& [k, v] : requestHeaders()) request_->headers().set(k, v);
        if (!configureProxies()) return;
        startRequest();
    } catch (const std::exception& e) {
        Error underlying = requestError(UnhandledExceptionError, e.what());
        Error err = requestError(UnhandledExceptionError, "std::exception");
        err.userInfo.set(kFailureReasonKey, std::string(e.what()));
        err.userInfo.set(kUnderlyingErrorKey, Value(underlying.userInfo));
        failWithError(err);
    }
}

// ---- the response ----

bool PVHTTPRequest::isResponseCompressed() const {
    const auto headers = responseHeaders();
    if (!headers) return false;
    const std::string* enc = headers->find("Content-Encoding");
    return enc && enc->find("gzip") != std::string::npos;
}

std::optional<Data> PVHTTPRequest::responseData() const {
    auto raw = rawResponseData();
    if (isResponseCompressed() && shouldWaitToInflateCompressedResponses()) {
        if (!raw) return std::nullopt;
        std::optional<Error> e;
        auto inflated = PVDataDecompressor::uncompressData(*raw, e);
        if (e) return std::nullopt;
        return inflated.value_or(Data{});
    }
    return raw;
}

std::optional<std::string> PVHTTPRequest::responseString() const {
    const auto data = responseData();
    if (!data) return std::nullopt;
    return decodeString(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()), responseEncoding());
}

std::optional<long> PVHTTPRequest::connectionID() const {
    if (!connectionInfo_) return std::nullopt;
    return connectionInfo_->id;
}

}  // namespace pv
