// The run of one request on the thread it runs on (the network thread, or the
// caller's for a synchronous request): it owns a copy of the request's
// options and the result it builds, makes one session per connection attempt,
// decides what each answer means (a redirect, a challenge, the end), and hands
// its state to the request with each event it reports.
//
// Read in order: request_run.cpp (the operation: body, headers, proxies, the
// attempt, supervision, retries, failing and finishing), request_run_answer.cpp
// (head, body, end, redirects, cached answers), authentication_flow.cpp
// (401 and 407), request_run_proxy.cpp (proxy settings and scripts),
// request_run_progress.cpp (progress), request_run_events.cpp (reporting).
#pragma once

#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "http/authentication_flow.h"
#include "http/connection_pool.h"
#include "http/data_compressor.h"
#include "http/http_request.h"
#include "http/http_session.h"
#include "http/request_listeners.h"
#include "http/request_options.h"
#include "http/request_result.h"
#include "core/input_stream.h"
#include "core/run_loop.h"

namespace pv {

class PVHTTPRequest;
class PVInputStream;
struct PVCacheRequest;

// Credentials (and the URL) the request's owner set while the run waited.
struct CredentialUpdate {
    Url url;
    std::optional<std::string> username, password, domain;
    std::optional<std::string> proxyUsername, proxyPassword, proxyDomain;
};

class RequestRun : public std::enable_shared_from_this<RequestRun>, private HttpSession::Listener {
public:
    RequestRun(std::shared_ptr<PVHTTPRequest> request, RequestOptions options, RequestResult result,
               ListenerSummary listeners, RunLoop& loop);
    ~RequestRun() override;

    // On the run's thread.
    void main();
    void cancel();
    void retryWithCredentials(CredentialUpdate update);
    void cancelAuthentication();
    void redirectTo(Url url);
    void updateListeners(ListenerSummary listeners) { listeners_ = listeners; }
    // Before the run starts: what a HEAD request made for it found, and a
    // cancel that came first (and was reported then).
    void takeHeadOutcome(const PVHTTPRequest::HeadOutcome& outcome);
    void markCancelledBeforeStart();
    void performThrottling();
    // The 0.25 s status tick: time-outs, bytes sent, throttling.
    void updateStatus();

    bool isFinished() const { return finished_; }
    RunLoop& loop() const { return loop_; }

private:
    friend class AuthenticationFlow;

    // ---- the operation (request_run.cpp) ----
    bool buildRequestHeaders();
    void buildHeadersFor(RequestOptions& options, const RequestResult& result) const;
    void applyCookieHeader(RequestOptions& options) const;
    bool updatePartialDownloadSize();
    void setResumeHeaders(HttpHeaders& headers);
    void startRequest();
    bool refuseUnspokenProxy();
    HttpSession::Target sessionTarget() const;
    void settleRequestTargets();
    HttpMessage* proxyMessage();
    std::shared_ptr<NSInputStream> bodyStream();
    std::shared_ptr<net::Connection> chooseConnection();
    bool handshakeBindsConnection() const;
    void checkRequestStatus();
    bool shouldTimeOut() const;
    bool retryUsingNewConnection();
    void failWithError(const Error& error);
    void markAsFinished();
    void cancelLoad();
    void destroySession();
    void releaseConnection(std::shared_ptr<net::Connection> connection);
    void scheduleReadStream();
    void unscheduleReadStream();
    bool removeTemporaryUploadFile();
    bool removeTemporaryCompressedUploadFile();
    bool removeTemporaryDownloadFile();
    bool removeTemporaryUncompressedDownloadFile();
    void startBackgroundTask();
    void endBackgroundTask();

    // ---- the answer (request_run_answer.cpp) ----
    void sessionReceivedHead(HttpSession& session, const HttpMessage& head) override;
    void sessionReceivedBody(HttpSession& session, std::string_view bytes) override;
    void sessionCompleted(HttpSession& session) override;
    void sessionFailed(HttpSession& session, const Error& error) override;
    std::size_t sessionReadLength(HttpSession& session) override;
    // Who may have written an answer: the server, the HTTP proxy on the way
    // (a request it forwards), or the proxy alone (its refusal of a tunnel).
    struct Answerer {
        bool server = true;
        bool proxy = false;
    };
    void readResponseHeaders(const HttpMessage& response, Answerer answerer);
    void decideRedirect(const HttpMessage& response);
    void readContentLength(const HttpMessage& response);
    void readKeepAlive(const HttpMessage& response);
    void settleRefusedRange(const HttpMessage& response);
    void parseStringEncodingFromHeaders();
    void writeToDownloadFile(std::string_view bytes, const Data* inflated);
    void handleStreamComplete();
    std::optional<Error> moveDownloadIntoPlace();
    void handleStreamError(const Error& error);
    void afterEvent();
    void performRedirect();
    void useDataFromCache(bool storeAgain = false);
    PVCacheRequest cacheRequest() const;

    // ---- proxies (request_run_proxy.cpp) ----
    bool configureProxies();
    void fetchPACFile();
    void readPACFile(const std::string& path);
    void runPACScript(const std::optional<std::string>& script);
    void finishedDownloadingPACFile(PVHTTPRequest& pacRequest);

    // ---- progress (request_run_progress.cpp) ----
    void updateProgressIndicators();
    void updateUploadProgress();
    void updateDownloadProgress();
    void incrementUploadSizeBy(std::int64_t amount);
    void incrementDownloadSizeBy(std::int64_t amount);
    void removeUploadProgressSoFar();
    void headRequestCounted(bool accurate, std::int64_t amount);

    // ---- reporting (request_run_events.cpp) ----
    void requestStarted();
    void requestRedirected();
    void requestReceivedResponseHeaders(const HttpHeaders& headers);
    void requestWillRedirectToURL(const Url& url);
    void requestFinished();
    void reportFailure();
    void passOnReceivedData(Data data);
    // Hands the run's state to the request and tells its listeners; the last
    // hand-over (finish or failure) moves the state.
    void tell(std::function<void(PVHTTPRequest&)> event);
    void tellFinally(std::function<void(PVHTTPRequest&)> event);
    bool ownerRunsHere() const { return options_.isSynchronous || options_.isPACFileRequest; }

    std::shared_ptr<PVHTTPRequest> request_;  // kept until the run has reported
    RequestOptions options_;
    RequestResult result_;
    ListenerSummary listeners_;
    RunLoop& loop_;

    std::optional<HttpMessage> message_;       // the prepared request of the current attempt
    std::optional<HttpMessage> tunnelMessage_;  // its CONNECT, for an https URL through an HTTP proxy
    std::optional<HttpMessage> lastResponse_;  // the head of the last answer (its challenge)
    AuthenticationFlow authentication_;
    std::shared_ptr<HttpSession> session_;
    std::shared_ptr<ConnectionRecord> connectionInfo_;
    bool connectionKeptForHandshake_ = false;
    std::shared_ptr<Timer> statusTimer_;  // every 0.25 s while the run goes on
    std::shared_ptr<PVInputStream> postBodyReadStream_;
    std::shared_ptr<std::ofstream> postBodyWriteStream_;
    std::optional<RunLoop::Clock::time_point> lastActivityTime_;
    std::unique_ptr<PVDataDecompressor> dataDecompressor_;
    bool cancelled_ = false;
    bool finished_ = false;
    bool reported_ = false;  // the end was handed over (or told before the run)
    std::function<void(PVHTTPRequest&)> endEvent_;  // finish or failure, told when the operation ends

    // Download to a file.
    std::shared_ptr<std::ofstream> fileDownloadOutputStream_;
    std::shared_ptr<std::ofstream> inflatedFileDownloadOutputStream_;
    bool appendingToPartialDownload_ = false;
    enum class RangeRefused { No, FileIsWhole, StartOver } rangeRefused_ = RangeRefused::No;

    // Proxy scripts.
    std::shared_ptr<PVHTTPRequest> PACFileRequest_;
    std::shared_ptr<PVHTTPRequestDelegate> pacListener_;
    std::shared_ptr<NSInputStream> PACFileReadStream_;
    std::shared_ptr<NSStreamDelegate> pacStreamListener_;
    Data PACFileData_;
    std::shared_ptr<Timer> pacTimer_;

    // A HEAD request's main request, as it was when this one started.
    std::optional<RequestOptions> mainOptions_;
    std::optional<long> backgroundTask_;
};

}  // namespace pv
