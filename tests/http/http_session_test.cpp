// One connection attempt on its own: bodies framed every way, a connection
// carried over to the next exchange, bad answers, TLS and proxies.
#include "http/http_session.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "peers/http_server/http_test_server.h"

namespace pv {
namespace {

using namespace std::chrono_literals;
using test::HttpTestServer;
using test::ScriptedReply;

// Records everything one session reports; done stops the wait loop in exchange, while ended is set
// only on success.
struct Outcome : HttpSession::Listener {
    std::string body;
    std::optional<HttpMessage> header;
    std::optional<Error> error;
    bool ended = false;
    bool reused = false;
    bool done = false;

    void sessionReceivedHead(HttpSession&, const HttpMessage& head) override { header = head; }
    void sessionReceivedBody(HttpSession&, std::string_view bytes) override { body.append(bytes); }
    void sessionCompleted(HttpSession&) override { ended = done = true; }
    // A failure sets done but leaves ended false, so a caller can tell success from failure.
    void sessionFailed(HttpSession&, const Error& e) override {
        error = e;
        done = true;
    }
    // Small reads, so the body comes in many pieces.
    std::size_t sessionReadLength(HttpSession&) override { return 7; }
};

// Runs one session against the request's own host and port, or through proxy, and waits up to 5
// seconds for it to finish or fail. A persistent session can hand back its connection through
// keep, and reuse passes in a connection kept by an earlier call; validate turns certificate chain
// checks on or off.
Outcome exchange(RunLoop& loop, HttpMessage request, std::shared_ptr<net::Connection>* keep = nullptr,
                 bool persistent = false, std::shared_ptr<net::Connection> reuse = nullptr,
                 std::optional<StreamProxy> proxy = {}, bool validate = true) {
    Outcome out;
    HttpSession::Target target;
    // The scheme is lowercased before it goes into the target.
    target.scheme = toLower(request.url().scheme());
    target.host = request.url().host();
    target.port = request.url().effectivePort();
    target.proxy = proxy;
    target.tls.validatesCertificateChain = validate;
    auto session = HttpSession::create(loop, target, request, persistent, nullptr, out);
    session->start(std::move(reuse));
    // EXPECT rather than ASSERT, so a timeout still lets the session be closed below.
    EXPECT_TRUE(loop.runUntil([&] { return out.done; }, 5s));
    out.reused = session->reusedConnection();
    // The connection is taken before close() so that a later exchange can reuse it.
    if (keep) *keep = session->releaseConnection();
    session->close();
    return out;
}

HttpMessage get(const std::string& url) { return HttpMessage::request("GET", *Url::parse(url), false); }

TEST(HttpSession, ReadsPlainChunkedAndUntilCloseBodies) {
    HttpTestServer server;
    ScriptedReply plain;
    plain.body = "hello, world";
    // The three replies share one body and differ only in how its end is marked: Content-Length,
    // 5-byte chunks, or the server closing the connection.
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
        // With 7-byte reads, chunk boundaries and read boundaries fall in different places, so the
        // body is reassembled from pieces.
        const Outcome o = exchange(RunLoop::main(), get(server.url(path)));
        ASSERT_FALSE(o.error) << o.error->localizedDescription();
        EXPECT_TRUE(o.ended);
        EXPECT_EQ(o.body, "hello, world");
        ASSERT_TRUE(o.header);
        EXPECT_EQ(o.header->statusCode(), 200);
        EXPECT_EQ(o.header->statusLine(), "HTTP/1.1 200 OK");
    }
}

TEST(HttpSession, CarriesItsConnectionOverToTheNextExchange) {
    HttpTestServer server;
    ScriptedReply r;
    r.body = "x";
    server.route("/", r);
    std::shared_ptr<net::Connection> kept;
    // A persistent first exchange lets the connection outlive the session, so it can be kept.
    exchange(RunLoop::main(), get(server.url()), &kept, true);
    ASSERT_TRUE(kept);
    // The kept connection is passed in, and the server must not see a second connection.
    const Outcome o = exchange(RunLoop::main(), get(server.url()), nullptr, true, kept);
    EXPECT_TRUE(o.reused);
    EXPECT_EQ(server.connectionsAccepted(), 1);
}

// The head as it goes onto the wire, read by a bare socket: line breaks in
// names and values never start a field of their own, names lose spaces and
// colons, values the blanks around them, and a connection that is not kept
// says so.
TEST(HttpSession, WritesTheHeadWithoutLineBreaksFromNamesOrValues) {
    namespace asio = boost::asio;
    RunLoop& loop = RunLoop::main();
    asio::ip::tcp::acceptor acceptor(loop.context(), {asio::ip::make_address("127.0.0.1"), 0});
    asio::ip::tcp::socket peer(loop.context());
    std::string head;
    const std::string answer = "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n";
    // Reads until the blank line that ends the head, then answers 204 with a zero length so the
    // session can complete right away.
    std::function<void()> readHead = [&] {
        // The buffer is shared with the handler so it stays alive until the asynchronous read
        // finishes.
        auto buffer = std::make_shared<std::array<char, 512>>();
        peer.async_read_some(asio::buffer(*buffer), [&, buffer](const boost::system::error_code& ec, std::size_t n) {
            if (ec) return;
            head.append(buffer->data(), n);
            if (head.find("\r\n\r\n") == std::string::npos) return readHead();
            asio::async_write(peer, asio::buffer(answer), [](const boost::system::error_code&, std::size_t) {});
        });
    };
    acceptor.async_accept(peer, [&](const boost::system::error_code& ec) {
        if (!ec) readHead();
    });
    const std::string port = std::to_string(acceptor.local_endpoint().port());
    HttpMessage request = get("http://127.0.0.1:" + port + "/p?q=1");
    // Each CR and LF becomes a space, which is why the expected line has two spaces before
    // "Injected".
    request.headers().set("X-Split", "a\r\nInjected: 1");
    // Spaces and the colon are taken out of the name, giving "BadName".
    request.headers().set("Bad Name:", "v");
    // Spaces and tabs around the value and the trailing line break are trimmed, leaving "spaced
    // out".
    request.headers().set("Padded", " \t spaced out \t\r\n");
    const Outcome o = exchange(loop, request);
    ASSERT_FALSE(o.error) << o.error->localizedDescription();
    // The Connection: close line appears because exchange runs the session as not persistent.
    EXPECT_EQ(head, "GET /p?q=1 HTTP/1.1\r\n"
                    "Host: 127.0.0.1:" + port + "\r\n"
                    "X-Split: a  Injected: 1\r\n"
                    "BadName: v\r\n"
                    "Padded: spaced out\r\n"
                    "Connection: close\r\n\r\n");
}

TEST(HttpSession, MalformedAnswersFailWithAParseError) {
    HttpTestServer server;
    ScriptedReply badStatus, badChunk;
    // A status code that is not all digits.
    badStatus.raw = "HTTP/1.1 2x0 OK\r\n\r\n";
    // "zz" is not a hexadecimal chunk size.
    badChunk.raw = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n";
    server.route("/status", badStatus);
    server.route("/chunk", badChunk);
    for (const char* path : {"/status", "/chunk"}) {
        const Outcome o = exchange(RunLoop::main(), get(server.url(path)));
        ASSERT_TRUE(o.error) << path;
        EXPECT_EQ(o.error->domain, kCFNetworkErrorDomain);
        // Both malformed answers fail with the same parse failure code.
        EXPECT_EQ(o.error->code, kCFErrorHTTPParseFailure);
    }
}

TEST(HttpSession, SelfSignedCertificateIsRejectedUnlessValidationIsOff) {
    HttpTestServer server(HttpTestServer::Options{.tls = true});
    ScriptedReply r;
    r.body = "secret";
    server.route("/", r);
    // Validation is on by default in exchange, and the test server's certificate is self-signed,
    // so the handshake is refused.
    const Outcome rejected = exchange(RunLoop::main(), get(server.url()));
    ASSERT_TRUE(rejected.error);
    EXPECT_EQ(rejected.error->code, kSSLErrorCertificateChainInvalid);
    // The last argument turns chain validation off, and the same server's body then comes through.
    const Outcome accepted = exchange(RunLoop::main(), get(server.url()), nullptr, false, nullptr, {}, false);
    ASSERT_FALSE(accepted.error) << accepted.error->localizedDescription();
    EXPECT_EQ(accepted.body, "secret");
}

TEST(HttpSession, GoesThroughSocksAndHttpProxies) {
    HttpTestServer origin;
    ScriptedReply r;
    r.body = "via proxy";
    origin.route("/", r);
    test::Socks5TestProxy socks;
    const Outcome viaSocks = exchange(RunLoop::main(), get(origin.url()), nullptr, false, nullptr,
                                      StreamProxy{StreamProxy::Type::Socks, "127.0.0.1", socks.port()});
    ASSERT_FALSE(viaSocks.error) << viaSocks.error->localizedDescription();
    EXPECT_EQ(viaSocks.body, "via proxy");
    // The SOCKS proxy was asked for exactly one destination.
    EXPECT_EQ(socks.destinations().size(), 1u);

    HttpTestServer proxy;
    proxy.setHandler([](const test::ReceivedRequest& req) {
        ScriptedReply a;
        a.body = "proxied " + req.target;
        return a;
    });
    // In absolute form the target sent to the proxy keeps scheme, host, port, path and query but
    // drops the user info and the fragment, as the body checked below shows.
    HttpMessage forwarded = get("http://user:pw@example.invalid:8080/a?b#part");
    forwarded.setTargetForm(RequestTargetForm::Absolute);
    const Outcome viaHttp = exchange(RunLoop::main(), forwarded, nullptr, false, nullptr,
                                     StreamProxy{StreamProxy::Type::Http, "127.0.0.1", proxy.port()});
    ASSERT_FALSE(viaHttp.error) << viaHttp.error->localizedDescription();
    EXPECT_EQ(viaHttp.body, "proxied http://example.invalid:8080/a?b");
}

// A login for the proxy is written only where an HTTP proxy reads it: the
// whole-URL request it forwards, or the CONNECT it tunnels. Never to a
// server, directly, through a SOCKS proxy or inside the tunnel.
TEST(HttpSession, WritesAProxyLoginOnlyWhereAnHttpProxyReadsIt) {
    HttpTestServer plain;
    HttpTestServer secure(HttpTestServer::Options{.tls = true});
    HttpTestServer httpProxy;
    httpProxy.setHandler([](const test::ReceivedRequest& r) {
        ScriptedReply a;
        if (r.method == "CONNECT") {
            a.tunnel = true;
        } else {
            a.body = "proxied";
        }
        return a;
    });
    // Both origins answer with a default reply; only the headers they received are checked.
    for (HttpTestServer* origin : {&plain, &secure}) origin->setHandler([](const test::ReceivedRequest&) { return ScriptedReply{}; });
    test::Socks5TestProxy socks;
    const StreamProxy toHttpProxy{StreamProxy::Type::Http, "127.0.0.1", httpProxy.port()};
    const StreamProxy toSocks{StreamProxy::Type::Socks, "127.0.0.1", socks.port()};
    struct Case {
        const char* name;
        HttpTestServer& origin;
        std::optional<StreamProxy> proxy;
        RequestTargetForm form;
    } cases[] = {
        {"direct", plain, std::nullopt, RequestTargetForm::Origin},
        {"through SOCKS", plain, toSocks, RequestTargetForm::Origin},
        {"https through SOCKS", secure, toSocks, RequestTargetForm::Origin},
        {"inside the tunnel", secure, toHttpProxy, RequestTargetForm::Origin},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpMessage request = get(c.origin.url("/page"));
        request.setTargetForm(c.form);
        request.headers().set("Proxy-Authorization", "Basic c3RhZmY6cHIweHk=");
        // The CONNECT carries the login too; the session is given it and uses it only when it has
        // to tunnel through the HTTP proxy.
        HttpMessage connect = HttpMessage::tunnel(request.url());
        connect.headers().set("Proxy-Authorization", "Basic c3RhZmY6cHIweHk=");
        Outcome out;
        HttpSession::Target target;
        target.scheme = toLower(request.url().scheme());
        target.host = request.url().host();
        target.port = request.url().effectivePort();
        target.proxy = c.proxy;
        target.tls.validatesCertificateChain = false;
        auto session = HttpSession::create(RunLoop::main(), target, request, false, nullptr, out, &connect);
        session->start(nullptr);
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return out.done; }, 5s));
        session->close();
        ASSERT_FALSE(out.error) << out.error->localizedDescription();
        ASSERT_FALSE(c.origin.requests().empty());
        // In none of the four cases does the origin receive the proxy login.
        EXPECT_FALSE(c.origin.requests().back().hasHeader("Proxy-Authorization"));
    }
    // The proxy read it twice: on the CONNECT above and on what it forwards.
    HttpMessage forwarded = get("http://example.invalid/page");
    forwarded.setTargetForm(RequestTargetForm::Absolute);
    forwarded.headers().set("Proxy-Authorization", "Basic c3RhZmY6cHIweHk=");
    const Outcome o = exchange(RunLoop::main(), forwarded, nullptr, false, nullptr, toHttpProxy);
    ASSERT_FALSE(o.error) << o.error->localizedDescription();
    const auto seen = httpProxy.requests();
    // Two requests reached the HTTP proxy: the CONNECT from the tunnel case and the whole-URL
    // request just forwarded. The direct and SOCKS cases never touched it.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "CONNECT");
    // The CONNECT names the secure origin as host:port.
    EXPECT_EQ(seen[0].target, "127.0.0.1:" + std::to_string(secure.port()));
    // The proxy read the login on both requests it received.
    for (const auto& r : seen) EXPECT_EQ(r.header("Proxy-Authorization"), "Basic c3RhZmY6cHIweHk=") << r.target;
}

}  // namespace
}  // namespace pv
