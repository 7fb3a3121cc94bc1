/*
 * Carries an NSURLRequest over to a PVHTTPRequest and turns that client's delegate callbacks into
 * the Handlers' response, finished, failed and challenge calls. start copies the headers, body,
 * method, timeout and cookie setting, makes this object the delegate, and sets self_ so the
 * exchange keeps itself alive until end, cancel or a delivered refusal clears it. Callbacks from
 * any request other than the current http_ are ignored. The finish and failure paths take a local
 * shared_ptr, call end and then the handler, so the object lives through the handler even if the
 * handler drops the last outside reference.
 */
#include "microblog/url_exchange.h"

#include "core/log.h"
#include "core/run_loop.h"
#include "microblog/microblog_server.h"

namespace pv {

std::string NSHTTPURLResponse::localizedStringForStatusCode(int statusCode) {
    switch (statusCode) {
        case 200: return "no error";
        case 201: return "created";
        case 204: return "no content";
        case 301: return "moved permanently";
        case 302: return "found";
        case 304: return "not modified";
        case 400: return "bad request";
        case 401: return "unauthorized";
        case 403: return "forbidden";
        case 404: return "not found";
        case 405: return "method not allowed";
        case 408: return "request timed out";
        case 413: return "request too large";
        case 429: return "too many requests";
        case 500: return "internal server error";
        case 502: return "bad gateway";
        case 503: return "service unavailable";
        case 504: return "gateway timed out";
        default: break;
    }
    // Codes outside the table fall back by class: 418 gives "client error", 250 gives "success",
    // and 99 and 600 give "unknown".
    if (statusCode >= 200 && statusCode < 300) return "success";
    if (statusCode >= 300 && statusCode < 400) return "redirected";
    if (statusCode >= 400 && statusCode < 500) return "client error";
    if (statusCode >= 500 && statusCode < 600) return "server error";
    return "unknown";
}

std::shared_ptr<URLExchange> URLExchange::create(const NSURLRequest& request, Handlers handlers,
                                                 std::size_t replyLimit) {
    // Uses new rather than make_shared because the constructor is private.
    return std::shared_ptr<URLExchange>(new URLExchange(request, std::move(handlers), replyLimit));
}

URLExchange::URLExchange(const NSURLRequest& request, Handlers handlers, std::size_t replyLimit)
    : request_(request), handlers_(std::move(handlers)), replyLimit_(replyLimit) {}

URLExchange::~URLExchange() {
    if (http_) http_->clearDelegatesAndCancel();
}

void URLExchange::start(bool synchronous) {
    // A signed request names the user's token and proves its secret: it is
    // never sent where anyone on the path could read it.
    if (request_.valueForHTTPHeaderField("Authorization").rfind("OAuth ", 0) == 0) {
        // Only requests whose Authorization header begins with "OAuth " are checked; an unsigned
        // request is sent to any URL.
        if (auto refusal = clearTextRefusal(request_.URL())) {
            refuse(*refusal, synchronous);
            return;
        }
    }
    auto http = PVHTTPRequest::requestWithURL(request_.URL());
    for (const auto& [name, value] : request_.allHTTPHeaderFields()) http->addRequestHeader(name, value);
    if (const auto& body = request_.HTTPBody()) http->appendPostData(*body);
    http->setRequestMethod(request_.HTTPMethod());
    http->setTimeOutSeconds(request_.timeoutInterval());
    http->setUseCookiePersistence(request_.HTTPShouldHandleCookies());
    // The service's credentials answer one challenge and are never kept (a
    // proxy's on the way are kept by the client, as for every request).
    http->setUseSessionPersistence(false);
    http->setUseKeychainPersistence(false);
    http->setDelegate(this);
    http_ = http;
    buffer_.clear();
    // Set just before starting, so an exchange with no outside owner keeps itself alive while the
    // client works.
    self_ = shared_from_this();
    if (synchronous) http->startSynchronous();
    else http->startAsynchronous();
}

void URLExchange::refuse(const Error& error, bool synchronous) {
    log::warning(error.localizedDescription());
    if (synchronous) {
        // A synchronous caller hears the refusal before start returns, as start promises.
        if (handlers_.failed) handlers_.failed(std::nullopt, error);
        return;
    }
    // Reported from the loop, as any failure; a cancel before then silences it.
    self_ = shared_from_this();
    // The posted task holds only a weak pointer, so nothing is reported if the exchange has been
    // destroyed by the time it runs.
    std::weak_ptr<URLExchange> weak = self_;
    RunLoop::main().post([weak, error] {
        auto me = weak.lock();
        if (!me || !me->self_) return;
        me->self_.reset();
        if (me->handlers_.failed) me->handlers_.failed(std::nullopt, error);
    });
}

void URLExchange::cancel() {
    if (http_) http_->clearDelegatesAndCancel();
    http_.reset();
    self_.reset();
}

void URLExchange::useCredential(const std::string& user, const std::string& password) {
    // Ignored before start and after the exchange has ended.
    if (!http_) return;
    http_->setUsername(user);
    http_->setPassword(password);
    http_->retryUsingSuppliedCredentials();
}

void URLExchange::cancelChallenge() {
    if (http_) http_->cancelAuthentication();
}

bool URLExchange::respondsTo(DelegateMessage message) const {
    switch (message) {
        case DelegateMessage::didReceiveData:
        case DelegateMessage::didReceiveResponseHeaders:
        case DelegateMessage::requestFinished:
        case DelegateMessage::requestFailed:
            return true;
        case DelegateMessage::authenticationNeeded:
            // The client is told this exchange takes authenticationNeeded only when a challenge
            // handler exists; any message not listed gets false.
            return static_cast<bool>(handlers_.challenge);
        default:
            return false;
    }
}

std::optional<NSHTTPURLResponse> URLExchange::responseOf(PVHTTPRequest& r) const {
    const auto headers = r.responseHeaders();
    // No headers yet means no response, so handlers get std::nullopt.
    if (!headers) return std::nullopt;
    return NSHTTPURLResponse{r.url(), r.responseStatusCode(), *headers};
}

void URLExchange::didReceiveResponseHeaders(PVHTTPRequest& r, const HttpHeaders&) {
    if (&r != http_.get()) return;
    // Only the bytes after the last response count.
    buffer_.clear();
    if (handlers_.response)
        if (auto response = responseOf(r)) handlers_.response(*response);
}

void URLExchange::didReceiveData(PVHTTPRequest& r, const Data& data) {
    if (&r != http_.get()) return;
    // Checked before appending. With the default limit of 8388608 bytes, 8388000 bytes held plus a
    // 1000-byte chunk makes 8389000 and fails, while a reply of exactly 8388608 bytes is accepted.
    if (buffer_.size() + data.size() > replyLimit_) {
        // keep holds the object through end(), which clears self_, and through the failed handler.
        auto keep = shared_from_this();
        const auto response = responseOf(r);
        // end detaches and cancels the client before the handler runs.
        end();
        log::warning("reply from " + request_.URL().absoluteString() + " passed " + std::to_string(replyLimit_) +
                     " bytes; stopped");
        if (handlers_.failed)
            handlers_.failed(response, Error::make(MicroblogReplyErrorDomain, kReplyTooLargeError,
                                                   "The reply is too large (over " + std::to_string(replyLimit_) +
                                                       " bytes)"));
        return;
    }
    buffer_.insert(buffer_.end(), data.begin(), data.end());
}

void URLExchange::requestFinished(PVHTTPRequest& r) {
    if (&r != http_.get()) return;
    auto keep = shared_from_this();
    const auto response = responseOf(r);
    // Moved out before end, so the handler receives the bytes collected so far.
    Data data = std::move(buffer_);
    end();
    if (handlers_.finished) handlers_.finished(response, data);
}

void URLExchange::requestFailed(PVHTTPRequest& r) {
    if (&r != http_.get()) return;
    auto keep = shared_from_this();
    const auto response = responseOf(r);
    // A failure that carries no error of its own is reported as a connection failure.
    const Error error = r.error().value_or(requestError(ConnectionFailureErrorType, "The connection failed"));
    end();
    // A 401 that names no scheme to answer is a reply like any other, as
    // the platform's connection hands it over (its body is not kept).
    if (response && response->statusCode == 401 && error.domain == NetworkRequestErrorDomain &&
        error.code == InternalErrorWhileApplyingCredentialsType) {
        if (handlers_.finished) handlers_.finished(response, Data{});
        return;
    }
    if (handlers_.failed) handlers_.failed(response, error);
}

void URLExchange::authenticationNeededForRequest(PVHTTPRequest& r) {
    if (&r != http_.get() || !handlers_.challenge) return;
    // The retry count from the client is passed on as the previous failure count.
    handlers_.challenge(*this, r.authenticationRetryCount());
}

void URLExchange::end() {
    // Every ending path comes here: detach from the client, drop it, and drop the self-reference.
    // After that the exchange lives only as long as outside owners or a local keep.
    if (http_) http_->clearDelegatesAndCancel();
    http_.reset();
    self_.reset();
}

}  // namespace pv
