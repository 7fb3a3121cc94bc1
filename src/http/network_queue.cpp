/*
 * Implements a queue of HTTP requests that starts suspended, pools the progress of its requests
 * and forwards their events. addOperation admits only PVHTTPRequest objects, counts them, adds
 * their sizes to the queue totals and hands each request the queue. The listener methods, called
 * by the requests, update the counters under mutex_ and call the delegate or indicators only after
 * the lock is released. requestEnded decrements the count, reports to the delegate and then either
 * signals the end of the queue or cancels the rest after a failure.
 */
#include "http/network_queue.h"

namespace pv {

// Four requests run at once, and nothing starts until go(), so requests can be added and their
// sizes summed before the first one runs.
PVNetworkQueue::PVNetworkQueue() {
    setMaxConcurrentOperationCount(4);
    setSuspended(true);
}

// The constructor is protected, so this is how a queue is made. The queue must be owned by a
// shared_ptr because addOperation and requestEnded call shared_from_this.
std::shared_ptr<PVNetworkQueue> PVNetworkQueue::queue() { return std::shared_ptr<PVNetworkQueue>(new PVNetworkQueue); }

PVNetworkQueue::~PVNetworkQueue() = default;

// Copies the delegates, selectors and settings into a fresh, suspended queue. Requests and byte
// counters are not carried over.
std::shared_ptr<PVNetworkQueue> PVNetworkQueue::copy() const {
    auto q = queue();
    std::lock_guard lock(mutex_);
    q->delegate_ = delegate_;
    q->requestDidStartSelector = requestDidStartSelector;
    q->requestDidReceiveResponseHeadersSelector = requestDidReceiveResponseHeadersSelector;
    q->requestWillRedirectSelector = requestWillRedirectSelector;
    q->requestDidFinishSelector = requestDidFinishSelector;
    q->requestDidFailSelector = requestDidFailSelector;
    q->queueDidFinishSelector = queueDidFinishSelector;
    q->uploadProgressDelegate_ = uploadProgressDelegate_;
    q->downloadProgressDelegate_ = downloadProgressDelegate_;
    q->shouldCancelAllRequestsOnFailure_ = shouldCancelAllRequestsOnFailure_;
    q->showAccurateProgress_ = showAccurateProgress_;
    q->userInfo_ = userInfo_;
    return q;
}

void PVNetworkQueue::go() { setSuspended(false); }

// Cancels everything, which also zeroes the byte counters, drops the delegate and the indicators
// and the selectors listed below, and suspends the queue again.
void PVNetworkQueue::reset() {
    cancelAllOperations();
    {
        std::lock_guard lock(mutex_);
        delegate_ = nullptr;
        uploadProgressDelegate_ = nullptr;
        downloadProgressDelegate_ = nullptr;
        requestDidStartSelector = nullptr;
        requestDidReceiveResponseHeadersSelector = nullptr;
        requestDidFailSelector = nullptr;
        requestDidFinishSelector = nullptr;
        queueDidFinishSelector = nullptr;
    }
    setSuspended(true);
}

void PVNetworkQueue::cancelAllOperations() {
    {
        std::lock_guard lock(mutex_);
        // The totals and counts restart from zero for whatever is added next.
        bytesUploadedSoFar_ = totalBytesToUpload_ = bytesDownloadedSoFar_ = totalBytesToDownload_ = 0;
    }
    OperationQueue::cancelAllOperations();
}

// Sets an indicator to zero on the main thread, but only if it is still one of this queue's
// indicators when that runs, since a setter may have replaced it in the meantime. A null indicator
// does nothing.
void PVNetworkQueue::resetProgressDelegate(PVProgressDelegate* indicator) {
    if (indicator)
        performOnMainThread([this, indicator] {
            if (indicator == uploadProgressDelegate() || indicator == downloadProgressDelegate()) indicator->setProgress(0);
        }, RunLoop::isMainThread());
}

void PVNetworkQueue::addOperation(const std::shared_ptr<Operation>& operation) {
    // Anything that is not an HTTP request throws PVQueueException named
    // AttemptToAddInvalidRequest instead of being queued.
    auto request = std::dynamic_pointer_cast<PVHTTPRequest>(operation);
    if (!request)
        throw PVQueueException("AttemptToAddInvalidRequest",
                               "Attempted to add an object that was not an PVHTTPRequest to an PVNetworkQueue");
    {
        std::lock_guard lock(mutex_);
        // Balanced by the decrement in requestEnded. When the count returns to zero, the delegate
        // is told through queueDidFinishSelector.
        ++requestsCount_;
    }
    // With accurate progress, the upload total grows by each request's real body length, so the
    // body is built here to learn postLength().
    if (showAccurateProgress()) {
        request->buildPostBody();
        // A GET added while the queue is still suspended gets a HEAD request first. At priority
        // 10, the HEAD request is preferred over default-priority operations, and the dependency
        // keeps the GET waiting until the HEAD request finishes.
        if (request->requestMethod() == "GET" && isSuspended()) {
            auto head = request->HEADRequest();
            addHEADOperation(head);
            request->addDependency(head);
            // The download indicator is reset once, and then the request's flag is cleared so that
            // a later add does not reset it again.
            if (request->shouldResetDownloadProgress()) {
                resetProgressDelegate(downloadProgressDelegate());
                request->setShouldResetDownloadProgress(false);
            }
        }
        request->buildPostBody();
        std::lock_guard lock(mutex_);
        totalBytesToUpload_ += request->postLength();
    } else {
        // Without accurate progress, each request counts as one unit in both totals; for example,
        // three requests give totals of 3.
        std::lock_guard lock(mutex_);
        totalBytesToDownload_ += 1;
        totalBytesToUpload_ += 1;
    }
    // The upload indicator is reset at most once per request, in the same way as the download
    // indicator above.
    if (request->shouldResetUploadProgress()) {
        resetProgressDelegate(uploadProgressDelegate());
        request->setShouldResetUploadProgress(false);
    }
    // The request takes the queue's setting as it stands now. Changing the setting later does not
    // affect requests already added.
    request->setShowAccurateProgress(showAccurateProgress());
    // shared_from_this comes from OperationQueue, and the cast holds because this object is a
    // PVNetworkQueue.
    request->setQueue(std::static_pointer_cast<PVNetworkQueue>(shared_from_this()));
    OperationQueue::addOperation(request);
}

// Used for the HEAD requests made in addOperation. A non-HTTP operation is ignored rather than
// thrown on, and the operation is neither counted in requestsCount_ nor added to the totals.
void PVNetworkQueue::addHEADOperation(const std::shared_ptr<Operation>& operation) {
    auto request = std::dynamic_pointer_cast<PVHTTPRequest>(operation);
    if (!request) return;
    request->setRequestMethod("HEAD");
    request->setQueuePriority(10);
    request->setShowAccurateProgress(true);
    request->setQueue(std::static_pointer_cast<PVNetworkQueue>(shared_from_this()));
    OperationQueue::addOperation(request);
}

PVNetworkQueueDelegate* PVNetworkQueue::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_;
}
void PVNetworkQueue::setDelegate(PVNetworkQueueDelegate* d) {
    std::lock_guard lock(mutex_);
    delegate_ = d;
}
PVProgressDelegate* PVNetworkQueue::uploadProgressDelegate() const {
    std::lock_guard lock(mutex_);
    return uploadProgressDelegate_;
}
// Setting an indicator resets it to zero straight away.
void PVNetworkQueue::setUploadProgressDelegate(PVProgressDelegate* d) {
    {
        std::lock_guard lock(mutex_);
        uploadProgressDelegate_ = d;
    }
    resetProgressDelegate(d);
}
PVProgressDelegate* PVNetworkQueue::downloadProgressDelegate() const {
    std::lock_guard lock(mutex_);
    return downloadProgressDelegate_;
}
void PVNetworkQueue::setDownloadProgressDelegate(PVProgressDelegate* d) {
    {
        std::lock_guard lock(mutex_);
        downloadProgressDelegate_ = d;
    }
    resetProgressDelegate(d);
}

std::uint64_t PVNetworkQueue::bytesUploadedSoFar() const {
    std::lock_guard lock(mutex_);
    return bytesUploadedSoFar_;
}
std::uint64_t PVNetworkQueue::totalBytesToUpload() const {
    std::lock_guard lock(mutex_);
    return totalBytesToUpload_;
}
std::uint64_t PVNetworkQueue::bytesDownloadedSoFar() const {
    std::lock_guard lock(mutex_);
    return bytesDownloadedSoFar_;
}
std::uint64_t PVNetworkQueue::totalBytesToDownload() const {
    std::lock_guard lock(mutex_);
    return totalBytesToDownload_;
}
int PVNetworkQueue::requestsCount() const {
    std::lock_guard lock(mutex_);
    return requestsCount_;
}
bool PVNetworkQueue::shouldCancelAllRequestsOnFailure() const {
    std::lock_guard lock(mutex_);
    return shouldCancelAllRequestsOnFailure_;
}
void PVNetworkQueue::setShouldCancelAllRequestsOnFailure(bool cancel) {
    std::lock_guard lock(mutex_);
    shouldCancelAllRequestsOnFailure_ = cancel;
}
bool PVNetworkQueue::showAccurateProgress() const {
    std::lock_guard lock(mutex_);
    return showAccurateProgress_;
}
void PVNetworkQueue::setShowAccurateProgress(bool accurate) {
    std::lock_guard lock(mutex_);
    showAccurateProgress_ = accurate;
}
Value PVNetworkQueue::userInfo() const {
    std::lock_guard lock(mutex_);
    return userInfo_;
}
void PVNetworkQueue::setUserInfo(Value info) {
    std::lock_guard lock(mutex_);
    userInfo_ = std::move(info);
}

// Each forwarder calls the delegate through its member pointer only when both the delegate and
// that selector are set.
void PVNetworkQueue::requestStarted(PVHTTPRequest& r) {
    if (auto* d = delegate(); d && requestDidStartSelector) (d->*requestDidStartSelector)(r);
}
void PVNetworkQueue::didReceiveResponseHeaders(PVHTTPRequest& r, const HttpHeaders& h) {
    if (auto* d = delegate(); d && requestDidReceiveResponseHeadersSelector) (d->*requestDidReceiveResponseHeadersSelector)(r, h);
}
void PVNetworkQueue::willRedirectToURL(PVHTTPRequest& r, const Url& url) {
    if (auto* d = delegate(); d && requestWillRedirectSelector) (d->*requestWillRedirectSelector)(r, url);
}

void PVNetworkQueue::requestEnded(PVHTTPRequest& r, bool failed) {
    // Keeps the queue alive through the delegate calls below, which may drop the last other
    // reference to it.
    auto keep = shared_from_this();
    int left;
    {
        std::lock_guard lock(mutex_);
        // The count is decremented under the lock, but the delegate is called after the lock is
        // released. Example: with three requests and cancelling on failure, the first failure
        // leaves 2, reports through requestDidFailSelector, and then cancels the other two.
        left = --requestsCount_;
    }
    PVNetworkQueueDelegate* d = delegate();
    const auto sel = failed ? requestDidFailSelector : requestDidFinishSelector;
    if (d && sel) (d->*sel)(r);
    // The last request to end signals the end of the queue whether it failed or not. Cancelling
    // happens only while other requests remain.
    if (left == 0) {
        if (d && queueDidFinishSelector) (d->*queueDidFinishSelector)(*this);
    } else if (failed && shouldCancelAllRequestsOnFailure()) {
        cancelAllOperations();
    }
}

void PVNetworkQueue::requestFinished(PVHTTPRequest& r) { requestEnded(r, false); }
void PVNetworkQueue::requestFailed(PVHTTPRequest& r) { requestEnded(r, true); }

// Authentication is passed on only when the delegate itself handles it.
void PVNetworkQueue::authenticationNeededForRequest(PVHTTPRequest& r) {
    if (auto* d = delegate(); d && d->respondsTo(DelegateMessage::authenticationNeeded)) d->authenticationNeededForRequest(r);
}
void PVNetworkQueue::proxyAuthenticationNeededForRequest(PVHTTPRequest& r) {
    if (auto* d = delegate(); d && d->respondsTo(DelegateMessage::proxyAuthenticationNeeded))
        d->proxyAuthenticationNeededForRequest(r);
}

// Tells a request which events the queue wants. The two authentication messages are wanted only if
// the delegate handles them, and the redirect only when its selector is set. Data and redirect
// notices are never wanted, and every other message is always wanted.
bool PVNetworkQueue::respondsTo(DelegateMessage message) const {
    PVNetworkQueueDelegate* d = delegate();
    switch (message) {
        case DelegateMessage::authenticationNeeded:
        case DelegateMessage::proxyAuthenticationNeeded: return d && d->respondsTo(message);
        case DelegateMessage::willRedirectToURL: return d && requestWillRedirectSelector;
        case DelegateMessage::didReceiveData:
        case DelegateMessage::requestRedirected: return false;
        default: return true;
    }
}

// Adds to the download count and sets the indicator to soFar/total; for example, 500 of 2000 bytes
// gives 0.25. With a total of zero the indicator is left alone, which avoids dividing by zero.
void PVNetworkQueue::didReceiveBytes(PVHTTPRequest&, std::int64_t bytes) {
    std::uint64_t soFar, total;
    {
        std::lock_guard lock(mutex_);
        bytesDownloadedSoFar_ += static_cast<std::uint64_t>(bytes);
        soFar = bytesDownloadedSoFar_;
        total = totalBytesToDownload_;
    }
    if (auto* d = downloadProgressDelegate(); d && total)
        d->setProgress(static_cast<float>(static_cast<double>(soFar) / static_cast<double>(total)));
}

// Does the same as didReceiveBytes, but for the upload count, upload total and upload indicator.
void PVNetworkQueue::didSendBytes(PVHTTPRequest&, std::int64_t bytes) {
    std::uint64_t soFar, total;
    {
        std::lock_guard lock(mutex_);
        bytesUploadedSoFar_ += static_cast<std::uint64_t>(bytes);
        soFar = bytesUploadedSoFar_;
        total = totalBytesToUpload_;
    }
    if (auto* d = uploadProgressDelegate(); d && total)
        d->setProgress(static_cast<float>(static_cast<double>(soFar) / static_cast<double>(total)));
}

// Grows the download total, so a larger total lowers the fraction shown at the next progress
// update.
void PVNetworkQueue::incrementDownloadSizeBy(PVHTTPRequest&, std::int64_t bytes) {
    std::lock_guard lock(mutex_);
    totalBytesToDownload_ += static_cast<std::uint64_t>(bytes);
}

// Grows the upload total in the same way that incrementDownloadSizeBy grows the download total.
void PVNetworkQueue::incrementUploadSizeBy(PVHTTPRequest&, std::int64_t bytes) {
    std::lock_guard lock(mutex_);
    totalBytesToUpload_ += static_cast<std::uint64_t>(bytes);
}

}  // namespace pv
