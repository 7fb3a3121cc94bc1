/*
 * Drives PVHTTPRequest end to end against a loopback HttpTestServer: form posts, which delegate
 * messages are delivered, how reply text is decoded, gzip replies, timeouts, retries after
 * timeouts and lost connections, and synchronous requests on worker threads. Asynchronous cases go
 * through runToReport with a RecordingDelegate, then check what the delegate heard, what the
 * request reports and what the server recorded. The synchronous cases count the connections the
 * server accepted and saw closed, to show how connections are kept per thread and released when a
 * thread ends.
 */
#include "http/http_request.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "http/form_data_request.h"
#include "request_fixture.h"

namespace pv {
namespace {

using namespace std::chrono_literals;
using test::HttpTestServer;
using test::RecordingDelegate;
using test::ReceivedRequest;
using test::ScriptedReply;
using test::runToReport;
using test::urlOf;

TEST(HttpRequest, FormPostReportsOnceOnTheMainThreadWithTheUsualHeaders) {
    HttpTestServer server;
    server.setHandler([](const ReceivedRequest& r) {
        ScriptedReply a;
        a.headers = {{"Content-Type", "application/json; charset=utf-8"}};
        // The reply echoes the received body inside JSON that has a non-ASCII key, so
        // responseString has to decode it as UTF-8, as the charset names.
        a.body = "{\"echo\":\"" + r.body + "\",\"名\":1}";
        return a;
    });
    auto request = PVFormDataRequest::requestWithURL(urlOf(server.url("/auth/login")));
    // The value comes first and the key second, as the expected body "a=1&b=..." shows.
    request->addPostValue(std::string("1"), "a");
    // The space is encoded as %20, not '+', so the body is "a=1&b=x%20y": 3 + 1 + 7 = 11 bytes,
    // the Content-Length checked below.
    request->addPostValue(std::string("x y"), "b");
    RecordingDelegate delegate;
    ASSERT_TRUE(runToReport(*request, delegate));
    EXPECT_EQ(delegate.finished, 1);
    EXPECT_EQ(delegate.failed, 0);
    EXPECT_TRUE(delegate.onMainThread);
    // Each message arrives exactly once and in this order, with headers reported before the
    // finish.
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"started", "headers", "finished"}));
    ASSERT_EQ(server.requestCount(), 1u);
    const auto seen = server.requests()[0];
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.body, "a=1&b=x%20y");
    EXPECT_EQ(seen.header("Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");
    EXPECT_EQ(seen.header("Content-Length"), "11");
    EXPECT_EQ(seen.header("Accept-Encoding"), "gzip");
    EXPECT_FALSE(seen.header("User-Agent").empty());
    // This request asks the server to close the connection after the reply.
    EXPECT_EQ(seen.header("Connection"), "close");
    EXPECT_EQ(request->responseStatusCode(), 200);
    EXPECT_EQ(request->responseString(), "{\"echo\":\"a=1&b=x%20y\",\"名\":1}");
    // postBody keeps the same encoded bytes that went onto the wire.
    EXPECT_EQ(request->postBody(), (Data{'a', '=', '1', '&', 'b', '=', 'x', '%', '2', '0', 'y'}));
}

// A delegate that, like the account client, hears only the end.
class EndOnlyDelegate : public PVHTTPRequestDelegate {
public:
    int finished = 0;
    // Only the end messages are overridden, so respondsTo can tell the type has no started or
    // headers handler.
    void requestFinished(PVHTTPRequest&) override { ++finished; }
    void requestFailed(PVHTTPRequest&) override {}
};

TEST(HttpRequest, EventsADelegateDoesNotImplementStopBeingSentToItsType) {
    HttpTestServer server;
    server.setHandler([](const ReceivedRequest&) { return ScriptedReply{}; });
    EndOnlyDelegate endOnly;
    for (int i = 0; i < 2; ++i) {
        auto request = PVHTTPRequest::requestWithURL(urlOf(server.url("/")));
        request->setDelegate(&endOnly);
        request->startAsynchronous();
        // Pumps the main loop for up to 10 seconds until this iteration's finish arrives, so each
        // request reports before the next one starts.
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return endOnly.finished == i + 1; }, 10s));
    }
    // After two requests, respondsTo still reports no handler for the messages this type does not
    // override.
    EXPECT_FALSE(endOnly.respondsTo(DelegateMessage::requestStarted));
    EXPECT_FALSE(endOnly.respondsTo(DelegateMessage::didReceiveResponseHeaders));
    EXPECT_TRUE(endOnly.respondsTo(DelegateMessage::requestFinished));
    // A type that implements them keeps hearing them on every request.
    RecordingDelegate recording;
    for (int i = 0; i < 2; ++i) {
        auto request = PVHTTPRequest::requestWithURL(urlOf(server.url("/")));
        // A fresh delegate on each pass still hears all three messages, the second time as well as
        // the first.
        RecordingDelegate delegate;
        ASSERT_TRUE(runToReport(*request, delegate));
        EXPECT_EQ(delegate.events, (std::vector<std::string>{"started", "headers", "finished"}));
    }
    EXPECT_TRUE(recording.respondsTo(DelegateMessage::requestStarted));
}

TEST(HttpRequest, ReplyTextFollowsTheCharsetElseLatin1) {
    HttpTestServer server;
    // "caf" followed by the two UTF-8 bytes of an accented e.
    const std::string utf8 = "caf\xc3\xa9";
    ScriptedReply named, unnamed, wrong;
    named.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
    named.body = utf8;
    unnamed.headers = {{"Content-Type", "text/plain"}};
    unnamed.body = utf8;
    wrong.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
    wrong.body = "caf\xe9";
    server.route("/named", named);
    server.route("/unnamed", unnamed);
    server.route("/wrong", wrong);
    struct Case {
        const char* path;
        std::optional<std::string> expected;
    } cases[] = {{"/named", utf8}, {"/unnamed", "caf\xc3\x83\xc2\xa9"}, {"/wrong", std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto request = PVHTTPRequest::requestWithURL(urlOf(server.url(c.path)));
        RecordingDelegate delegate;
        ASSERT_TRUE(runToReport(*request, delegate));
        EXPECT_EQ(request->responseString(), c.expected);
    }
}

TEST(HttpRequest, GzipReplyStaysCompressedUntilRead) {
    HttpTestServer server;
    ScriptedReply reply;
    reply.gzip = true;
    // 100003 bytes that are almost all one letter, so the compressed form is far below the
    // 2000-byte bound checked below.
    reply.body = std::string(100000, 'z') + "end";
    server.route("/", reply);
    auto request = PVHTTPRequest::requestWithURL(urlOf(server.url()));
    RecordingDelegate delegate;
    ASSERT_TRUE(runToReport(*request, delegate));
    ASSERT_EQ(delegate.finished, 1);
    EXPECT_TRUE(request->isResponseCompressed());
    // rawResponseData holds the bytes as received, still gzip-compressed; responseData gives them
    // inflated.
    EXPECT_LT(request->rawResponseData()->size(), 2000u);
    EXPECT_EQ(test::text(request->responseData()), reply.body);
}

TEST(HttpRequest, IdleRequestTimesOut) {
    HttpTestServer server;
    ScriptedReply slow;
    // The server sends the headers and then nothing more, so the request sits idle until its
    // 0.3-second timeout.
    slow.stallAfterHeaders = true;
    slow.body = "never sent";
    server.route("/", slow);
    auto request = PVHTTPRequest::requestWithURL(urlOf(server.url()));
    request->setTimeOutSeconds(0.3);
    RecordingDelegate delegate;
    ASSERT_TRUE(runToReport(*request, delegate));
    EXPECT_EQ(delegate.failed, 1);
    ASSERT_TRUE(request->error());
    EXPECT_EQ(request->error()->domain, "PVHTTPRequestErrorDomain");
    // Code 2 in this domain is the timeout, distinct from code 1, the connection failure checked
    // further down.
    EXPECT_EQ(request->error()->code, 2);
    EXPECT_EQ(request->error()->localizedDescription(), "The request timed out");
}

TEST(HttpRequest, ATimeOutRetryStartsAFreshAttempt) {
    HttpTestServer server;
    int calls = 0;
    server.setHandler([&](const ReceivedRequest&) {
        ScriptedReply r;
        // Only the first attempt stalls; the retry gets a complete reply.
        if (++calls == 1) r.stallAfterHeaders = true;
        r.body = "second";
        return r;
    });
    auto request = PVHTTPRequest::requestWithURL(urlOf(server.url()));
    request->setTimeOutSeconds(0.3);
    request->setNumberOfTimesToRetryOnTimeout(1);
    RecordingDelegate delegate;
    ASSERT_TRUE(runToReport(*request, delegate));
    // The timed-out first attempt produces no failure report, only the retry's finish, and
    // retryCount counts the one extra attempt.
    EXPECT_EQ(delegate.finished, 1);
    EXPECT_EQ(request->responseString(), "second");
    EXPECT_EQ(request->retryCount(), 1);
}

TEST(HttpRequest, LostConnectionIsRetriedOnceSilently) {
    HttpTestServer server;
    int calls = 0;
    server.setHandler([&](const ReceivedRequest&) {
        ScriptedReply r;
        // Only the first connection is dropped without an answer; the second attempt is answered
        // normally.
        r.dropWithoutAnswer = ++calls == 1;
        r.body = "ok";
        return r;
    });
    // The dropped request is a POST, and it is still resent once without the delegate hearing of
    // the loss.
    auto request = PVFormDataRequest::requestWithURL(urlOf(server.url()));
    request->addPostValue(std::string("v"), "k");
    RecordingDelegate delegate;
    ASSERT_TRUE(runToReport(*request, delegate));
    EXPECT_EQ(delegate.finished, 1);
    EXPECT_EQ(delegate.failed, 0);
    EXPECT_EQ(request->responseString(), "ok");
    // Two requests reached the server: the dropped one and its resend.
    EXPECT_EQ(server.requestCount(), 2u);
}

TEST(HttpRequest, ConnectionLostTwiceFailsWithAConnectionFailure) {
    HttpTestServer server;
    ScriptedReply drop;
    // Every attempt is dropped, so the silent resend is lost as well.
    drop.dropWithoutAnswer = true;
    server.route("/", drop);
    auto request = PVHTTPRequest::requestWithURL(urlOf(server.url()));
    RecordingDelegate delegate;
    ASSERT_TRUE(runToReport(*request, delegate));
    EXPECT_EQ(delegate.failed, 1);
    // A single report in all: the first loss is retried silently and only the second one fails.
    EXPECT_EQ(delegate.reports(), 1);
    ASSERT_TRUE(request->error());
    EXPECT_EQ(request->error()->code, 1);
    EXPECT_EQ(request->error()->localizedDescription(), "A connection failure occurred");
    // Exactly one resend; a second lost connection is not retried again.
    EXPECT_EQ(server.requestCount(), 2u);
}

}  // namespace
}  // namespace pv

namespace pv {
namespace {

TEST(HttpRequestSynchronous, RunsOnTheCallingThreadAndReportsBeforeReturning) {
    test::HttpTestServer server;
    test::ScriptedReply reply;
    reply.body = "at once";
    server.route("/", reply);
    auto request = PVHTTPRequest::requestWithURL(test::urlOf(server.url()));
    test::RecordingDelegate delegate;
    request->setDelegate(&delegate);
    // startSynchronous returns only after the delegate has been told, so the checks below need no
    // loop pumping.
    request->startSynchronous();
    EXPECT_EQ(delegate.finished, 1);
    // The test body calls it on the main thread, so the delegate hears on that thread.
    EXPECT_TRUE(delegate.onMainThread);
    EXPECT_EQ(request->responseString(), "at once");
    EXPECT_FALSE(request->inProgress());
}

// Answers "kept" at the server's root, whose URL it gives.
Url serveKept(test::HttpTestServer& server) {
    test::ScriptedReply reply;
    reply.body = "kept";
    server.route("/", reply);
    return test::urlOf(server.url());
}

TEST(HttpRequestSynchronous, AWorkerThreadKeepsItsConnectionForItsNextRequestAndClosesItWhenItEnds) {
    test::HttpTestServer server;
    const Url url = serveKept(server);
    std::vector<std::string> answers;
    std::shared_ptr<PVHTTPRequest> last;
    std::thread worker([&] {
        for (int i = 0; i < 2; ++i) {
            last = PVHTTPRequest::requestWithURL(url);
            // Both requests run on the worker thread and, as the counts below show, share one
            // connection.
            last->startSynchronous();
            answers.push_back(last->responseString().value_or("(none)"));
        }
    });
    worker.join();
    // A finished request reaches nothing of the thread that ran it.
    test::RecordingDelegate delegate;
    last->setDelegate(&delegate);
    // The delegate is attached only after the request has finished and its thread has ended;
    // cancel must run without reaching into that thread.
    last->cancel();
    EXPECT_EQ(answers, (std::vector<std::string>{"kept", "kept"}));
    EXPECT_EQ(server.connectionsAccepted(), 1);
    ASSERT_EQ(server.requestCount(), 2u);
    // The second request was the second exchange on its connection, so the connection was reused
    // rather than reopened.
    EXPECT_EQ(server.requests()[1].indexOnConnection, 2);
    // The client closes the connection when the thread that kept it ends.
    EXPECT_TRUE(server.waitForConnectionsClosedByClient(1, std::chrono::seconds(10)))
        << "the thread's connection outlived it";
}

TEST(HttpRequestSynchronous, RequestsOnOtherThreadsUseConnectionsOfTheirOwn) {
    // Each thread's requests share the thread's connection; none takes up a
    // connection of a thread that is busy elsewhere or has ended, and threads
    // ending while others still run leave nothing behind.
    test::HttpTestServer server;
    const Url url = serveKept(server);
    std::atomic<int> answered{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Thread t sends 3 + t requests, so the four threads send 3 + 4 + 5 + 6 = 18 in all.
            for (int i = 0; i < 3 + t; ++i) {
                auto request = PVHTTPRequest::requestWithURL(url);
                request->startSynchronous();
                if (request->responseString() == "kept") ++answered;
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(answered, 3 + 4 + 5 + 6);
    // One connection per thread, with all of each thread's requests carried on it.
    EXPECT_EQ(server.connectionsAccepted(), 4);
    EXPECT_TRUE(server.waitForConnectionsClosedByClient(4, std::chrono::seconds(10)));
    auto request = PVHTTPRequest::requestWithURL(url);
    request->startSynchronous();
    EXPECT_EQ(request->responseString(), "kept");
    // After every thread's connection closed, a new request opens a fifth connection rather than
    // picking up a closed one.
    EXPECT_EQ(server.connectionsAccepted(), 5);
}

}  // namespace
}  // namespace pv
