/*
 * Decides which listeners hear a request's events. A process-wide table, keyed by a delegate's
 * dynamic type and guarded by a reader-writer lock, records which base message bodies have run.
 * respondsTo uses it to stop offering those messages to that type. delegateAnswers,
 * asksForCredentials and ListenerSummary::of combine this with selectors, the queue and blocks,
 * following the delivery rules in RequestEvents. takeBlocks empties every block slot.
 */
#include "http/request_listeners.h"

#include <mutex>
#include <shared_mutex>
#include <typeindex>
#include <unordered_map>

namespace pv {

namespace {

// Per delegate type, the messages whose base (empty) body has run.
struct UnimplementedMessages {
    std::shared_mutex mutex;
    std::unordered_map<std::type_index, unsigned> bits;
};

UnimplementedMessages& unimplementedMessages() {
    // Created once, thread-safely, as a function-local static, and never freed, so it stays usable
    // while other static objects are destroyed at exit.
    static auto* table = new UnimplementedMessages;
    return *table;
}

}  // namespace

void PVHTTPRequestDelegate::noteNotImplemented(DelegateMessage message) const {
    auto& table = unimplementedMessages();
    std::unique_lock lock(table.mutex);
    // The key is the dynamic type, so one call marks every delegate of that class. The enum value
    // is the bit index: requestFinished is 4, so it sets bit 16.
    table.bits[std::type_index(typeid(*this))] |= 1u << static_cast<unsigned>(message);
}

bool PVHTTPRequestDelegate::isKnownNotToImplement(DelegateMessage message) const {
    auto& table = unimplementedMessages();
    std::shared_lock lock(table.mutex);
    auto it = table.bits.find(std::type_index(typeid(*this)));
    // A type with no entry is taken to implement every message until one of its base bodies runs.
    return it != table.bits.end() && (it->second & (1u << static_cast<unsigned>(message)));
}

bool RequestListeners::delegateAnswers(DelegateMessage message) const {
    if (!delegate) return false;
    // A selector other than the standard one is the caller's choice: it is answered.
    switch (message) {
        case DelegateMessage::requestStarted:
            // A null selector means nobody listens, and a non-standard selector is always called.
            // The standard selector still needs respondsTo. So the first event reaches a delegate
            // that did not override the method, runs the base body, and later events of that kind
            // are skipped.
            return didStartSelector &&
                   (didStartSelector != &PVHTTPRequestDelegate::requestStarted || delegate->respondsTo(message));
        case DelegateMessage::didReceiveResponseHeaders:
            return didReceiveResponseHeadersSelector &&
                   (didReceiveResponseHeadersSelector != &PVHTTPRequestDelegate::didReceiveResponseHeaders ||
                    delegate->respondsTo(message));
        case DelegateMessage::willRedirectToURL:
            return willRedirectSelector &&
                   (willRedirectSelector != &PVHTTPRequestDelegate::willRedirectToURL || delegate->respondsTo(message));
        case DelegateMessage::requestFinished:
            return didFinishSelector &&
                   (didFinishSelector != &PVHTTPRequestDelegate::requestFinished || delegate->respondsTo(message));
        case DelegateMessage::requestFailed:
            return didFailSelector &&
                   (didFailSelector != &PVHTTPRequestDelegate::requestFailed || delegate->respondsTo(message));
        case DelegateMessage::didReceiveData:
            return didReceiveDataSelector &&
                   (didReceiveDataSelector != &PVHTTPRequestDelegate::didReceiveData || delegate->respondsTo(message));
        // requestRedirected and the two credential messages have no selector, so respondsTo alone
        // decides.
        default: return delegate->respondsTo(message);
    }
}

bool RequestListeners::asksForCredentials(bool proxy) const {
    // This uses the same single-answerer rule as RequestEvents::askForCredentials.
    const PVHTTPRequestDelegate* target = delegate ? delegate : queue.get();
    const auto message = proxy ? DelegateMessage::proxyAuthenticationNeeded : DelegateMessage::authenticationNeeded;
    if (target && target->respondsTo(message)) return true;
    return proxy ? static_cast<bool>(proxyAuthenticationNeededBlock) : static_cast<bool>(authenticationNeededBlock);
}

std::vector<std::function<void()>> RequestListeners::takeBlocks() {
    std::vector<std::function<void()>> blocks;
    auto take = [&](auto& block) {
        // Each non-empty block is moved into a wrapper that does nothing when called. The wrapper
        // only holds the block, so the block is destroyed wherever the returned vector is.
        if (block) blocks.push_back([b = std::move(block)] { (void)b; });
        // The slot is cleared explicitly because a moved-from std::function is left in an
        // unspecified state.
        block = nullptr;
    };
    take(startedBlock);
    take(headersReceivedBlock);
    take(completionBlock);
    take(failureBlock);
    take(bytesReceivedBlock);
    take(bytesSentBlock);
    take(downloadSizeIncrementedBlock);
    take(uploadSizeIncrementedBlock);
    take(dataReceivedBlock);
    take(authenticationNeededBlock);
    take(proxyAuthenticationNeededBlock);
    take(requestRedirectedBlock);
    return blocks;
}

ListenerSummary ListenerSummary::of(const RequestListeners& l) {
    ListenerSummary s;
    // A set queue counts for started, headers, finished, failed and progress without being asked.
    // For willRedirect it must also respond. It is not counted for redirected or data, which
    // RequestEvents never sends to it.
    const bool queue = static_cast<bool>(l.queue);
    s.started = l.delegateAnswers(DelegateMessage::requestStarted) || l.startedBlock || queue;
    s.headers = l.delegateAnswers(DelegateMessage::didReceiveResponseHeaders) || l.headersReceivedBlock || queue;
    s.redirected = (l.delegate && l.delegate->respondsTo(DelegateMessage::requestRedirected)) || l.requestRedirectedBlock;
    s.willRedirect = l.delegateAnswers(DelegateMessage::willRedirectToURL) ||
                     (queue && l.queue->respondsTo(DelegateMessage::willRedirectToURL));
    s.finished = l.delegateAnswers(DelegateMessage::requestFinished) || l.completionBlock || queue;
    s.failed = l.delegateAnswers(DelegateMessage::requestFailed) || l.failureBlock || queue;
    s.data = l.delegateAnswers(DelegateMessage::didReceiveData) || l.dataReceivedBlock;
    s.progress = queue || l.uploadProgressDelegate || l.downloadProgressDelegate || l.bytesReceivedBlock ||
                 l.bytesSentBlock || l.downloadSizeIncrementedBlock || l.uploadSizeIncrementedBlock;
    s.credentials = l.asksForCredentials(false);
    s.proxyCredentials = l.asksForCredentials(true);
    return s;
}

}  // namespace pv
