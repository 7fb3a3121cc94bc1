// Events reach the delegate, then the block, then the queue, on the main
// thread; the network thread never waits for them. Progress is counted here.
#include <shared_mutex>
#include <typeindex>
#include <unordered_map>

#include "http/http_request_internal.h"

namespace pv {

namespace {

// Per delegate type, the messages whose base (empty) body has run.
struct UnimplementedMessages {
    // The mutex lets many readers check at once and makes writers wait.
    std::shared_mutex mutex;
    // Maps each delegate's dynamic type to a bit set holding one bit per DelegateMessage value.
    std::unordered_map<std::type_index, unsigned> bits;
};

UnimplementedMessages& unimplementedMessages() {
    // Never freed, so lookups still work while the process exits.
    static auto* table = new UnimplementedMessages;
    return *table;
}

// A message reaches the delegate when a selector is set and it is either a custom selector, which
// is always called, or the standard one and respondsTo confirms it.
bool answers(PVHTTPRequestDelegate* d, RequestSelector sel, RequestSelector standard, DelegateMessage message) {
    return d && sel && (sel != standard || d->respondsTo(message));
}

}  // namespace

void PVHTTPRequestDelegate::noteNotImplemented(DelegateMessage message) const {
    auto& table = unimplementedMessages();
    std::unique_lock lock(table.mutex);
    // Keyed by typeid(*this), so every instance of the same subclass shares the record. The
    // message value must be smaller than the bit width of unsigned.
    table.bits[std::type_index(typeid(*this))] |= 1u << static_cast<unsigned>(message);
}

bool PVHTTPRequestDelegate::isKnownNotToImplement(DelegateMessage message) const {
    auto& table = unimplementedMessages();
    std::shared_lock lock(table.mutex);
    auto it = table.bits.find(std::type_index(typeid(*this)));
    return it != table.bits.end() && (it->second & (1u << static_cast<unsigned>(message)));
}

void PVHTTPRequest::performOnMain(std::function<void(PVHTTPRequest&)> fn) {
    auto self = std::static_pointer_cast<PVHTTPRequest>(shared_from_this());
    // The closure holds a shared_ptr to the request, so the request stays alive until the main
    // thread has run fn.
    performOnMainThread([self, fn = std::move(fn)] { fn(*self); }, RunLoop::isMainThread());
}

// Events nobody would hear are not sent: each one wakes the main thread.
bool PVHTTPRequest::hasProgressListeners() const {
    // Takes cancelledLock_ before propertyMutex_. The queue and progress delegates are checked
    // under the first lock, the blocks under the second.
    std::lock_guard lock(cancelledLock_);
    if (queue_ || uploadProgressDelegate_ || downloadProgressDelegate_) return true;
    std::lock_guard props(propertyMutex_);
    return bytesReceivedBlock_ || bytesSentBlock_ || downloadSizeIncrementedBlock_ || uploadSizeIncrementedBlock_;
}

void PVHTTPRequest::requestStarted() {
    // Failed requests, and requests with a mainRequest, report nothing themselves.
    if (error() || mainRequest()) return;
    {
        PVHTTPRequestDelegate* d = delegate();
        const auto sel = didStartSelector();
        // Checks on the calling thread whether anyone listens, to avoid waking the main thread for
        // nothing.
        if (!answers(d, sel, &PVHTTPRequestDelegate::requestStarted, DelegateMessage::requestStarted) && !startedBlock() &&
            !queue())
            return;
    }
    performOnMain([](PVHTTPRequest& r) {
        PVHTTPRequestDelegate* d = r.delegate();
        // The delegate and selector are read again on the main thread, since they may have changed
        // since the post. Listeners are told in a fixed order: delegate, then block, then queue.
        const auto sel = r.didStartSelector();
        if (answers(d, sel, &PVHTTPRequestDelegate::requestStarted, DelegateMessage::requestStarted)) (d->*sel)(r);
        if (auto block = r.startedBlock()) block();
        if (auto q = r.queue(); q && q->respondsTo(DelegateMessage::requestStarted)) q->requestStarted(r);
    });
}

void PVHTTPRequest::requestRedirected() {
    if (error() || mainRequest()) return;
    {
        PVHTTPRequestDelegate* d = delegate();
        // Redirect notices have no custom selector and never go to the queue.
        if (!(d && d->respondsTo(DelegateMessage::requestRedirected)) && !requestRedirectedBlock()) return;
    }
    performOnMain([](PVHTTPRequest& r) {
        PVHTTPRequestDelegate* d = r.delegate();
        if (d && d->respondsTo(DelegateMessage::requestRedirected)) d->requestRedirected(r);
        if (auto block = r.requestRedirectedBlock()) block();
    });
}

void PVHTTPRequest::requestReceivedResponseHeaders(const HttpHeaders& headers) {
    if (error() || mainRequest()) return;
    {
        PVHTTPRequestDelegate* d = delegate();
        const auto sel = didReceiveResponseHeadersSelector();
        const bool delegateHears = d && sel &&
                                   (sel != &PVHTTPRequestDelegate::didReceiveResponseHeaders ||
                                    d->respondsTo(DelegateMessage::didReceiveResponseHeaders));
        if (!delegateHears && !headersReceivedBlock() && !queue()) return;
    }
    // The headers are copied into the closure, so the caller's object may go away before the main
    // thread runs it.
    performOnMain([headers](PVHTTPRequest& r) {
        PVHTTPRequestDelegate* d = r.delegate();
        const auto sel = r.didReceiveResponseHeadersSelector();
        if (d && sel &&
            (sel != &PVHTTPRequestDelegate::didReceiveResponseHeaders ||
             d->respondsTo(DelegateMessage::didReceiveResponseHeaders)))
            (d->*sel)(r, headers);
        if (auto block = r.headersReceivedBlock()) block(headers);
        if (auto q = r.queue(); q && q->respondsTo(DelegateMessage::didReceiveResponseHeaders))
            q->didReceiveResponseHeaders(r, headers);
    });
}

void PVHTTPRequest::requestWillRedirectToURL(const Url& target) {
    if (error() || mainRequest()) return;
    // Posted without first checking for listeners. There is no block for this event, only the
    // delegate and the queue.
    performOnMain([target](PVHTTPRequest& r) {
        PVHTTPRequestDelegate* d = r.delegate();
        const auto sel = r.willRedirectSelector();
        if (d && sel && (sel != &PVHTTPRequestDelegate::willRedirectToURL || d->respondsTo(DelegateMessage::willRedirectToURL)))
            (d->*sel)(r, target);
        if (auto q = r.queue(); q && q->respondsTo(DelegateMessage::willRedirectToURL)) q->willRedirectToURL(r, target);
    });
}

void PVHTTPRequest::requestFinished() {
    if (error() || mainRequest()) return;
    // A script request reports at once on the current thread. finishedDownloadingPACFile therefore
    // runs off the main thread and posts to its owner's loop.
    if (isPACFileRequest()) {
        reportFinished();
        return;
    }
    {
        PVHTTPRequestDelegate* d = delegate();
        if (!answers(d, didFinishSelector(), &PVHTTPRequestDelegate::requestFinished, DelegateMessage::requestFinished) &&
            !completionBlock() && !queue())
            return;
    }
    performOnMain([](PVHTTPRequest& r) { r.reportFinished(); });
}

// Called on the main thread through requestFinished, except for script requests, which call it
// directly.
void PVHTTPRequest::reportFinished() {
    PVHTTPRequestDelegate* d = delegate();
    const auto sel = didFinishSelector();
    if (answers(d, sel, &PVHTTPRequestDelegate::requestFinished, DelegateMessage::requestFinished)) (d->*sel)(*this);
    if (auto block = completionBlock()) block();
    if (auto q = queue(); q && q->respondsTo(DelegateMessage::requestFinished)) q->requestFinished(*this);
}

void PVHTTPRequest::reportFailure() {
    PVHTTPRequestDelegate* d = delegate();
    const auto sel = didFailSelector();
    if (answers(d, sel, &PVHTTPRequestDelegate::requestFailed, DelegateMessage::requestFailed)) (d->*sel)(*this);
    if (auto block = failureBlock()) block();
    if (auto q = queue(); q && q->respondsTo(DelegateMessage::requestFailed)) q->requestFailed(*this);
}

void PVHTTPRequest::passOnReceivedData(const Data& data) {
    // The data is copied into the closure. The queue is not told about received data.
    performOnMain([data](PVHTTPRequest& r) {
        PVHTTPRequestDelegate* d = r.delegate();
        const auto sel = r.didReceiveDataSelector();
        if (d && sel && (sel != &PVHTTPRequestDelegate::didReceiveData || d->respondsTo(DelegateMessage::didReceiveData)))
            (d->*sel)(r, data);
        if (auto block = r.dataReceivedBlock()) block(data);
    });
}

// ---- progress ----

namespace {
// Sets an indicator to progress of total, reading the delegate again on the main thread.
void updateIndicator(PVHTTPRequest& request, PVProgressDelegate* (PVHTTPRequest::*which)() const, std::uint64_t progress,
                     std::uint64_t total, std::function<void(std::function<void(PVHTTPRequest&)>)> perform) {
    // A total of 0 gives 0, not a division by zero. 512 of 2048 gives 0.25.
    const float fraction = total == 0 ? 0.0f : static_cast<float>(static_cast<double>(progress) / static_cast<double>(total));
    std::lock_guard lock(httpClass().progressLock);
    (void)request;
    perform([which, fraction](PVHTTPRequest& r) {
        // The delegate is read through the member pointer on the main thread, so one cleared
        // meanwhile is skipped.
        if (auto* d = (r.*which)()) d->setProgress(fraction);
    });
}
}  // namespace

void PVHTTPRequest::updateProgressIndicators() {
    // A HEAD request that has a mainRequest shows no progress.
    if (mainRequest() && requestMethod() == "HEAD") return;
    if (!hasProgressListeners()) {
        // Keep the counts a later listener would start from.
        if (complete() && !showAccurateProgress()) setUpdatedProgress(true);
        // Keeps the byte counts moving even with no listeners, so a listener added later sees only
        // new bytes. Marking updatedProgress stops the single end-of-request update from being
        // sent late.
        setLastBytesRead(totalBytesRead() + partialDownloadSize());
        return;
    }
    // Without accurate progress, only one update goes out: when the request completes and has not
    // yet been updated.
    if (!showAccurateProgress() && !(complete() && !updatedProgress())) return;
    updateUploadProgress();
    updateDownloadProgress();
}

void PVHTTPRequest::updateUploadProgress() {
    if (isCancelled() || totalBytesSent() == 0) return;
    // The first time sent bytes differ from postLength, with no buffer size yet, that much is
    // taken as buffered by the stream and removed from the upload size. With postLength 10000 and
    // 4096 sent, the indicator shows 0 of 5904.
    if (uploadBufferSize() == 0 && totalBytesSent() != postLength()) {
        setUploadBufferSize(totalBytesSent());
        incrementUploadSizeBy(-static_cast<std::int64_t>(uploadBufferSize()));
    }
    std::int64_t amount = 1;
    if (showAccurateProgress()) {
        // Accurate mode reports the difference from lastBytesSent, but waits while that is 0
        // unless everything has been sent. Otherwise a single step of 1 is reported, and
        // updatedProgress is set.
        if (lastBytesSent() == 0 && totalBytesSent() != postLength()) return;
        amount = static_cast<std::int64_t>(totalBytesSent()) - static_cast<std::int64_t>(lastBytesSent());
    } else {
        setUpdatedProgress(true);
    }
    if (amount == 0) return;
    const std::uint64_t sent = totalBytesSent() - uploadBufferSize();
    // The min keeps the total from wrapping below zero when the buffer size exceeds postLength.
    const std::uint64_t total = postLength() - std::min(postLength(), uploadBufferSize());
    const std::uint64_t postLen = postLength();
    // Three posts per update: the byte counts for the queue and delegate, then the indicator
    // fraction, then the block.
    performOnMain([amount](PVHTTPRequest& r) {
        if (auto q = r.queue()) q->didSendBytes(r, amount);
        if (auto* d = r.uploadProgressDelegate()) d->didSendBytes(r, amount);
    });
    updateIndicator(*this, &PVHTTPRequest::uploadProgressDelegate, sent, total,
                    [this](auto fn) { performOnMain(std::move(fn)); });
    performOnMain([amount, postLen](PVHTTPRequest& r) {
        if (auto block = r.bytesSentBlock()) block(static_cast<std::uint64_t>(amount), postLen);
    });
}

void PVHTTPRequest::updateDownloadProgress() {
    // Waits for headers, skips while a redirect is pending, and skips while the length is unknown
    // (0) until completion.
    if (!responseHeaders() || needsRedirect() || (contentLength() == 0 && !complete())) return;
    // Counts bytes of an earlier partial download. With 3000 bytes already present, 1000 read and
    // a contentLength of 4000, it reports 4000 of 7000.
    const std::uint64_t soFar = totalBytesRead() + partialDownloadSize();
    std::int64_t amount = 1;
    // Accurate amounts need a known length. Otherwise a single step of 1 is reported.
    if (showAccurateProgress() && contentLength() > 0) {
        amount = static_cast<std::int64_t>(soFar) - static_cast<std::int64_t>(lastBytesRead());
        if (amount == 0) return;
    } else {
        setUpdatedProgress(true);
    }
    const std::uint64_t total = contentLength() + partialDownloadSize();
    performOnMain([amount](PVHTTPRequest& r) {
        if (auto q = r.queue()) q->didReceiveBytes(r, amount);
        if (auto* d = r.downloadProgressDelegate()) d->didReceiveBytes(r, amount);
    });
    updateIndicator(*this, &PVHTTPRequest::downloadProgressDelegate, soFar, total,
                    [this](auto fn) { performOnMain(std::move(fn)); });
    performOnMain([amount, total](PVHTTPRequest& r) {
        if (auto block = r.bytesReceivedBlock()) block(static_cast<std::uint64_t>(amount), total);
    });
    // Updated after posting, so the next call reports only newly read bytes.
    setLastBytesRead(soFar);
}

void PVHTTPRequest::incrementUploadSizeBy(std::int64_t amount) {
    // Skipped when nobody listens. Otherwise the queue, the delegate and the block are all told in
    // one main-thread pass.
    if (!hasProgressListeners()) return;
    performOnMain([amount](PVHTTPRequest& r) {
        if (auto q = r.queue()) q->incrementUploadSizeBy(r, amount);
        if (auto* d = r.uploadProgressDelegate()) d->incrementUploadSizeBy(r, amount);
        if (auto block = r.uploadSizeIncrementedBlock()) block(amount);
    });
}

void PVHTTPRequest::incrementDownloadSizeBy(std::int64_t amount) {
    if (!hasProgressListeners()) return;
    performOnMain([amount](PVHTTPRequest& r) {
        if (auto q = r.queue()) q->incrementDownloadSizeBy(r, amount);
        if (auto* d = r.downloadProgressDelegate()) d->incrementDownloadSizeBy(r, amount);
        if (auto block = r.downloadSizeIncrementedBlock()) block(amount);
    });
}

void PVHTTPRequest::removeUploadProgressSoFar() {
    if (!hasProgressListeners()) return;
    // Sends the negative of everything sent so far, and the upload delegate's indicator is also
    // set back to 0.
    const std::int64_t amount = -static_cast<std::int64_t>(totalBytesSent());
    const std::uint64_t postLen = postLength();
    performOnMain([amount, postLen](PVHTTPRequest& r) {
        if (auto q = r.queue()) q->didSendBytes(r, amount);
        if (auto* d = r.uploadProgressDelegate()) {
            d->didSendBytes(r, amount);
            d->setProgress(0);
        }
        if (auto block = r.bytesSentBlock()) block(static_cast<std::uint64_t>(amount), postLen);
    });
}

}  // namespace pv
