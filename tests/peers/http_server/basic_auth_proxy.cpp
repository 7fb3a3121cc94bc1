/*
 * An HTTP proxy that demands Basic credentials on loopback, built on HttpTestServer by installing
 * one handler. The handler compares each request's Proxy-Authorization with the value precomputed
 * from the user and password. It records the request and whether it passed, then either challenges
 * with 407, asks the server to tunnel a CONNECT, or forwards the request to a loopback origin and
 * relays the answer. Forwarding runs synchronously on the server's thread, on a connection of its
 * own. The log lives behind a shared pointer so the handler and the accessor methods share it
 * under one mutex.
 */
#include "peers/http_server/basic_auth_proxy.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/core/detail/base64.hpp>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <optional>

namespace pv::test {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

// encoded_size gives the room needed; the string is then cut to the length encode reports writing.
std::string base64(const std::string& text) {
    std::string out(boost::beast::detail::base64::encoded_size(text.size()), '\0');
    out.resize(boost::beast::detail::base64::encode(out.data(), text.data(), text.size()));
    return out;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// "http://127.0.0.1:8080/path?q" → host, port, "/path?q".
struct Origin {
    std::string host, port, target;
};

std::optional<Origin> originOf(const std::string& url) {
    const std::string scheme = "http://";
    if (url.rfind(scheme, 0) != 0) return std::nullopt;
    const auto slash = url.find('/', scheme.size());
    const std::string authority = url.substr(scheme.size(), slash == std::string::npos ? std::string::npos : slash - scheme.size());
    const auto colon = authority.rfind(':');
    Origin o;
    o.host = authority.substr(0, colon);
    o.port = colon == std::string::npos ? "80" : authority.substr(colon + 1);
    o.target = slash == std::string::npos ? "/" : url.substr(slash);
    // Nothing beyond loopback.
    if (o.host != "127.0.0.1" && o.host != "localhost") return std::nullopt;
    return o;
}

// Compared lowercased. Length and transfer encoding are dropped both ways because the message is
// framed afresh when it is sent on: prepare_payload does it toward the origin, and the test server
// does it for the reply.
bool hopByHop(const std::string& name) {
    static const char* const kHeaders[] = {"connection", "proxy-connection", "keep-alive", "proxy-authorization",
                                           "proxy-authenticate", "transfer-encoding", "content-length", "te",
                                           "trailer", "upgrade"};
    const std::string n = lower(name);
    return std::any_of(std::begin(kHeaders), std::end(kHeaders), [&](const char* h) { return n == h; });
}

// The body carries the reason, so a test reading the relayed answer sees why forwarding failed.
ScriptedReply badGateway(const std::string& why) {
    ScriptedReply r;
    r.status = 502;
    r.reason = "Bad Gateway";
    r.body = why;
    return r;
}

// The request sent on to its origin on a connection of its own, and the
// origin's whole answer.
ScriptedReply forward(const ReceivedRequest& request) {
    // Rejected targets never open a connection; only loopback origins are reached.
    const auto origin = originOf(request.target);
    if (!origin) return badGateway("not a loopback http URL: " + request.target);
    try {
        // A private io_context, so this blocking exchange does not involve the test server's own
        // context; while it runs, that server answers nothing else.
        asio::io_context io;
        tcp::socket socket(io);
        asio::connect(socket, tcp::resolver(io).resolve(origin->host, origin->port));
        http::request<http::string_body> out{http::string_to_verb(request.method), origin->target, 11};
        for (const auto& [name, value] : request.headers)
            if (!hopByHop(name)) out.set(name, value);
        // Asking the origin to close lets the read below end with the one response.
        out.set(http::field::connection, "close");
        out.body() = request.body;
        out.prepare_payload();
        http::write(socket, out);
        boost::beast::flat_buffer buffer;
        http::response_parser<http::string_body> parser;
        // Bodies up to 64 MiB are read before the parser gives up with an error.
        parser.body_limit(64u << 20);
        http::read(socket, buffer, parser);
        const auto& in = parser.get();
        ScriptedReply reply;
        reply.status = static_cast<int>(in.result_int());
        reply.reason = std::string(in.reason());
        for (const auto& field : in)
            if (!hopByHop(std::string(field.name_string())))
                reply.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        reply.body = in.body();
        return reply;
    } catch (const std::exception& e) {
        return badGateway(e.what());
    }
}

}  // namespace

// Shared between the handler and the accessors; seen and challenges change together under the one
// lock.
struct BasicAuthProxy::Log {
    mutable std::mutex mutex;
    std::vector<Seen> seen;
    std::size_t challenges = 0;
};

BasicAuthProxy::BasicAuthProxy(std::string user, std::string password, std::string realm)
    : realm_(std::move(realm)), expected_("Basic " + base64(user + ":" + password)), log_(std::make_shared<Log>()) {
    // The handler captures the log pointer and copies of the expected value and realm, so it reads
    // no member of the proxy object.
    server_.setHandler([log = log_, expected = expected_, realm = realm_](const ReceivedRequest& r) {
        // An exact string match: another scheme spelling, other credentials or a missing header
        // all count as unauthorized.
        const bool authorized = r.header("Proxy-Authorization") == expected;
        {
            std::lock_guard lock(log->mutex);
            log->seen.push_back({r.method, r.target, authorized});
            if (!authorized) ++log->challenges;
        }
        if (!authorized) {
            ScriptedReply challenge;
            challenge.status = 407;
            challenge.headers = {{"Proxy-Authenticate", "Basic realm=\"" + realm + "\""}};
            challenge.body = "proxy login needed";
            return challenge;
        }
        // A CONNECT needs the credentials too; once they pass, the test server opens the tunnel to
        // the requested host:port.
        if (r.method == "CONNECT") {
            ScriptedReply tunnel;
            tunnel.tunnel = true;
            return tunnel;
        }
        return forward(r);
    });
}

BasicAuthProxy::~BasicAuthProxy() = default;

// A copy taken under the lock, so a test may read it while requests are still arriving.
std::vector<BasicAuthProxy::Seen> BasicAuthProxy::requests() const {
    std::lock_guard lock(log_->mutex);
    return log_->seen;
}

std::size_t BasicAuthProxy::challenges() const {
    std::lock_guard lock(log_->mutex);
    return log_->challenges;
}

}  // namespace pv::test
