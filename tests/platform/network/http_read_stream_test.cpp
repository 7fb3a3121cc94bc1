/*
 * Runs HttpReadStream against local scripted servers through the exchange helper. The helper opens
 * one stream on a run loop, collects the body in 7-byte reads, records either the error or the
 * end, and then takes the response header and whether the connection was reused. The tests cover
 * three body framings, connection sharing by stream id, malformed replies, certificate validation
 * against a TLS test server, and SOCKS and HTTP proxies. Passing keep leaves the stream open so
 * that a later stream with the same id can take over its connection; the caller must then close
 * it.
 */
#include "platform/network/http_read_stream.h"

#include <gtest/gtest.h>

#include "peers/http_server/http_test_server.h"

namespace pv {
namespace {

using namespace std::chrono_literals;
using test::HttpTestServer;
using test::ScriptedReply;

// What one exchange produced; ended and error are mutually exclusive, since whichever event
// arrives first sets done.
struct Outcome {
    std::string body;
    std::optional<HttpMessage> header;
    std::optional<Error> error;
    bool ended = false;
    bool reused = false;
};

// The settings are applied before schedule and open, and the client callback is installed before
// open so that no event is missed.
Outcome exchange(RunLoop& loop, HttpMessage request, std::shared_ptr<HttpReadStream>* keep = nullptr,
                 bool persistent = false, long id = 0, std::optional<StreamProxy> proxy = {},
                 bool validate = true) {
    auto stream = HttpReadStream::create(std::move(request));
    stream->setPersistentConnection(persistent, id);
    if (proxy) stream->setProxy(*proxy);
    TlsSettings tls;
    tls.validatesCertificateChain = validate;
    stream->setTlsSettings(tls);
    Outcome out;
    bool done = false;
    stream->setClient(kStreamEventHasBytesAvailable | kStreamEventErrorOccurred | kStreamEventEndEncountered,
                      [&](StreamEvent e) {
                          if (e == kStreamEventHasBytesAvailable) {
                              // The small buffer forces several reads per body; for example,
                              // "hello, world" (12 bytes) needs at least two.
                              std::uint8_t buf[7];
                              const long n = stream->read(buf, sizeof buf);
                              out.body.append(reinterpret_cast<char*>(buf), static_cast<std::size_t>(n));
                          } else if (e == kStreamEventErrorOccurred) {
                              out.error = stream->error();
                              done = true;
                          } else {
                              out.ended = true;
                              done = true;
                          }
                      });
    stream->schedule(loop);
    EXPECT_TRUE(stream->open());
    // Fails the test if neither an end nor an error arrives within 5 seconds.
    EXPECT_TRUE(loop.runUntil([&] { return done; }, 5s));
    out.header = stream->responseHeader();
    out.reused = stream->reusedConnection();
    // A kept stream is left open so that its connection can serve the next stream with the same
    // id.
    if (keep) *keep = stream;
    else stream->close();
    return out;
}

HttpMessage get(const std::string& url) { return HttpMessage::request("GET", *Url::parse(url), false); }

TEST(HttpReadStream, ReadsPlainChunkedAndUntilCloseBodies) {
    HttpTestServer server;
    ScriptedReply plain;
    plain.body = "hello, world";
    ScriptedReply chunked = plain;
    chunked.chunked = true;
    chunked.chunkSize = 5;
    ScriptedReply untilClose = plain;
    untilClose.contentLength = false;
    server.route("/plain", plain);
    server.route("/chunked", chunked);
    server.route("/close", untilClose);
    for (const char* path : {"/plain", "/chunked", "/close"}) {
        SCOPED_TRACE(path);
        // The untilClose reply sends no length, so its body ends only when the server closes the
        // connection.
        const Outcome o = exchange(RunLoop::main(), get(server.url(path)));
        ASSERT_FALSE(o.error) << o.error->localizedDescription();
        EXPECT_TRUE(o.ended);
        EXPECT_EQ(o.body, "hello, world");
        ASSERT_TRUE(o.header);
        EXPECT_EQ(o.header->statusCode(), 200);
        EXPECT_EQ(o.header->statusLine(), "HTTP/1.1 200 OK");
    }
}

TEST(HttpReadStream, SharesAConnectionByStreamId) {
    HttpTestServer server;
    ScriptedReply r;
    r.body = "x";
    server.route("/", r);
    std::shared_ptr<HttpReadStream> first, second;
    // The first stream is kept open rather than closed, so the second stream with id 4242 can
    // reuse its connection; the server must then count only one accepted connection.
    exchange(RunLoop::main(), get(server.url()), &first, true, 4242);
    const Outcome o = exchange(RunLoop::main(), get(server.url()), &second, true, 4242);
    first->close();
    second->close();
    EXPECT_TRUE(o.reused);
    EXPECT_EQ(server.connectionsAccepted(), 1);
}

TEST(HttpReadStream, MalformedAnswersFailWithAParseError) {
    HttpTestServer server;
    ScriptedReply badStatus, badChunk;
    // A status code with a letter in it, and a chunk size line that is not hex, must both fail as
    // HTTP parse failures.
    badStatus.raw = "HTTP/1.1 2x0 OK\r\n\r\n";
    badChunk.raw = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n";
    server.route("/status", badStatus);
    server.route("/chunk", badChunk);
    for (const char* path : {"/status", "/chunk"}) {
        const Outcome o = exchange(RunLoop::main(), get(server.url(path)));
        ASSERT_TRUE(o.error) << path;
        EXPECT_EQ(o.error->domain, kCFNetworkErrorDomain);
        EXPECT_EQ(o.error->code, kCFErrorHTTPParseFailure);
    }
}

TEST(HttpReadStream, SelfSignedCertificateIsRejectedUnlessValidationIsOff) {
    HttpTestServer server(HttpTestServer::Options{.tls = true});
    ScriptedReply r;
    r.body = "secret";
    server.route("/", r);
    const Outcome rejected = exchange(RunLoop::main(), get(server.url()));
    ASSERT_TRUE(rejected.error);
    EXPECT_EQ(rejected.error->code, kSSLErrorCertificateChainInvalid);
    // The arguments before false only restate the defaults; turning validation off lets the same
    // server's body through.
    const Outcome accepted = exchange(RunLoop::main(), get(server.url()), nullptr, false, 0, {}, false);
    ASSERT_FALSE(accepted.error) << accepted.error->localizedDescription();
    EXPECT_EQ(accepted.body, "secret");
}

TEST(HttpReadStream, GoesThroughSocksAndHttpProxies) {
    HttpTestServer origin;
    ScriptedReply r;
    r.body = "via proxy";
    origin.route("/", r);
    test::Socks5TestProxy socks;
    // The SOCKS test proxy records each destination it was asked for, and exactly one is expected.
    const Outcome viaSocks = exchange(RunLoop::main(), get(origin.url()), nullptr, false, 0,
                                      StreamProxy{StreamProxy::Type::Socks, "127.0.0.1", socks.port()});
    ASSERT_FALSE(viaSocks.error) << viaSocks.error->localizedDescription();
    EXPECT_EQ(viaSocks.body, "via proxy");
    EXPECT_EQ(socks.destinations().size(), 1u);

    HttpTestServer proxy;
    // The proxy echoes the request target it received. The expected body therefore requires the
    // stream to send the full absolute URL, with port and query, as the target. The .invalid host
    // is never contacted, because the proxy answers.
    proxy.setHandler([](const test::ReceivedRequest& req) {
        ScriptedReply a;
        a.body = "proxied " + req.target;
        return a;
    });
    const Outcome viaHttp = exchange(RunLoop::main(), get("http://example.invalid:8080/a?b"), nullptr, false, 0,
                                     StreamProxy{StreamProxy::Type::Http, "127.0.0.1", proxy.port()});
    ASSERT_FALSE(viaHttp.error) << viaHttp.error->localizedDescription();
    EXPECT_EQ(viaHttp.body, "proxied http://example.invalid:8080/a?b");
}

}  // namespace
}  // namespace pv
