// What the run tells the request's owner: each event with the run's state
// handed over first, only when somebody hears it, without making the run
// wait. The state of an asynchronous request goes to the main thread in one
// batch with the others; a synchronous request's and a proxy script
// request's stay on the thread they run on.
#include "http/http_request_internal.h"
#include "http/main_thread_mailbox.h"
#include "http/request_events.h"
#include "http/request_run.h"

namespace pv {

void RequestRun::requestStarted() {
    if (result_.error || options_.mainRequest || !listeners_.started) return;
    tell([](PVHTTPRequest& r) { RequestEvents::started(r); });
}

void RequestRun::requestRedirected() {
    if (result_.error || options_.mainRequest || !listeners_.redirected) return;
    tell([](PVHTTPRequest& r) { RequestEvents::redirected(r); });
}

void RequestRun::requestReceivedResponseHeaders(const HttpHeaders& headers) {
    if (result_.error || options_.mainRequest || !listeners_.headers) return;
    tell([headers](PVHTTPRequest& r) { RequestEvents::headers(r, headers); });
}

void RequestRun::requestWillRedirectToURL(const Url& url) {
    if (result_.error || options_.mainRequest) return;
    tell([url](PVHTTPRequest& r) { RequestEvents::willRedirect(r, url); });
}

// The end is told once the operation has finished (markAsFinished), so a
// queue that hears it no longer holds the request.
void RequestRun::requestFinished() {
    if (result_.error || options_.mainRequest) return;
    if (listeners_.finished) endEvent_ = [](PVHTTPRequest& r) { RequestEvents::finished(r); };
}

void RequestRun::reportFailure() {
    if (options_.mainRequest) {
        // A HEAD request's failure is its main request's, which reports it.
        auto main = std::static_pointer_cast<PVHTTPRequest>(options_.mainRequest->shared_from_this());
        main->headRequestOutcome({false, result_.error});
        deliverOnMainThread([main, error = *result_.error] {
            main->result_.error = error;
            main->result_.complete = true;
            RequestEvents::failed(*main);
        });
        return;
    }
    if (listeners_.failed) endEvent_ = [](PVHTTPRequest& r) { RequestEvents::failed(r); };
}

void RequestRun::passOnReceivedData(Data data) {
    tell([data = std::move(data)](PVHTTPRequest& r) { RequestEvents::data(r, data); });
}

// A HEAD request counts the length it found for the request it is made for.
void RequestRun::headRequestCounted(bool accurate, std::int64_t amount) {
    auto main = std::static_pointer_cast<PVHTTPRequest>(options_.mainRequest->shared_from_this());
    if (!accurate) main->headRequestOutcome({true, std::nullopt});
    deliverOnMainThread([main, accurate, amount] {
        if (!accurate) main->options_.showAccurateProgress = false;
        RequestEvents::downloadSizeIncremented(*main, amount);
    });
}

void RequestRun::tell(std::function<void(PVHTTPRequest&)> event) {
    if (!request_) return;
    auto request = request_;
    if (ownerRunsHere()) {
        request->adoptRunState(options_, result_);
        if (!event) return;
        // A proxy script's request reports on the network thread itself; a
        // synchronous one on the main thread, at once when that is here.
        if (options_.isPACFileRequest) event(*request);
        else performOnMainThread([request, event] { event(*request); }, RunLoop::isMainThread());
        return;
    }
    // The body stays with the run until the end.
    auto body = std::move(result_.rawResponseData);
    RequestResult result = result_;
    result_.rawResponseData = std::move(body);
    deliverOnMainThread([request, options = options_, result = std::move(result), event = std::move(event)] {
        request->adoptRunState(options, result);
        if (event) event(*request);
    });
}

// The run's state goes whole, moved: nothing of it is read after the end.
void RequestRun::tellFinally(std::function<void(PVHTTPRequest&)> event) {
    if (!request_ || reported_) return;
    reported_ = true;
    auto request = request_;
    if (ownerRunsHere()) {
        const bool pac = options_.isPACFileRequest;
        request->adoptRunState(std::move(options_), std::move(result_));
        if (!event) return;
        if (pac) event(*request);
        else performOnMainThread([request, event] { event(*request); }, RunLoop::isMainThread());
        return;
    }
    deliverOnMainThread([request, options = std::move(options_), result = std::move(result_), event = std::move(event)]() mutable {
        request->adoptRunState(std::move(options), std::move(result));
        if (event) event(*request);
    });
}

}  // namespace pv
