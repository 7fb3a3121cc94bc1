/*
 * An HTTP proxy for tests, built on HttpTestServer, that demands a Basic or Digest login in
 * Proxy-Authorization. Each request is recorded, and one without a valid login gets a 407
 * challenge. Authorized CONNECT requests become tunnels, and other requests are forwarded to a
 * loopback origin whose whole answer is passed back. The handler runs on the server's thread and
 * shares State with the test's accessors through a shared_ptr. The mutex guards the record, the
 * counters and the one-shot drop flag.
 */
#include "peers/http_server/login_proxy.h"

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
#include <utility>

namespace pv::test {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

// Sizes the buffer to encoded_size's upper bound, then trims it to the length encode() actually
// wrote.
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

// Names are lowercased first, so "Content-Length" matches. Framing headers are dropped because
// prepare_payload() recomputes them outbound, and the ScriptedReply builds its own framing on the
// way back.
bool hopByHop(const std::string& name) {
    static const char* const kHeaders[] = {"connection", "proxy-connection", "keep-alive", "proxy-authorization",
                                           "proxy-authenticate", "transfer-encoding", "content-length", "te",
                                           "trailer", "upgrade"};
    const std::string n = lower(name);
    return std::any_of(std::begin(kHeaders), std::end(kHeaders), [&](const char* h) { return n == h; });
}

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
    const auto origin = originOf(request.target);
    if (!origin) return badGateway("not a loopback http URL: " + request.target);
    try {
        asio::io_context io;
        tcp::socket socket(io);
        asio::connect(socket, tcp::resolver(io).resolve(origin->host, origin->port));
        http::request<http::string_body> out{http::string_to_verb(request.method), origin->target, 11};
        for (const auto& [name, value] : request.headers)
            if (!hopByHop(name)) out.set(name, value);
        // The origin socket lives only for this one exchange, so the origin is told not to keep
        // the connection alive.
        out.set(http::field::connection, "close");
        out.body() = request.body;
        out.prepare_payload();
        http::write(socket, out);
        boost::beast::flat_buffer buffer;
        http::response_parser<http::string_body> parser;
        // 64u << 20 is 67,108,864 bytes (64 MiB). A longer origin body makes read() throw, and the
        // client sees a 502.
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

// The handler and the accessors share this State. The mutex guards seen, challenges, refusals and
// dropNextAuthorized, while digest is called without it.
struct LoginProxy::State {
    State(std::string user, std::string password, Scheme scheme, const std::string& realm)
        : scheme(scheme),
          basic("Basic " + base64(user + ":" + password)),
          digest(std::move(user), std::move(password), realm) {}
    const Scheme scheme;
    const std::string basic;  // the value that passes
    DigestChecker digest;
    mutable std::mutex mutex;
    std::vector<Seen> seen;
    std::size_t challenges = 0;
    std::size_t refusals = 0;
    bool dropNextAuthorized = false;
};

LoginProxy::LoginProxy(std::string user, std::string password, Scheme scheme, std::string realm)
    : realm_(std::move(realm)), state_(std::make_shared<State>(std::move(user), std::move(password), scheme, realm_)) {
    // The lambda captures copies of state and realm rather than this.
    server_.setHandler([state = state_, realm = realm_](const ReceivedRequest& r) {
        Seen seen{r.method, r.target, false, r.hasHeader("Proxy-Authorization"), ""};
        bool stale = false;
        if (state->scheme == Scheme::Basic) {
            seen.authorized = r.header("Proxy-Authorization") == state->basic;
            // A missing header only counts as a challenge, while a wrong one counts as a challenge
            // and a refusal. For example, a request with no login and then one with a bad password
            // leave challenges at 2 and refusals at 1.
            if (seen.offeredLogin && !seen.authorized) seen.refusedBecause = "another login";
        } else {
            const auto check = state->digest.check(r.header("Proxy-Authorization"), r.method, r.target);
            seen.authorized = check.verdict == DigestChecker::Verdict::Accepted;
            // A stale verdict is not an acceptance, but it is passed to challenge() for the 407.
            stale = check.verdict == DigestChecker::Verdict::Stale;
            seen.refusedBecause = check.why;
        }
        bool drop = false;
        {
            std::lock_guard lock(state->mutex);
            state->seen.push_back(seen);
            if (!seen.authorized) ++state->challenges;
            if (!seen.refusedBecause.empty()) ++state->refusals;
            // std::exchange clears the flag inside the lock, so only one authorized request takes
            // an armed drop, even when requests run concurrently.
            if (seen.authorized) drop = std::exchange(state->dropNextAuthorized, false);
        }
        // Challenges come before the drop check, so an unauthorized request never uses up the
        // armed drop.
        if (!seen.authorized) {
            ScriptedReply challenge;
            challenge.status = 407;
            challenge.headers = {{"Proxy-Authenticate", state->scheme == Scheme::Basic
                                                            ? "Basic realm=\"" + realm + "\""
                                                            : state->digest.challenge(stale)}};
            challenge.body = "proxy login needed";
            return challenge;
        }
        if (drop) {
            ScriptedReply gone;
            gone.dropWithoutAnswer = true;
            return gone;
        }
        // A CONNECT is not forwarded; the test server answers it with 200 and relays bytes to its
        // target.
        if (r.method == "CONNECT") {
            ScriptedReply tunnel;
            tunnel.tunnel = true;
            return tunnel;
        }
        return forward(r);
    });
}

LoginProxy::~LoginProxy() = default;

std::vector<LoginProxy::Seen> LoginProxy::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->seen;
}

std::size_t LoginProxy::challenges() const {
    std::lock_guard lock(state_->mutex);
    return state_->challenges;
}

std::size_t LoginProxy::refusals() const {
    std::lock_guard lock(state_->mutex);
    return state_->refusals;
}

// This only delegates to digest and does not take the state mutex.
void LoginProxy::expireNonces() { state_->digest.expireNonces(); }

void LoginProxy::dropNextAuthorized() {
    std::lock_guard lock(state_->mutex);
    state_->dropNextAuthorized = true;
}

}  // namespace pv::test
