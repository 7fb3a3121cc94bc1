// The request as its owner sees it: creation, configuration, the body, the
// hand-over to a run when it starts, and the answer the run hands back.
#include "http/http_request.h"

#include <filesystem>
#include <fstream>

#include "http/download_cache.h"
#include "http/http_request_internal.h"
#include "http/main_thread_mailbox.h"
#include "http/request_events.h"
#include "http/request_run.h"
#include "http/thread_request_loop.h"
#include "core/crypto.h"

namespace pv {

namespace {
// Bytes read per step when a file is copied into the body. 262144 is 256 KiB, so a 600000-byte
// file goes in as 262144, 262144 and 75712 bytes.
constexpr std::size_t kFileCopyChunk = 262144;
}  // namespace

PVHTTPRequest::PVHTTPRequest(const Url& url) {
    options_.url = url;
    // Each request starts with the class-wide timeout and cache; copyInto drops the cache again
    // for copies.
    options_.timeOutSeconds = defaultTimeOutSeconds();
    options_.downloadCache = defaultCache();
}

PVHTTPRequest::~PVHTTPRequest() {
    // Blocks go on the main thread, where they were made to run.
    auto blocks = listeners_.takeBlocks();
    // On the main thread the blocks die when the local goes out of scope. On any other thread they
    // move into a shared holder captured by a main-thread task, so their last reference is dropped
    // on the main thread.
    if (!blocks.empty() && !RunLoop::isMainThread()) {
        auto keep = std::make_shared<decltype(blocks)>(std::move(blocks));
        performOnMainThread([keep] { keep->clear(); }, false);
    }
}

std::shared_ptr<PVHTTPRequest> PVHTTPRequest::requestWithURL(const Url& url) {
    // Uses new because the constructor is protected. The request must be held in a shared_ptr,
    // since start, cancel and failBeforeRunning call shared_from_this.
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

// What a copy carries over: the caller's settings, no cache, no blocks, no answer.
void PVHTTPRequest::copyInto(PVHTTPRequest& r) const {
    const RequestOptions& o = options_;
    RequestOptions& c = r.options_;
    carryOptions<RequestMessageOptions, RequestBodyOptions, RequestAuthenticationOptions, RequestProxyOptions,
                 RequestConnectionOptions, RequestDownloadOptions, RequestProgressOptions, RequestMarkOptions>(c, o);
    c.shouldRedirect = o.shouldRedirect;
    c.defaultResponseEncoding = o.defaultResponseEncoding;
    c.allowResumeForFileDownloads = o.allowResumeForFileDownloads;
    c.downloadCache = nullptr;
    // The built length and flag travel with the copy, so its buildPostBody returns early and does
    // not measure again.
    r.result_.postLength = result_.postLength;
    r.result_.haveBuiltPostBody = result_.haveBuiltPostBody;
    r.listeners_.delegate = listeners_.delegate;
    r.listeners_.uploadProgressDelegate = listeners_.uploadProgressDelegate;
    r.listeners_.downloadProgressDelegate = listeners_.downloadProgressDelegate;
    r.listeners_.didStartSelector = listeners_.didStartSelector;
    r.listeners_.didFinishSelector = listeners_.didFinishSelector;
    r.listeners_.didFailSelector = listeners_.didFailSelector;
}

// ---- configuration ----

void PVHTTPRequest::addRequestHeader(const std::string& name, const std::string& value) {
    options_.requestHeaders.set(name, value);
}

void PVHTTPRequest::setupPostBody() {
    // Does nothing unless the body is streamed from disk. A temporary path is made only when none
    // is set, and the flag records that this request created it. The stream opens once with
    // truncation, so earlier contents of a caller-given file are replaced.
    if (!options_.shouldStreamPostDataFromDisk) return;
    if (!options_.postBodyFilePath) {
        options_.postBodyFilePath = temporaryFilePath();
        result_.didCreateTemporaryPostDataFile = true;
    }
    if (!postBodyWriteStream_)
        postBodyWriteStream_ = std::make_shared<std::ofstream>(*options_.postBodyFilePath, std::ios::binary | std::ios::trunc);
}

void PVHTTPRequest::appendPostData(std::string_view bytes) {
    // setupPostBody runs before the empty check, so even an empty append opens the body file when
    // streaming.
    setupPostBody();
    if (bytes.empty()) return;
    if (options_.shouldStreamPostDataFromDisk)
        postBodyWriteStream_->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    else
        options_.postBody.insert(options_.postBody.end(), bytes.begin(), bytes.end());
}

void PVHTTPRequest::appendPostData(const Data& data) {
    appendPostData(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

void PVHTTPRequest::appendPostDataFromFile(const std::string& path) {
    setupPostBody();
    // A file that cannot be opened leaves the stream false and appends nothing. The last short
    // chunk is appended before the end-of-file state stops the loop.
    std::ifstream in(path, std::ios::binary);
    std::vector<char> buffer(kFileCopyChunk);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto n = static_cast<std::size_t>(in.gcount());
        if (n == 0) break;
        appendPostData(std::string_view(buffer.data(), n));
    }
}

void PVHTTPRequest::setRequestMethod(const std::string& method) {
    options_.requestMethod = method;
    // Persistent connections are only ever turned off here, never back on. POST, PUT, or a body
    // already present as bytes or a file path turns them off.
    if (method == "POST" || method == "PUT" || !options_.postBody.empty() || options_.postBodyFilePath)
        options_.shouldAttemptPersistentConnection = false;
}

void PVHTTPRequest::setURL(const Url& url) {
    // Setting the same URL keeps redirectURL; a different URL clears it.
    if (url == options_.url) return;
    options_.url = url;
    result_.redirectURL.reset();
}

void PVHTTPRequest::addBasicAuthenticationHeaderWithUsername(const std::string& user, const std::string& password) {
    addBasicAuthorization(options_, user, password);
}

void PVHTTPRequest::buildPostBody() {
    // Runs once, but the flag is set only at the end, so a failure on the way leaves it unset.
    // Closing the write stream first flushes every appended byte before the size is taken. A
    // streamed body is compressed once into a second temporary file, which is then measured
    // instead.
    if (result_.haveBuiltPostBody) return;
    if (options_.postBodyFilePath) {
        if (postBodyWriteStream_) {
            postBodyWriteStream_->close();
            postBodyWriteStream_.reset();
        }
        std::string path = *options_.postBodyFilePath;
        if (options_.shouldCompressRequestBody && !result_.compressedPostBodyFilePath) {
            result_.compressedPostBodyFilePath = temporaryFilePath();
            std::optional<Error> e;
            if (!PVDataCompressor::compressDataFromFile(path, *result_.compressedPostBodyFilePath, e)) {
                failBeforeRunning(*e);
                return;
            }
        }
        if (options_.shouldCompressRequestBody) path = *result_.compressedPostBodyFilePath;
        std::error_code ec;
        const auto size = std::filesystem::file_size(path, ec);
        if (ec) {
            Error e = requestError(FileManagementError, "Failed to get attributes for file at path '" + path + "'");
            e.userInfo.set(kUnderlyingErrorKey, Value(ec.message()));
            failBeforeRunning(e);
            return;
        }
        result_.postLength = size;
    } else if (options_.shouldCompressRequestBody) {
        std::optional<Error> e;
        auto compressed = PVDataCompressor::compressData(options_.postBody, e);
        if (e) {
            failBeforeRunning(*e);
            return;
        }
        // If the compressor gives no data and no error, the body is empty and its length is 0.
        result_.compressedPostBody = compressed.value_or(Data{});
        result_.postLength = result_.compressedPostBody.size();
    } else {
        result_.postLength = options_.postBody.size();
    }
    // Only a non-empty body changes the request: an 11-byte body on a GET becomes a POST with
    // Content-Length 11. An empty body leaves the method and headers as they were.
    if (result_.postLength > 0) {
        const std::string& m = options_.requestMethod;
        if (m == "GET" || m == "DELETE" || m == "HEAD") setRequestMethod("POST");
        addRequestHeader("Content-Length", std::to_string(result_.postLength));
    }
    result_.haveBuiltPostBody = true;
}

// ---- listeners ----

void PVHTTPRequest::setDelegate(PVHTTPRequestDelegate* delegate) {
    // Each listener setter sends a fresh summary to a running run through listenersChanged.
    listeners_.delegate = delegate;
    listenersChanged();
}

void PVHTTPRequest::setQueue(std::shared_ptr<PVRequestQueueListener> queue) {
    listeners_.queue = std::move(queue);
    listenersChanged();
}

void PVHTTPRequest::setUploadProgressDelegate(PVProgressDelegate* d) {
    listeners_.uploadProgressDelegate = d;
    listenersChanged();
}

void PVHTTPRequest::setDownloadProgressDelegate(PVProgressDelegate* d) {
    listeners_.downloadProgressDelegate = d;
    listenersChanged();
}

// A running request learns who listens now.
void PVHTTPRequest::listenersChanged() {
    auto run = currentRun();
    if (!run) return;
    // The summary is taken now, on the owner's thread, and captured by value, so the run's loop
    // never reads listeners_. With no run, nothing is sent.
    run->loop().post([run, summary = ListenerSummary::of(listeners_)] { run->updateListeners(summary); });
}

// ---- starting and stopping ----

std::shared_ptr<RequestRun> PVHTTPRequest::currentRun() const {
    // The slot is shared with start, startSynchronous and cancel across threads. The shared_ptr
    // copy keeps the run alive for the caller.
    std::lock_guard lock(runSlot_);
    return run_;
}

// Any thread may cancel while start() hands the request over.
RunLoop& PVHTTPRequest::runLoop() const {
    RunLoop* loop;
    {
        std::lock_guard lock(runSlot_);
        loop = runLoop_;
    }
    // Before any start the loop is unknown, so the class-wide request thread is used.
    return loop ? *loop : threadForRequest();
}

void PVHTTPRequest::startAsynchronous() {
    // The queue later calls start(), which needs the request to be owned by a shared_ptr.
    sharedQueue().addOperation(std::static_pointer_cast<PVHTTPRequest>(shared_from_this()));
}

// The hand-over: the request, configured and queued, becomes a run on the
// network thread with a copy of its options.
void PVHTTPRequest::start() {
    inProgress_ = true;
    auto self = std::static_pointer_cast<PVHTTPRequest>(shared_from_this());
    RunLoop& loop = threadForRequest(this);
    // A request that already failed, or a HEAD request made for another one (mainRequest set),
    // builds no body here.
    if (!result_.error && !options_.mainRequest) buildPostBody();
    auto run = std::make_shared<RequestRun>(self, options_, result_, ListenerSummary::of(listeners_), loop);
    {
        // run_, runLoop_ and the cancelled flag are handled under the same lock cancel takes. A
        // cancel therefore either finds the run, or has already set cancelled_, which the run is
        // then told. A HEAD outcome handed over earlier is passed on here too.
        std::lock_guard lock(runSlot_);
        run_ = run;
        runLoop_ = &loop;
        if (headOutcome_) run->takeHeadOutcome(*headOutcome_);
        if (cancelled_) run->markCancelledBeforeStart();
    }
    loop.post([run] { run->main(); });
}

void PVHTTPRequest::startSynchronous() {
    options_.isSynchronous = true;
    options_.runLoopMode = "PVHTTPRequestRunLoopMode";
    inProgress_ = true;
    RunLoop* loop = RunLoop::current();
    if (!loop) loop = RunLoop::isMainThread() ? &RunLoop::main() : &threadRequestLoop();
    // A cancelled or already complete request does not run; only inProgress_ is set and then
    // cleared.
    if (!cancelled_ && !result_.complete) {
        if (!result_.error) buildPostBody();
        auto self = std::static_pointer_cast<PVHTTPRequest>(shared_from_this());
        auto run = std::make_shared<RequestRun>(self, options_, result_, ListenerSummary::of(listeners_), *loop);
        {
            std::lock_guard lock(runSlot_);
            run_ = run;
            runLoop_ = loop;
        }
        // main runs directly on this thread, then the loop is spun until the run finishes, with a
        // limit of 24 × 365 hours.
        run->main();
        loop->runUntil([&] { return run->isFinished(); }, std::chrono::hours(24 * 365));
        // Done: nothing said to the request later reaches a loop that may
        // have ended with its thread.
        std::lock_guard lock(runSlot_);
        run_.reset();
        runLoop_ = nullptr;
    }
    inProgress_ = false;
}

void PVHTTPRequest::cancel() {
    // The task holds self, so the request stays alive until the task runs on its loop.
    auto self = std::static_pointer_cast<PVHTTPRequest>(shared_from_this());
    runLoop().post([self] {
        std::shared_ptr<RequestRun> run;
        {
            // Decided together with start(): a run that exists cancels; else
            // the request fails now and, once started, finishes at once. A
            // finished request (its run let go) stays as it ended.
            std::lock_guard lock(self->runSlot_);
            run = self->run_;
            // exchange tests and sets the flag in one step, so of two cancels before start only
            // the first goes on to fail the request.
            if (!run && (self->finished_ || self->cancelled_.exchange(true))) return;
        }
        if (run) {
            run->cancel();
            return;
        }
        performOnMainThread([self] {
            // An error already set, for example by failBeforeRunning, means a failure was
            // reported, so it is not reported twice.
            if (self->result_.error) return;
            self->result_.error = PVRequestCancelledError();
            self->result_.complete = true;
            RequestEvents::failed(*self);
        }, false);
    });
}

void PVHTTPRequest::clearDelegatesAndCancel() {
    // Listeners are cleared before cancel, so the cancelled failure reaches none of them. The
    // blocks are released on the main thread and the run is told the listeners are now empty.
    listeners_.delegate = nullptr;
    listeners_.queue.reset();
    listeners_.downloadProgressDelegate = nullptr;
    listeners_.uploadProgressDelegate = nullptr;
    auto blocks = listeners_.takeBlocks();
    if (!blocks.empty()) {
        auto keep = std::make_shared<decltype(blocks)>(std::move(blocks));
        performOnMainThread([keep] { keep->clear(); }, RunLoop::isMainThread());
    }
    listenersChanged();
    cancel();
}

void PVHTTPRequest::failBeforeRunning(Error error) {
    // The first error wins and later calls are ignored, so this path reports at most one failure.
    if (result_.error) return;
    result_.error = error;
    result_.complete = true;
    auto self = std::static_pointer_cast<PVHTTPRequest>(shared_from_this());
    performOnMainThread([self] { RequestEvents::failed(*self); }, RunLoop::isMainThread());
}

void PVHTTPRequest::operationEnded() {
    // The flags are set before the queue is told, so a queue that checks isFinished sees true.
    inProgress_ = false;
    finished_ = true;
    operationDidFinish();
}

void PVHTTPRequest::headRequestOutcome(HeadOutcome outcome) {
    // Runs on the HEAD request's thread while start reads headOutcome_, hence the lock. Outcomes
    // merge: once accurate progress is off it stays off, and a later error replaces an earlier
    // one, but an outcome without an error keeps the earlier one.
    std::lock_guard lock(runSlot_);
    if (!headOutcome_) headOutcome_ = HeadOutcome{};
    headOutcome_->accurateProgressOff |= outcome.accurateProgressOff;
    if (outcome.error) headOutcome_->error = outcome.error;
}

// ---- answers handed to the run ----

void PVHTTPRequest::retryUsingSuppliedCredentials() {
    auto run = currentRun();
    // Without a run there is nothing to retry. The credentials are read from options_ now, on the
    // owner's thread, and handed over by value.
    if (!run) return;
    CredentialUpdate update{options_.url,          options_.username,      options_.password,   options_.domain,
                            options_.proxyUsername, options_.proxyPassword, options_.proxyDomain};
    run->loop().post([run, update = std::move(update)]() mutable { run->retryWithCredentials(std::move(update)); });
}

void PVHTTPRequest::cancelAuthentication() {
    if (auto run = currentRun()) run->loop().post([run] { run->cancelAuthentication(); });
}

void PVHTTPRequest::redirectToURL(const Url& url) {
    // The URL is recorded in the result even when no run exists.
    result_.redirectURL = url;
    if (auto run = currentRun()) run->loop().post([run, url] { run->redirectTo(url); });
}

void PVHTTPRequest::performThrottling() {
    // Called directly, not posted, because it runs on the thread the request runs on.
    if (auto run = currentRun()) run->performThrottling();
}

// ---- the run's state, handed back ----

void PVHTTPRequest::adoptRunState(const RequestOptions& options, const RequestResult& result) {
    // Copies both values and goes through the moving overload, so both overloads adopt the same
    // fields.
    RequestOptions copy = options;
    adoptRunState(std::move(copy), RequestResult(result));
}

// The options the run changes (the URL of a redirect, the method a body or a
// redirect asks for, the headers it built, the proxy it settled on, the
// files it made or removed); the rest stay the owner's.
void PVHTTPRequest::adoptRunState(RequestOptions&& o, RequestResult&& result) {
    carryOptions<RequestMessageOptions, RequestBodyOptions, RequestChallengeOptions, RequestProxyOptions,
                 RequestPersistenceOptions, RequestDownloadOptions>(options_, std::move(o));
    options_.showAccurateProgress = o.showAccurateProgress;
    options_.temporaryUncompressedDataDownloadPath = std::move(o.temporaryUncompressedDataDownloadPath);
    options_.downloadCache = o.downloadCache;
    options_.cachePolicy = o.cachePolicy;
    // Unlike the options, the whole result replaces the owner's.
    result_ = std::move(result);
}

// ---- the response ----

bool isGzipEncoded(const std::optional<HttpHeaders>& headers) {
    if (!headers) return false;
    const std::string* coding = headers->find("Content-Encoding");
    // A substring test, so "gzip", "x-gzip" and "gzip, deflate" all count. No headers or no
    // Content-Encoding means the response is not compressed.
    return coding && coding->find("gzip") != std::string::npos;
}

std::optional<Data> responseBodyOf(const RequestOptions& o, const RequestResult& r) {
    // Raw data is returned as it is unless the response is gzip and inflating is deferred, in
    // which case it is inflated on each call. A failed inflation gives no data.
    if (!isGzipEncoded(r.responseHeaders) || !o.shouldWaitToInflateCompressedResponses) return r.rawResponseData;
    if (!r.rawResponseData) return std::nullopt;
    std::optional<Error> e;
    auto inflated = PVDataDecompressor::uncompressData(*r.rawResponseData, e);
    if (e) return std::nullopt;
    return inflated.value_or(Data{});
}

// The body is read when the cache asks for it, while both values live.
PVCacheRequest cacheRequestOf(const RequestOptions& o, const RequestResult& r) {
    PVCacheRequest c;
    c.url = o.url;
    c.cachePolicy = o.cachePolicy;
    c.cacheStoragePolicy = o.cacheStoragePolicy;
    c.complete = r.complete;
    c.failed = r.error.has_value();
    c.responseHeaders = r.responseHeaders;
    c.responseStatusCode = r.responseStatusCode;
    c.downloadDestinationPath = o.downloadDestinationPath;
    c.responseCompressed = isGzipEncoded(r.responseHeaders);
    c.responseData = [&o, &r] { return responseBodyOf(o, r); };
    return c;
}

bool PVHTTPRequest::isResponseCompressed() const { return isGzipEncoded(result_.responseHeaders); }

std::optional<Data> PVHTTPRequest::responseData() const { return responseBodyOf(options_, result_); }

std::optional<std::string> PVHTTPRequest::responseString() const {
    const auto data = responseData();
    if (!data) return std::nullopt;
    // Decoded with the encoding stored in the result.
    return decodeString(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()), result_.responseEncoding);
}

PVCacheRequest PVHTTPRequest::cacheRequest() const { return cacheRequestOf(options_, result_); }

// ---- the HEAD request ----

std::shared_ptr<PVHTTPRequest> PVHTTPRequest::HEADRequest() {
    auto head = std::shared_ptr<PVHTTPRequest>(new PVHTTPRequest(url()));
    RequestOptions& h = head->options_;
    // Only message, authentication, proxy and connection options are carried over. mainRequest
    // points back here, so start builds no body for the HEAD request.
    carryOptions<RequestMessageOptions, RequestAuthenticationOptions, RequestProxyOptions, RequestConnectionOptions>(
        h, options_);
    h.mainRequest = this;
    head->setRequestMethod("HEAD");
    return head;
}

}  // namespace pv
