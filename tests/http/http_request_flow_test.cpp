// Redirects, cancelling, persistent connections, cookies and bad answers.
#include <gtest/gtest.h>

#include <thread>

#include "http/data_compressor.h"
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

// Builds a reply that carries only a status and a Location header, with an empty body, so every
// redirect test depends on the request reading the header and not the body.
ScriptedReply redirect(int status, const std::string& location) {
    ScriptedReply r;
    r.status = status;
    r.headers = {{"Location", location}};
    return r;
}

// The handler treats the path as a countdown: "/5" redirects to "/4", and so on down to "/0",
// which answers "landed". Starting at /5 takes five redirects and must finish. Starting at /6
// needs a sixth, which the request refuses with code 9 and a single failure report.
TEST(HttpRequestRedirects, FiveAreFollowedTheSixthFails) {
    HttpTestServer server;
    server.setHandler([](const ReceivedRequest& r) {
        // substr(1) drops the leading slash, so "/3" gives 3. A target that is not a number would
        // make stoi throw inside the handler.
        const int n = std::stoi(r.target.substr(1));
        if (n == 0) {
            ScriptedReply done;
            done.body = "landed";
            return done;
        }
        return redirect(302, "/" + std::to_string(n - 1));  // relative: resolved against the request
    });
    {
        auto request = PVHTTPRequest::requestWithURL(urlOf(server.url("/5")));
        RecordingDelegate delegate;
        ASSERT_TRUE(runToReport(*request, delegate));
        EXPECT_EQ(delegate.finished, 1);
        EXPECT_EQ(request->responseString(), "landed");
        // url() moves along with each redirect and ends at the last hop, while originalURL() keeps
        // the address the request started with.
        EXPECT_EQ(request->url().absoluteString(), server.url("/0"));
        EXPECT_EQ(request->originalURL()->absoluteString(), server.url("/5"));
    }
    {
        auto request = PVHTTPRequest::requestWithURL(urlOf(server.url("/6")));
        RecordingDelegate delegate;
        ASSERT_TRUE(runToReport(*request, delegate));
        EXPECT_EQ(delegate.failed, 1);
        // A single report means the too-many-redirects failure is not also delivered as a finish.
        EXPECT_EQ(delegate.reports(), 1);
        ASSERT_TRUE(request->error());
        EXPECT_EQ(request->error()->code, 9);
        EXPECT_EQ(request->error()->localizedDescription(), "The request failed because it redirected too many times");
    }
}

// Each case puts the redirect status in the path and sets whether RFC 2616 behaviour is on. /final
// echoes method and body as "method:body". By the table, 302 without RFC 2616, and 303 even with
// it, turn the form POST into a GET with no body. 307, 308, and 301 under RFC 2616 send the POST
// again with k=v.
TEST(HttpRequestRedirects, MethodAndBodyByStatus) {
    HttpTestServer server;
    server.setHandler([](const ReceivedRequest& r) {
        if (r.target == "/final") {
            ScriptedReply done;
            done.body = r.method + ":" + r.body;
            return done;
        }
        // Any path other than /final is read as the status to redirect with; for example, "/307"
        // answers 307 pointing at /final.
        return redirect(std::stoi(r.target.substr(1)), "/final");
    });
    struct Case {
        int status;
        bool rfc2616;
        const char* expected;
    } cases[] = {{302, false, "GET:"},     {303, true, "GET:"},      {307, false, "POST:k=v"},
                 {308, false, "POST:k=v"}, {308, true, "POST:k=v"}, {301, true, "POST:k=v"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        auto request = PVFormDataRequest::requestWithURL(urlOf(server.url("/" + std::to_string(c.status))));
        request->addPostValue(std::string("v"), "k");
        request->addRequestHeader("X-Custom", "kept only by 307 and 308");
        request->setShouldUseRFC2616RedirectBehaviour(c.rfc2616);
        RecordingDelegate delegate;
        ASSERT_TRUE(runToReport(*request, delegate));
        EXPECT_EQ(request->responseString(), c.expected);
        // Only the last recorded request, the one sent to /final, is inspected, so these checks
        // cover what the redirect itself sent.
        const auto last = server.requests().back();
        // The custom header and a non-zero Content-Length must be present exactly when the method
        // stayed POST. When the expected answer is "GET:", both must be gone.
        EXPECT_EQ(last.hasHeader("X-Custom"), std::string(c.expected) != "GET:");
        EXPECT_EQ(last.hasHeader("Content-Length") && last.header("Content-Length") != "0",
                  std::string(c.expected) != "GET:");
    }
}

// The 70000-byte file part makes the multipart body go through a temporary file. For each redirect
// that keeps POST, the test checks three things: the redirected request carries the same bytes as
// the one before it, the declared length equals postLength(), and the declared length equals the
// bytes actually received.
TEST(HttpRequestRedirects, ABodyStreamedFromATemporaryFileIsSentAgainWhenTheMethodIsKept) {
    HttpTestServer server;
    server.setHandler([](const ReceivedRequest& r) {
        // Non-final paths redirect by their number. The final answer reports the method, the
        // declared Content-Length and the received byte count, so a short or missing resend shows
        // up in the response string.
        if (r.target != "/final") return redirect(std::stoi(r.target.substr(1)), "/final");
        ScriptedReply done;
        done.body = r.method + " " + r.header("Content-Length") + " " + std::to_string(r.body.size());
        return done;
    });
    const std::string file(70000, 'f');
    struct Case {
        int status;
        bool rfc2616;
    } cases[] = {{307, false}, {308, false}, {301, true}, {302, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        auto request = PVFormDataRequest::requestWithURL(urlOf(server.url("/" + std::to_string(c.status))));
        request->addPostValue(std::string("v"), "k");
        request->addData(Data(file.begin(), file.end()), "upload");  // multipart: the body goes through a file
        request->setShouldUseRFC2616RedirectBehaviour(c.rfc2616);
        // A two-second timeout turns a resend that never completes into a quick failure rather
        // than a long wait.
        request->setTimeOutSeconds(2);
        RecordingDelegate delegate;
        ASSERT_TRUE(runToReport(*request, delegate));
        // If the request did not finish, the error text is streamed into the assertion message.
        ASSERT_EQ(delegate.finished, 1) << (request->error() ? request->error()->localizedDescription() : "");
        const auto seen = server.requests();
        ASSERT_GE(seen.size(), 2u);
        // The second-to-last request is the one that got the redirect. Equal bodies show that the
        // file was read again from its start for the new request.
        EXPECT_EQ(seen[seen.size() - 2].body, seen.back().body);
        EXPECT_EQ(request->responseString(),
                  "POST " + seen.back().header("Content-Length") + " " + std::to_string(seen.back().body.size()));
        // The Content-Length sent after the redirect must still agree with the length the request
        // computed for its body.
        EXPECT_EQ(seen.back().header("Content-Length"), std::to_string(request->postLength()));
        EXPECT_FALSE(request->postBodyFilePath());  // the temporary file goes once the request is done
    }
}

// With wantsRedirects set, the request does not follow Location by itself. It hands the target to
// the delegate and waits. Here the delegate's caller then sends the request to /chosen instead of
// /elsewhere through redirectToURL.
TEST(HttpRequestRedirects, ADelegateThatAsksDecidesWhereToGo) {
    HttpTestServer server;
    server.route("/start", redirect(302, "/elsewhere"));
    ScriptedReply chosen;
    chosen.body = "chosen";
    server.route("/chosen", chosen);
    auto request = PVHTTPRequest::requestWithURL(urlOf(server.url("/start")));
    RecordingDelegate delegate;
    delegate.wantsRedirects = true;
    request->setDelegate(&delegate);
    request->startAsynchronous();
    // This waits on redirectTarget rather than on a report, because the request stays paused
    // without reporting until redirectToURL is called.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return delegate.redirectTarget.has_value(); }, 5s));
    EXPECT_EQ(delegate.redirectTarget->absoluteString(), server.url("/elsewhere"));
    request->redirectToURL(urlOf(server.url("/chosen")));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return delegate.reports() > 0; }, 5s));
    // The answer comes from the chosen URL, so the server's own Location was not followed after
    // the delegate decided.
    EXPECT_EQ(request->responseString(), "chosen");
}

// Redirects to the ftp and file schemes must each end as one failure with code 1, and no raw data
// from the redirecting reply may be kept.
TEST(HttpRequestRedirects, ToAnotherSchemeFailsCleanly) {
    HttpTestServer server;
    server.route("/ftp", redirect(302, "ftp://127.0.0.1/file"));
    server.route("/file", redirect(302, "file:///etc/passwd"));
    for (const char* path : {"/ftp", "/file"}) {
        SCOPED_TRACE(path);
        auto request = PVHTTPRequest::requestWithURL(urlOf(server.url(path)));
        RecordingDelegate delegate;
        ASSERT_TRUE(runToReport(*request, delegate));
        EXPECT_EQ(delegate.failed, 1);
        EXPECT_EQ(delegate.reports(), 1);
        ASSERT_TRUE(request->error());
        EXPECT_EQ(request->error()->code, 1);
        EXPECT_EQ(test::text(request->rawResponseData()), "<none>");
    }
}

// A cancelled request reports once, as a failure with code 4, and finishes.
void expectCancelledOnce(PVHTTPRequest& request, const RecordingDelegate& delegate) {
    // The wait for the report and the wait for isFinished are separate, because the delegate can
    // hear of the cancel before the request has wound down. settleRequestThreads then lets
    // background work end, so a late second report would still be counted by the checks below.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return delegate.reports() > 0; }, 5s));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return request.isFinished(); }, 5s));
    ASSERT_TRUE(test::settleRequestThreads());
    EXPECT_EQ(delegate.failed, 1);
    EXPECT_EQ(delegate.finished, 0);
    ASSERT_TRUE(request.error());
    EXPECT_EQ(request.error()->code, 4);
    EXPECT_EQ(request.error()->localizedDescription(), "The request was cancelled");
    EXPECT_TRUE(request.isCancelled());
}

// The four cases cancel at different moments, each chosen by a condition on the delegate's event
// list. Every case must end through expectCancelledOnce with exactly one failure.
TEST(HttpRequestCancel, InEveryPhaseReportsCode4Once) {
    HttpTestServer server;
    ScriptedReply stall;
    // stallAfterHeaders sends the headers and then nothing more, so a cancel after two events
    // lands while the body is awaited.
    stall.stallAfterHeaders = true;
    stall.body = "never";
    server.route("/stall", stall);
    ScriptedReply slowBody;
    slowBody.body = std::string(4000, 'b');
    // 4000 bytes sent in 100-byte pieces with 50 ms pauses take about two seconds, which leaves
    // room to cancel in the middle of the body.
    slowBody.pieceSize = 100;
    slowBody.piecePause = 50ms;
    server.route("/slow", slowBody);
    ScriptedReply late;
    late.delay = 60s;  // never before the cancel, however slow the machine
    server.route("/late", late);
    // before start, waiting for the answer, during the headers, during the body
    struct Case {
        const char* path;
        // when looks at what the delegate has seen so far and says whether it is time to cancel.
        std::function<bool(RecordingDelegate&)> when;
    } cases[] = {
        {"/late", [](RecordingDelegate&) { return true; }},
        {"/late", [](RecordingDelegate& d) { return !d.events.empty(); }},
        {"/stall", [](RecordingDelegate& d) { return d.events.size() >= 2; }},
        {"/slow", [](RecordingDelegate& d) { return d.events.size() >= 2; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto request = PVHTTPRequest::requestWithURL(urlOf(server.url(c.path)));
        RecordingDelegate delegate;
        request->setDelegate(&delegate);
        request->startAsynchronous();
        // The first case's condition is true at once, so cancel runs right after
        // startAsynchronous, before any event has arrived.
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return c.when(delegate); }, 5s));
        request->cancel();
        expectCancelledOnce(*request, delegate);
    }
}

// A cancel from another thread may meet the request as it is handed to the
// network thread (a race ThreadSanitizer builds see): it ends once, either way.
TEST(HttpRequestCancel, FromAnotherThreadWhileItStartsReportsOnce) {
    // The reply to /late is delayed far beyond the test, so whichever thread wins, the request can
    // only end through the cancel.
    HttpTestServer server;
    ScriptedReply late;
    late.delay = 60s;
    server.route("/late", late);
    auto request = PVHTTPRequest::requestWithURL(urlOf(server.url("/late")));
    RecordingDelegate delegate;
    request->setDelegate(&delegate);
    // The lambda captures request by value, and its cancel call runs alongside the
    // startAsynchronous call below.
    std::thread canceller([request] { request->cancel(); });
    request->startAsynchronous();
    // Joining before the checks makes sure the cancel has been issued, whichever thread got there
    // first.
    canceller.join();
    expectCancelledOnce(*request, delegate);
}

// The test has two halves. First, cancelling a request that has already finished must change
// nothing. Second, clearDelegatesAndCancel must stop a running request without a single report to
// its delegate.
TEST(HttpRequestCancel, AfterCompletionDoesNothingAndClearingDelegatesSilences) {
    HttpTestServer server;
    ScriptedReply ok;
    ok.body = "done";
    server.route("/", ok);
    ScriptedReply late;
    late.delay = 60s;  // never before the cancel, however slow the machine
    server.route("/late", late);
    auto request = PVHTTPRequest::requestWithURL(urlOf(server.url()));
    RecordingDelegate delegate;
    ASSERT_TRUE(runToReport(*request, delegate));
    // The cancel comes after the finished report. The last event must stay "finished", with no
    // error and no cancelled flag.
    request->cancel();
    ASSERT_TRUE(test::settleRequestThreads());
    EXPECT_EQ(delegate.events.back(), "finished");
    EXPECT_FALSE(request->error());
    EXPECT_FALSE(request->isCancelled());

    auto silenced = PVHTTPRequest::requestWithURL(urlOf(server.url("/late")));
    RecordingDelegate quiet;
    silenced->setDelegate(&quiet);
    silenced->startAsynchronous();
    // The result of runUntil is not asserted. If no event arrives within two seconds, the test
    // still goes on to cancel, and the silence is checked either way.
    RunLoop::main().runUntil([&] { return !quiet.events.empty(); }, 2s);
    silenced->clearDelegatesAndCancel();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return silenced->isFinished(); }, 5s));
    ASSERT_TRUE(test::settleRequestThreads());
    // The delegate that was cleared receives no report, even though the request ends cancelled and
    // finished.
    EXPECT_EQ(quiet.reports(), 0);
    EXPECT_TRUE(silenced->isCancelled());
}

// Two GETs to different paths must report the same connection ID and cause only one accept on the
// server. Two form POSTs must not try a persistent connection, must have no connection ID, and
// must each open their own connection.
TEST(HttpRequestConnections, GetsShareAConnectionPostsDoNot) {
    HttpTestServer server;
    ScriptedReply ok;
    ok.body = "ok";
    server.route("/", ok);
    server.route("/other", ok);
    std::optional<long> firstId;
    for (const char* path : {"/", "/other"}) {
        auto request = PVHTTPRequest::requestWithURL(urlOf(server.url(path)));
        RecordingDelegate delegate;
        ASSERT_TRUE(runToReport(*request, delegate));
        ASSERT_EQ(delegate.finished, 1);
        EXPECT_TRUE(request->connectionCanBeReused());
        // The first GET records its connection ID, and the second must match it.
        if (!firstId) firstId = request->connectionID();
        else EXPECT_EQ(request->connectionID(), firstId);
    }
    EXPECT_EQ(server.connectionsAccepted(), 1);
    for (int i = 0; i < 2; ++i) {
        auto post = PVFormDataRequest::requestWithURL(urlOf(server.url()));
        post->addPostValue(std::string("1"), "n");
        RecordingDelegate delegate;
        ASSERT_TRUE(runToReport(*post, delegate));
        EXPECT_FALSE(post->shouldAttemptPersistentConnection());
        EXPECT_FALSE(post->connectionID());
    }
    // The total is 3: one connection shared by the GETs, plus one for each POST.
    EXPECT_EQ(server.connectionsAccepted(), 3);
}

// A server that answers an upload before taking it in (a refusal, a
// challenge) still has the rest of the body coming: the connection cannot
// carry another request, which the server would read as that remainder.
TEST(HttpRequestConnections, AnAnswerBeforeTheWholeBodyWentEndsTheConnection) {
    HttpTestServer server;
    ScriptedReply refused;
    refused.status = 413;
    refused.body = "too large";
    // answerBeforeBody makes the server send its reply to /upload without first reading the
    // request body.
    server.answerBeforeBody("/upload", refused);
    ScriptedReply own;
    own.body = "its own answer";
    server.route("/next", own);

    auto post = PVHTTPRequest::requestWithURL(urlOf(server.url("/upload")));
    post->setRequestMethod("POST");
    // Far more than the sockets between us hold while the server does not read.
    post->appendPostData(std::string(16u << 20, 'b'));
    // A persistent connection is asked for explicitly, so the test shows that the early answer
    // overrides the request.
    post->setShouldAttemptPersistentConnection(true);
    RecordingDelegate posted;
    ASSERT_TRUE(runToReport(*post, posted));
    EXPECT_EQ(post->responseStatusCode(), 413);
    // Letting the server take in the rest of the upload does not make that connection usable
    // again. The next request must still open a new one.
    server.releaseEarlyBodies();

    auto next = PVHTTPRequest::requestWithURL(urlOf(server.url("/next")));
    RecordingDelegate fetched;
    // The longer 30-second limit allows for the time the server spends draining the 16 MiB upload.
    ASSERT_TRUE(runToReport(*next, fetched, 30s));
    ASSERT_EQ(fetched.finished, 1) << (next->error() ? next->error()->localizedDescription() : "");
    EXPECT_EQ(next->responseString(), "its own answer");
    // Exactly two accepts are expected: the upload's connection and a fresh one for /next.
    EXPECT_EQ(server.connectionsAccepted(), 2);
}

// By the table, "max=5" in Keep-Alive makes the connection not reusable and leaves the timeout at
// 60. "max=100" allows reuse with the header's timeout of 15. No header allows reuse with 60.
// "Connection: close" forbids reuse.
TEST(HttpRequestConnections, KeepAliveHeaderDecidesReuse) {
    HttpTestServer server;
    struct Case {
        std::vector<std::pair<std::string, std::string>> headers;
        bool reusable;
        double timeout;
    } cases[] = {
        {{{"Keep-Alive", "timeout=15, max=5"}}, false, 60},
        {{{"Keep-Alive", "timeout=15, max=100"}}, true, 15},
        {{}, true, 60},
        {{{"Connection", "close"}}, false, 60},
    };
    for (const auto& c : cases) {
        ScriptedReply r;
        r.headers = c.headers;
        r.body = "x";
        // Routing "/" again on each pass relies on the new reply replacing the previous one, so
        // each request sees only its own case's headers.
        server.route("/", r);
        auto request = PVHTTPRequest::requestWithURL(urlOf(server.url()));
        RecordingDelegate delegate;
        ASSERT_TRUE(runToReport(*request, delegate));
        EXPECT_EQ(request->connectionCanBeReused(), c.reusable);
        EXPECT_EQ(request->persistentConnectionTimeoutSeconds(), c.timeout);
    }
}

TEST(HttpRequestCookies, ServerCookiesComeBackAndRequestCookiesJoin) {
    // Emptying the shared cookie store first keeps cookies left by other tests out of the echoed
    // Cookie header.
    HttpCookieStorage::shared().removeAll();
    HttpTestServer server;
    ScriptedReply set;
    set.headers = {{"Set-Cookie", "session=abc; Path=/"}, {"Set-Cookie", "lang=zh; Path=/"}};
    server.route("/login", set);
    ScriptedReply echo;
    // The handler answers /me, which has no route, by echoing the Cookie header it received.
    // /login keeps its routed reply that sets two cookies.
    server.setHandler([](const ReceivedRequest& r) {
        ScriptedReply a;
        a.body = r.header("Cookie");
        return a;
    });
    auto login = PVHTTPRequest::requestWithURL(urlOf(server.url("/login")));
    RecordingDelegate d1;
    ASSERT_TRUE(runToReport(*login, d1));
    EXPECT_EQ(login->responseCookies().size(), 2u);
    auto next = PVHTTPRequest::requestWithURL(urlOf(server.url("/me")));
    RecordingDelegate d2;
    ASSERT_TRUE(runToReport(*next, d2));
    // Both cookies that the server set come back on the next request, joined by "; " in the order
    // they were set.
    EXPECT_EQ(next->responseString(), "session=abc; lang=zh");

    HttpCookieStorage::shared().removeAll();
    auto own = PVHTTPRequest::requestWithURL(urlOf(server.url("/me")));
    // After the store is emptied again, cookies set on the request itself are sent in the same
    // joined form.
    own->setRequestCookies({HttpCookie{"a", "1"}, HttpCookie{"b", "2"}});
    RecordingDelegate d3;
    ASSERT_TRUE(runToReport(*own, d3));
    EXPECT_EQ(own->responseString(), "a=1; b=2");
}

// There are five malformed replies: a status that is not a number, a header line with no colon, a
// chunk that announces 5 bytes but ends after 2, a single header of 300000 bytes, and a body
// shorter than its Content-Length of 100. Each must fail once with code 1 and carry an underlying
// error.
TEST(HttpRequestBadAnswers, EachFailsOnceWithAClearError) {
    HttpTestServer server;
    ScriptedReply badStatus, badHeader, badChunk, hugeHeader, truncated;
    // raw sends these exact bytes instead of a reply built from status, headers and body.
    badStatus.raw = "HTTP/1.1 abc OK\r\nContent-Length: 0\r\n\r\n";
    badHeader.raw = "HTTP/1.1 200 OK\r\nNo colon here\r\nContent-Length: 0\r\n\r\n";
    badChunk.raw = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab";
    hugeHeader.raw = "HTTP/1.1 200 OK\r\nX-Big: " + std::string(300000, 'a') + "\r\nContent-Length: 0\r\n\r\n";
    truncated.raw = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this";
    server.route("/status", badStatus);
    server.route("/header", badHeader);
    server.route("/chunk", badChunk);
    server.route("/huge", hugeHeader);
    server.route("/truncated", truncated);
    for (const char* path : {"/status", "/header", "/chunk", "/huge", "/truncated"}) {
        SCOPED_TRACE(path);
        auto request = PVHTTPRequest::requestWithURL(urlOf(server.url(path)));
        RecordingDelegate delegate;
        ASSERT_TRUE(runToReport(*request, delegate));
        EXPECT_EQ(delegate.failed, 1);
        EXPECT_EQ(delegate.reports(), 1);
        ASSERT_TRUE(request->error());
        EXPECT_EQ(request->error()->code, 1);
        EXPECT_TRUE(request->error()->userInfo.contains(kUnderlyingErrorKey));
    }
}

TEST(HttpRequestBadAnswers, ABodyLongerThanDeclaredIsCutAtItsLength) {
    HttpTestServer server;
    ScriptedReply longer;
    // Content-Length says 5 but 14 bytes follow. The request must keep only "hello" and finish
    // normally rather than fail.
    longer.raw = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello and more";
    server.route("/", longer);
    auto request = PVHTTPRequest::requestWithURL(urlOf(server.url()));
    RecordingDelegate delegate;
    ASSERT_TRUE(runToReport(*request, delegate));
    EXPECT_EQ(delegate.finished, 1);
    EXPECT_EQ(request->responseString(), "hello");
}

// The 4 MiB of zeros compress to very little but inflate to four times the 1 MiB limit set here. A
// request that inflates after download still finishes, but it yields no data and no string. A
// request that inflates on the fly fails with code 11.
TEST(HttpRequestBadAnswers, AGzipBombIsStoppedAtTheInflateLimit) {
    HttpTestServer server;
    ScriptedReply bomb;
    bomb.gzip = true;
    bomb.body = std::string(4 << 20, '\0');
    server.route("/", bomb);
    // The limit is a setting on PVDataDecompressor itself, so its earlier value is kept and put
    // back at the end of the test.
    const auto previous = PVDataDecompressor::maximumInflatedLength();
    PVDataDecompressor::setMaximumInflatedLength(1 << 20);
    {
        auto waiting = PVHTTPRequest::requestWithURL(urlOf(server.url()));
        RecordingDelegate delegate;
        ASSERT_TRUE(runToReport(*waiting, delegate));
        EXPECT_EQ(delegate.finished, 1);
        EXPECT_FALSE(waiting->responseData());
        EXPECT_FALSE(waiting->responseString());
    }
    {
        auto onTheFly = PVHTTPRequest::requestWithURL(urlOf(server.url()));
        onTheFly->setShouldWaitToInflateCompressedResponses(false);
        RecordingDelegate delegate;
        ASSERT_TRUE(runToReport(*onTheFly, delegate));
        EXPECT_EQ(delegate.failed, 1);
        ASSERT_TRUE(onTheFly->error());
        EXPECT_EQ(onTheFly->error()->code, 11);
    }
    PVDataDecompressor::setMaximumInflatedLength(previous);
}

// The test server uses TLS with a certificate the default validation refuses. That request fails
// with code 1 and an "SSL problem" message. The same request with validation turned off succeeds.
TEST(HttpRequestTls, SelfSignedIsRefusedWithTheSslMessageUnlessValidationIsOff) {
    HttpTestServer server(HttpTestServer::Options{.tls = true});
    ScriptedReply ok;
    ok.body = "secure";
    server.route("/", ok);
    auto strict = PVHTTPRequest::requestWithURL(urlOf(server.url()));
    RecordingDelegate d1;
    ASSERT_TRUE(runToReport(*strict, d1));
    ASSERT_TRUE(strict->error());
    EXPECT_EQ(strict->error()->code, 1);
    EXPECT_NE(strict->error()->localizedDescription().find("SSL problem"), std::string::npos);
    auto lax = PVHTTPRequest::requestWithURL(urlOf(server.url()));
    lax->setValidatesSecureCertificate(false);
    RecordingDelegate d2;
    ASSERT_TRUE(runToReport(*lax, d2));
    EXPECT_EQ(d2.finished, 1);
    EXPECT_EQ(lax->responseString(), "secure");
}

// The server demands a client certificate and echoes the subject it saw. A request with no
// identity fails with code 1. An identity succeeds, with or without a further certificate sent
// along. An identity whose files cannot be read fails with code 1.
TEST(HttpRequestTls, AClientCertificateIsPresentedToAServerThatAsksForOne) {
    HttpTestServer::Options options;
    options.tls = true;
    options.requireClientCertificate = true;
    HttpTestServer server(options);
    server.setHandler([](const ReceivedRequest& r) {
        ScriptedReply a;
        a.body = "hello " + r.clientCertificateSubject;
        return a;
    });
    const auto& client = test::TestCertificate::client();
    struct Case {
        const char* what;
        SecIdentity identity;
        std::vector<std::string> extra;
        std::optional<std::string> answer;
    } cases[] = {
        {"no identity", {}, {}, std::nullopt},
        {"an identity", {client.certificateFile, client.privateKeyFile}, {}, "hello parlavox client"},
        {"with a further certificate", {client.certificateFile, client.privateKeyFile},
         {test::TestCertificate::shared().certificateFile}, "hello parlavox client"},
        {"an identity that cannot be read", {"/nonexistent/cert.pem", ""}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto request = PVHTTPRequest::requestWithURL(urlOf(server.url()));
        // Validation is turned off only so the test server's own certificate is accepted; the
        // cases vary just the client side.
        request->setValidatesSecureCertificate(false);
        request->setClientCertificateIdentity(c.identity);
        request->setClientCertificates(c.extra);
        RecordingDelegate delegate;
        ASSERT_TRUE(runToReport(*request, delegate));
        if (c.answer) {
            ASSERT_EQ(delegate.finished, 1) << request->error()->localizedDescription();
            EXPECT_EQ(request->responseString(), *c.answer);
        } else {
            EXPECT_EQ(delegate.failed, 1);
            ASSERT_TRUE(request->error());
            EXPECT_EQ(request->error()->code, 1);
        }
    }
}

// The handler answers with the method and the declared length, or "-" when there is none. By the
// table, GET and DELETE with a body go out as POST, PUT and PATCH keep their method, and a GET
// with an empty body sends no Content-Length.
TEST(HttpRequestBody, MethodAndLengthFollowTheBody) {
    HttpTestServer server;
    server.setHandler([](const ReceivedRequest& r) {
        ScriptedReply a;
        a.body = r.method + " " + (r.hasHeader("Content-Length") ? r.header("Content-Length") : "-");
        return a;
    });
    struct Case {
        const char* method;
        std::string body;
        const char* expected;
    } cases[] = {{"GET", "", "GET -"}, {"GET", "abc", "POST 3"}, {"DELETE", "ab", "POST 2"},
                 {"PUT", "abcd", "PUT 4"}, {"PATCH", "a", "PATCH 1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        auto request = PVHTTPRequest::requestWithURL(urlOf(server.url()));
        request->setRequestMethod(c.method);
        // Appending an empty string_view adds no bytes, which is why the first case stays a plain
        // GET.
        request->appendPostData(std::string_view(c.body));
        RecordingDelegate delegate;
        ASSERT_TRUE(runToReport(*request, delegate));
        EXPECT_EQ(request->responseString(), c.expected);
    }
}

// The 300000 bytes of 'q' are written to disk and gzip-compressed before sending. The server must
// see Content-Encoding gzip and fewer than 10000 bytes, and the temporary file must be gone
// afterwards.
TEST(HttpRequestBody, StreamsABodyFromDiskAndCompressesOnRequest) {
    HttpTestServer server;
    server.setHandler([](const ReceivedRequest& r) {
        ScriptedReply a;
        a.body = r.header("Content-Encoding") + ":" + std::to_string(r.body.size());
        return a;
    });
    auto request = PVHTTPRequest::requestWithURL(urlOf(server.url()));
    request->setShouldStreamPostDataFromDisk(true);
    request->setShouldCompressRequestBody(true);
    request->appendPostData(std::string(300000, 'q'));
    RecordingDelegate delegate;
    ASSERT_TRUE(runToReport(*request, delegate));
    ASSERT_EQ(delegate.finished, 1);
    const std::string answer = *request->responseString();
    // The answer has the form "encoding:size". The first five characters must be "gzip:", and the
    // rest is the received byte count.
    EXPECT_EQ(answer.substr(0, 5), "gzip:");
    EXPECT_LT(std::stoul(answer.substr(5)), 10000u);
    EXPECT_FALSE(request->postBodyFilePath());  // the temporary file is gone
}

}  // namespace
}  // namespace pv
