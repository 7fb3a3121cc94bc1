// Shared pieces for the request tests: a delegate that records what it hears
// and a helper that runs the main loop until a request has reported.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/http_request.h"
#include "peers/http_server/http_test_server.h"

namespace pv::test {

class RecordingDelegate : public PVHTTPRequestDelegate {
public:
    std::vector<std::string> events;
    int finished = 0;
    int failed = 0;
    bool onMainThread = true;
    bool wantsRedirects = false;
    bool wantsData = false;
    bool wantsCredentials = false;
    Data received;
    std::optional<Url> redirectTarget;
    std::function<void(PVHTTPRequest&)> onCredentials;

    void requestStarted(PVHTTPRequest&) override { note("started"); }
    void didReceiveResponseHeaders(PVHTTPRequest&, const HttpHeaders&) override { note("headers"); }
    void willRedirectToURL(PVHTTPRequest&, const Url& url) override {
        note("willRedirect");
        redirectTarget = url;
    }
    void requestRedirected(PVHTTPRequest&) override { note("redirected"); }
    void requestFinished(PVHTTPRequest&) override {
        note("finished");
        ++finished;
    }
    void requestFailed(PVHTTPRequest&) override {
        note("failed");
        ++failed;
    }
    void didReceiveData(PVHTTPRequest&, const Data& d) override { received.insert(received.end(), d.begin(), d.end()); }
    void authenticationNeededForRequest(PVHTTPRequest& r) override {
        note("authenticationNeeded");
        if (onCredentials) onCredentials(r);
    }
    bool respondsTo(DelegateMessage m) const override {
        if (m == DelegateMessage::willRedirectToURL) return wantsRedirects;
        if (m == DelegateMessage::didReceiveData) return wantsData;
        if (m == DelegateMessage::authenticationNeeded) return wantsCredentials;
        return PVHTTPRequestDelegate::respondsTo(m);
    }
    int reports() const { return finished + failed; }

private:
    void note(const char* e) {
        events.emplace_back(e);
        if (!RunLoop::isMainThread()) onMainThread = false;
    }
};

// Starts the request on the shared queue and runs the main loop until it has
// reported (or the limit passes); then a little longer to catch stray reports.
inline bool runToReport(PVHTTPRequest& request, RecordingDelegate& delegate,
                        std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    request.setDelegate(&delegate);
    request.startAsynchronous();
    const bool reported = RunLoop::main().runUntil([&] { return delegate.reports() > 0; }, limit);
    RunLoop::main().runUntil([&] { return request.isFinished(); }, std::chrono::seconds(2));
    RunLoop::main().runFor(std::chrono::milliseconds(30));
    return reported;
}

// Returns once everything the request thread and then the main loop had
// queued has run: a report still on its way would have arrived by then.
inline bool settleRequestThreads() {
    bool done = false;
    PVHTTPRequest::threadForRequest().post([&done] { performOnMainThread([&done] { done = true; }, false); });
    return RunLoop::main().runUntil([&] { return done; }, std::chrono::seconds(30));
}

inline Url urlOf(const std::string& text) { return *Url::parse(text); }

inline std::string text(const std::optional<Data>& d) {
    return d ? std::string(d->begin(), d->end()) : std::string("<none>");
}

}  // namespace pv::test
