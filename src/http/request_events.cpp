/*
 * Delivers each event of a request to its listeners, reading the request's listener set at the
 * moment of delivery. Lifecycle events go to the delegate first, through its configured selector
 * and only if delegateAnswers agrees. They go next to the block, then to the queue if the queue
 * responds. Progress events go to the queue, then the progress delegate, then the block, without
 * asking whether anyone responds. Credential requests go to a single answerer.
 */
#include "http/request_events.h"

#include "http/http_request.h"

namespace pv {

namespace {
// Fraction of total done, for setProgress. A total of zero gives 0 instead of dividing by zero;
// for example, 50 of 200 gives 0.25.
float fraction(std::uint64_t progress, std::uint64_t total) {
    return total == 0 ? 0.0f : static_cast<float>(static_cast<double>(progress) / static_cast<double>(total));
}
}  // namespace

void RequestEvents::started(PVHTTPRequest& r) {
    const RequestListeners& l = r.listeners_;
    // The selector may be a caller-chosen member instead of requestStarted, so the call goes
    // through the member pointer. delegateAnswers has already ruled out a null selector.
    if (l.delegateAnswers(DelegateMessage::requestStarted)) (l.delegate->*l.didStartSelector)(r);
    // The block is copied before the call, so it stays alive even if it clears its own slot while
    // running. A block the delegate cleared just above is not called.
    if (auto block = r.listeners_.startedBlock) block();
    if (auto q = r.listeners_.queue; q && q->respondsTo(DelegateMessage::requestStarted)) q->requestStarted(r);
}

void RequestEvents::redirected(PVHTTPRequest& r) {
    // This event goes straight to the virtual method, with no selector, and never to the queue.
    // ListenerSummary::of likewise counts only the delegate and the block for it.
    if (auto* d = r.listeners_.delegate; d && d->respondsTo(DelegateMessage::requestRedirected)) d->requestRedirected(r);
    if (auto block = r.listeners_.requestRedirectedBlock) block();
}

void RequestEvents::headers(PVHTTPRequest& r, const HttpHeaders& headers) {
    const RequestListeners& l = r.listeners_;
    if (l.delegateAnswers(DelegateMessage::didReceiveResponseHeaders))
        (l.delegate->*l.didReceiveResponseHeadersSelector)(r, headers);
    if (auto block = r.listeners_.headersReceivedBlock) block(headers);
    if (auto q = r.listeners_.queue; q && q->respondsTo(DelegateMessage::didReceiveResponseHeaders))
        q->didReceiveResponseHeaders(r, headers);
}

void RequestEvents::willRedirect(PVHTTPRequest& r, const Url& url) {
    const RequestListeners& l = r.listeners_;
    // This event has no block, so only the delegate and the queue hear it.
    if (l.delegateAnswers(DelegateMessage::willRedirectToURL)) (l.delegate->*l.willRedirectSelector)(r, url);
    if (auto q = r.listeners_.queue; q && q->respondsTo(DelegateMessage::willRedirectToURL)) q->willRedirectToURL(r, url);
}

void RequestEvents::finished(PVHTTPRequest& r) {
    const RequestListeners& l = r.listeners_;
    if (l.delegateAnswers(DelegateMessage::requestFinished)) (l.delegate->*l.didFinishSelector)(r);
    if (auto block = r.listeners_.completionBlock) block();
    if (auto q = r.listeners_.queue; q && q->respondsTo(DelegateMessage::requestFinished)) q->requestFinished(r);
}

void RequestEvents::failed(PVHTTPRequest& r) {
    const RequestListeners& l = r.listeners_;
    if (l.delegateAnswers(DelegateMessage::requestFailed)) (l.delegate->*l.didFailSelector)(r);
    if (auto block = r.listeners_.failureBlock) block();
    if (auto q = r.listeners_.queue; q && q->respondsTo(DelegateMessage::requestFailed)) q->requestFailed(r);
}

void RequestEvents::data(PVHTTPRequest& r, const Data& data) {
    const RequestListeners& l = r.listeners_;
    if (l.delegateAnswers(DelegateMessage::didReceiveData)) (l.delegate->*l.didReceiveDataSelector)(r, data);
    // Body data is never sent to the queue.
    if (auto block = r.listeners_.dataReceivedBlock) block(data);
}

void RequestEvents::askForCredentials(PVHTTPRequest& r, bool proxy) {
    const RequestListeners& l = r.listeners_;
    // Only one of the delegate and the queue is asked, and the queue only when there is no
    // delegate. If that one does not respond, the matching block is called instead. For example, a
    // delegate keeping the base respondsTo answers false for both messages, so its block runs.
    // Nothing happens when that block is empty.
    PVHTTPRequestDelegate* target = l.delegate ? l.delegate : l.queue.get();
    const auto message = proxy ? DelegateMessage::proxyAuthenticationNeeded : DelegateMessage::authenticationNeeded;
    if (target && target->respondsTo(message)) {
        if (proxy) target->proxyAuthenticationNeededForRequest(r);
        else target->authenticationNeededForRequest(r);
    } else if (auto block = proxy ? l.proxyAuthenticationNeededBlock : l.authenticationNeededBlock) {
        block();
    }
}

void RequestEvents::sentBytes(PVHTTPRequest& r, std::int64_t amount, std::uint64_t progress, std::uint64_t total,
                              std::uint64_t blockTotal) {
    // The queue and the progress delegate get the raw amount, and the indicator is set from the
    // cumulative progress. The block receives blockTotal as its total, not total.
    if (auto q = r.listeners_.queue) q->didSendBytes(r, amount);
    if (auto* d = r.listeners_.uploadProgressDelegate) {
        d->didSendBytes(r, amount);
        d->setProgress(fraction(progress, total));
    }
    if (auto block = r.listeners_.bytesSentBlock) block(static_cast<std::uint64_t>(amount), blockTotal);
}

void RequestEvents::receivedBytes(PVHTTPRequest& r, std::int64_t amount, std::uint64_t progress, std::uint64_t total) {
    if (auto q = r.listeners_.queue) q->didReceiveBytes(r, amount);
    if (auto* d = r.listeners_.downloadProgressDelegate) {
        d->didReceiveBytes(r, amount);
        d->setProgress(fraction(progress, total));
    }
    if (auto block = r.listeners_.bytesReceivedBlock) block(static_cast<std::uint64_t>(amount), total);
}

void RequestEvents::uploadSizeIncremented(PVHTTPRequest& r, std::int64_t amount) {
    if (auto q = r.listeners_.queue) q->incrementUploadSizeBy(r, amount);
    if (auto* d = r.listeners_.uploadProgressDelegate) d->incrementUploadSizeBy(r, amount);
    if (auto block = r.listeners_.uploadSizeIncrementedBlock) block(amount);
}

void RequestEvents::downloadSizeIncremented(PVHTTPRequest& r, std::int64_t amount) {
    if (auto q = r.listeners_.queue) q->incrementDownloadSizeBy(r, amount);
    if (auto* d = r.listeners_.downloadProgressDelegate) d->incrementDownloadSizeBy(r, amount);
    if (auto block = r.listeners_.downloadSizeIncrementedBlock) block(amount);
}

// The indicator goes back to 0, and the block's total is the body length, postLength.
void RequestEvents::uploadProgressTakenBack(PVHTTPRequest& r, std::int64_t amount, std::uint64_t postLength) {
    if (auto q = r.listeners_.queue) q->didSendBytes(r, amount);
    if (auto* d = r.listeners_.uploadProgressDelegate) {
        d->didSendBytes(r, amount);
        d->setProgress(0);
    }
    if (auto block = r.listeners_.bytesSentBlock) block(static_cast<std::uint64_t>(amount), postLength);
}

// Only the progress delegate's indicator is reset; the queue and the blocks hear nothing.
void RequestEvents::uploadIndicatorReset(PVHTTPRequest& r) {
    if (auto* d = r.listeners_.uploadProgressDelegate) d->setProgress(0);
}

void RequestEvents::downloadIndicatorReset(PVHTTPRequest& r) {
    if (auto* d = r.listeners_.downloadProgressDelegate) d->setProgress(0);
}

}  // namespace pv
