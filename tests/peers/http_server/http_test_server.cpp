/*
 * A scripted HTTP/1.1 (optionally TLS) server on loopback, a SOCKS5 proxy and their helpers for
 * tests. Each server runs an io_context on its own thread; every accepted connection becomes a
 * Session that reads a request header, answers at once from an early route or else reads the body,
 * records the request, and asks the path's route or the catch-all handler for a ScriptedReply. The
 * reply is turned into byte segments that are written in order, after an optional gate, delay and
 * per-piece pauses; then the connection reads the next request, closes, or is held open until the
 * server stops. Test threads change routes and read the log through the Impl mutex, while session
 * state is touched only on the server thread.
 */
#include "peers/http_server/http_test_server.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cctype>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <thread>

#include "peers/http_server/socket_relay.h"

namespace pv::test {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

// Header names are matched case-insensitively; strings of different lengths are never equal.
bool iequals(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// Used only when a reply gives no reason phrase; unlisted statuses get the generic word.
const char* reasonFor(int status) {
    switch (status) {
        case 200: return "OK";
        case 204: return "No Content";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 307: return "Temporary Redirect";
        case 401: return "Unauthorized";
        case 404: return "Not Found";
        case 407: return "Proxy Authentication Required";
        case 500: return "Internal Server Error";
        default: return "Status";
    }
}

// One write of the reply, made after waiting pauseBefore on the session's timer.
struct Segment {
    std::string bytes;
    std::chrono::milliseconds pauseBefore{0};
};

}  // namespace

// The first matching header's value; absent and empty read the same, which hasHeader tells apart.
std::string ReceivedRequest::header(const std::string& name) const {
    for (const auto& [k, v] : headers)
        if (iequals(k, name)) return v;
    return "";
}

bool ReceivedRequest::hasHeader(const std::string& name) const {
    return std::any_of(headers.begin(), headers.end(), [&](const auto& f) { return iequals(f.first, name); });
}

// Window bits 31 (15 plus 16) ask zlib for a gzip wrapper. The buffer is sized from deflateBound
// plus room for that wrapper, so a single Z_FINISH call emits the whole stream, and it is then cut
// to total_out.
std::string gzipCompress(const std::string& data) {
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, data.size()) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

namespace {

// Writes a self-signed P-256 certificate and key as PEM into a temp directory named after the
// certificate and the process id, so parallel test processes do not overwrite each other's files.
TestCertificate makeCertificate(const char* name, const char* commonName, const char* alternativeNames) {
    TestCertificate c;
    const auto dir = std::filesystem::temp_directory_path() / ("pv-test-" + std::string(name) + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    c.certificateFile = (dir / "cert.pem").string();
    c.privateKeyFile = (dir / "key.pem").string();
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* x = X509_new();
    // Version value 2 denotes an X.509 v3 certificate, which the subject-alternative-name
    // extension needs.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    // Valid from an hour ago, so small clock differences do not reject it, until thirty days
    // ahead.
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 3600L * 24 * 30);
    X509_set_pubkey(x, key);
    X509_NAME* subject = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // Issuer equals subject and the key signs its own certificate: self-signed.
    X509_set_issuer_name(x, subject);
    // Only the server certificate gets alternative names; the client certificate passes none.
    if (alternativeNames) {
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
        if (X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, alternativeNames)) {
            X509_add_ext(x, ext, -1);
            X509_EXTENSION_free(ext);
        }
    }
    X509_sign(x, key, EVP_sha256());
    if (FILE* f = std::fopen(c.certificateFile.c_str(), "w")) {
        PEM_write_X509(f, x);
        std::fclose(f);
    }
    if (FILE* f = std::fopen(c.privateKeyFile.c_str(), "w")) {
        PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
        std::fclose(f);
    }
    X509_free(x);
    EVP_PKEY_free(key);
    return c;
}

}  // namespace

// Created once per process on first use; function-local static initialisation is thread-safe in
// C++.
const TestCertificate& TestCertificate::shared() {
    static const TestCertificate cert = makeCertificate("cert", "localhost", "DNS:localhost,IP:127.0.0.1");
    return cert;
}

const TestCertificate& TestCertificate::client() {
    static const TestCertificate cert = makeCertificate("client", "parlavox client", nullptr);
    return cert;
}

// ---- server ----

struct HttpTestServer::Impl {
    // The TLS context outlives the context whose handlers use it.
    std::unique_ptr<asio::ssl::context> tls;
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::thread thread;
    mutable std::mutex mutex;
    Handler handler;
    std::map<std::string, Handler> routes;
    std::vector<ReceivedRequest> received;
    // Atomic so connectionsAccepted reads it without the lock; its incremented value is also the
    // new connection's id, starting at 1.
    std::atomic<int> accepted{0};
    int closedByClient = 0;  // under mutex
    mutable std::condition_variable closedChanged;
    bool keepRequests = true;
    // Counts every request, including those not kept when keepRequests is off.
    std::size_t seen = 0;
    // Weak, so this list does not keep closed sessions alive; dropConnections skips entries that
    // have expired.
    std::vector<std::weak_ptr<struct Session>> sessions;
    std::vector<std::shared_ptr<struct Session>> held;  // stalled sessions, kept until the server stops
    std::map<std::string, ScriptedReply> earlyRoutes;
    // Read and written only on the server thread, hence no lock.
    bool earlyBodiesReleased = false;  // on the server's thread
    std::vector<std::shared_ptr<struct Session>> awaitingBodyRelease;
    bool secure = false;

    // Looked up by path without the query. The reply is copied, so it stays valid after the lock
    // is released.
    std::optional<ScriptedReply> earlyAnswer(const std::string& target) {
        std::lock_guard lock(mutex);
        auto it = earlyRoutes.find(target.substr(0, target.find('?')));
        if (it == earlyRoutes.end()) return std::nullopt;
        return it->second;
    }

    void accept();
    void noteClosedByClient() {
        {
            std::lock_guard lock(mutex);
            ++closedByClient;
        }
        closedChanged.notify_all();
    }
    // Counted and stored under the lock, since tests read the log from their own thread.
    ReceivedRequest record(ReceivedRequest r) {
        std::lock_guard lock(mutex);
        ++seen;
        if (keepRequests) received.push_back(r);
        return r;
    }
    // An exact-path route wins over the catch-all handler. The handler is copied out and called
    // outside the lock, so it may itself call route or setHandler without deadlocking.
    ScriptedReply answer(const ReceivedRequest& r) {
        Handler h;
        {
            std::lock_guard lock(mutex);
            std::string path = r.target.substr(0, r.target.find('?'));
            if (auto it = routes.find(path); it != routes.end()) h = it->second;
            else if (handler) h = handler;
        }
        if (!h) {
            ScriptedReply reply;
            reply.status = 404;
            reply.body = "not found";
            return reply;
        }
        return h(r);
    }
};

// Kept alive by the shared pointers its pending handlers capture; once no operation is pending and
// it is not held, it is destroyed.
struct Session : std::enable_shared_from_this<Session> {
    Session(HttpTestServer::Impl& s, tcp::socket sock, int id)
        : server(&s), socket(std::make_shared<tcp::socket>(std::move(sock))), timer(s.io), connection(id) {}

    HttpTestServer::Impl* server;  // outlives every session: sessions live in its context
    // Shared so that a tunnel's relays can keep the socket alive independently of the session.
    std::shared_ptr<tcp::socket> socket;
    std::unique_ptr<asio::ssl::stream<tcp::socket&>> tls;
    boost::beast::flat_buffer buffer;
    std::optional<http::request_parser<http::string_body>> parser;
    asio::steady_timer timer;
    int connection;
    // Requests answered on this connection, starting at 1 for the first.
    int index = 0;
    std::deque<Segment> segments;
    std::string clientSubject;
    bool keepAlive = false;
    bool closeAtEnd = false;
    bool bodyStillToRead = false;  // answered before its body was read

    void start() {
        // With TLS the handshake comes first; when it fails the handler returns without reading,
        // and the session goes away.
        if (server->secure) {
            tls = std::make_unique<asio::ssl::stream<tcp::socket&>>(*socket, *server->tls);
            tls->async_handshake(asio::ssl::stream_base::server, [self = shared_from_this()](const boost::system::error_code& ec) {
                if (ec) return;
                // The peer certificate is accepted as presented; only its common name is kept for
                // the recorded requests.
                if (X509* peer = SSL_get1_peer_certificate(self->tls->native_handle())) {
                    char subject[256] = {};
                    X509_NAME_get_text_by_NID(X509_get_subject_name(peer), NID_commonName, subject, sizeof subject);
                    self->clientSubject = subject;
                    X509_free(peer);
                }
                self->read();
            });
        } else {
            read();
        }
    }

    void close() {
        boost::system::error_code ignored;
        socket->shutdown(tcp::socket::shutdown_both, ignored);
        socket->close(ignored);
    }

    void read() {
        // A new parser for each request, since a finished parser cannot read another message; the
        // buffer persists, so bytes already past the previous request are not lost.
        parser.emplace();
        parser->header_limit(1 << 20);
        parser->body_limit(64u << 20);
        auto handler = [self = shared_from_this()](const boost::system::error_code& ec, std::size_t) {
            if (ec) {
                // The client's end between two requests: it let the connection go.
                if (ec == asio::error::eof || ec == http::error::end_of_stream) self->server->noteClosedByClient();
                return self->close();
            }
            if (auto early = self->server->earlyAnswer(std::string(self->parser->get().target()))) {
                // Answered from the header alone; the body, if any, is still unread and is left
                // until releaseEarlyBodies.
                if (!self->parser->is_done()) self->bodyStillToRead = true;
                return self->onRequest(&*early);
            }
            self->readBody([self] { self->onRequest(); });
        };
        if (tls) http::async_read_header(*tls, buffer, *parser, handler);
        else http::async_read_header(*socket, buffer, *parser, handler);
    }

    // Finishes the current message on the same parser and then runs the continuation; a read error
    // closes the connection.
    void readBody(std::function<void()> then) {
        auto handler = [self = shared_from_this(), then = std::move(then)](const boost::system::error_code& ec, std::size_t) {
            if (ec) return self->close();
            then();
        };
        if (tls) http::async_read(*tls, buffer, *parser, handler);
        else http::async_read(*socket, buffer, *parser, handler);
    }

    // After an early answer: the body once the test lets it in, then the next request.
    void readEarlyBody() {
        // Before the release the session parks itself; releaseEarlyBodies calls this again on the
        // server thread.
        if (!server->earlyBodiesReleased) {
            std::lock_guard lock(server->mutex);
            server->awaitingBodyRelease.push_back(shared_from_this());
            return;
        }
        bodyStillToRead = false;
        readBody([self = shared_from_this()] { self->read(); });
    }

    // Answers the request read so far: with the early answer when there is
    // one, else as its route or handler says.
    void onRequest(const ScriptedReply* early = nullptr) {
        const auto& m = parser->get();
        ReceivedRequest r;
        r.method = std::string(m.method_string());
        r.target = std::string(m.target());
        r.version = static_cast<int>(m.version());
        for (const auto& f : m) r.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
        r.body = m.body();
        r.connection = connection;
        r.clientCertificateSubject = clientSubject;
        // Recorded before the handler runs, so a test sees the request even while its answer is
        // gated or delayed.
        r.indexOnConnection = ++index;
        server->record(r);
        // Read before answering: whether the client wants to keep the connection is one input to
        // keepAlive in build.
        const bool clientKeepsAlive = m.keep_alive();
        ScriptedReply reply = early ? *early : server->answer(r);
        // A tunnel reply on a method other than CONNECT falls through and is sent as an ordinary
        // reply.
        if (reply.tunnel && r.method == "CONNECT") return startTunnel(r.target);
        build(reply, clientKeepsAlive, r.method == "HEAD");
        // Arrive is called before waiting, so a test holding the gate learns that the request has
        // reached it.
        if (reply.gate) reply.gate->arrive();
        sendAfter(reply.gate, reply.delay);
    }

    // Sends once the gate (if any) is open, looking again every few
    // milliseconds, then after the delay.
    void sendAfter(const std::shared_ptr<ReplyGate>& gate, std::chrono::milliseconds delay) {
        // The gate is polled every 5 ms; the delay starts only after it opens, so a 100 ms delay
        // is counted from the opening.
        if (gate && !gate->isOpen()) {
            timer.expires_after(std::chrono::milliseconds(5));
            timer.async_wait([self = shared_from_this(), gate, delay](const boost::system::error_code& ec) {
                if (!ec) self->sendAfter(gate, delay);
            });
            return;
        }
        if (delay.count() > 0) {
            timer.expires_after(delay);
            timer.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
                if (!ec) self->sendNext();
            });
            return;
        }
        sendNext();
    }

    // Turns a reply into segments and sets keepAlive and closeAtEnd. Dropping writes nothing and
    // closes; raw bytes go out as they are, closing afterwards unless they came as rawKeepOpen, in
    // which case the session is held open without reading.
    void build(const ScriptedReply& reply, bool clientKeepsAlive, bool head) {
        segments.clear();
        if (reply.dropWithoutAnswer) {
            keepAlive = false;
            closeAtEnd = true;
            return;
        }
        if (!reply.raw.empty() || !reply.rawKeepOpen.empty()) {
            segments.push_back({reply.raw.empty() ? reply.rawKeepOpen : reply.raw, {}});
            keepAlive = false;
            closeAtEnd = reply.rawKeepOpen.empty();
            return;
        }
        // When gzip is on, every later length and chunk size is based on the compressed bytes.
        std::string body = reply.gzip ? gzipCompress(reply.body) : reply.body;
        std::string head_ = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                            (reply.reason.empty() ? reasonFor(reply.status) : reply.reason) + "\r\n";
        bool hasConnection = false, hasLength = false;
        for (const auto& [k, v] : reply.headers) {
            head_ += k + ": " + v + "\r\n";
            if (iequals(k, "Connection")) {
                hasConnection = true;
                if (iequals(v, "close")) keepAlive = false;
            }
            if (iequals(k, "Content-Length")) hasLength = true;
        }
        // Keeps the connection only if the client asked to and the reply neither closes after nor
        // stalls; a Connection: close header given by the test also ends it.
        keepAlive = clientKeepsAlive && !reply.closeAfter && !reply.stallAfterHeaders;
        for (const auto& [k, v] : reply.headers)
            if (iequals(k, "Connection") && iequals(v, "close")) keepAlive = false;
        if (reply.gzip) head_ += "Content-Encoding: gzip\r\n";
        // Framing: chunked if asked; otherwise a computed Content-Length unless the test supplied
        // one; with neither, the body runs until the connection closes.
        if (reply.chunked) {
            head_ += "Transfer-Encoding: chunked\r\n";
        } else if (reply.contentLength && !hasLength) {
            head_ += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        } else if (!reply.contentLength && !hasLength) {
            keepAlive = false;  // the end of the body is the end of the connection
        }
        if (!keepAlive && !hasConnection) head_ += "Connection: close\r\n";
        head_ += "\r\n";
        segments.push_back({head_, {}});
        // A reply stalled after its headers neither closes nor keeps reading, so sendNext holds
        // the session open.
        closeAtEnd = !keepAlive && !reply.stallAfterHeaders;
        // A HEAD answer keeps its headers, including the length of the body it omits, but sends no
        // body.
        if (reply.stallAfterHeaders || head) return;
        // For example body "hello" with chunkSize 2 becomes
        // "2\r\nhe\r\n2\r\nll\r\n1\r\no\r\n0\r\n\r\n".
        if (reply.chunked) {
            std::string coded;
            for (std::size_t pos = 0; pos < body.size(); pos += reply.chunkSize) {
                const std::string piece = body.substr(pos, reply.chunkSize);
                char size[32];
                std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
                coded += size + piece + "\r\n";
            }
            coded += "0\r\n\r\n";
            body = coded;
        }
        // Splits the framed bytes, chunk framing included, into separate writes paused by
        // piecePause: 10 bytes with pieceSize 4 go out as 4, 4 and 2.
        if (reply.pieceSize > 0) {
            for (std::size_t pos = 0; pos < body.size(); pos += reply.pieceSize)
                segments.push_back({body.substr(pos, reply.pieceSize), reply.piecePause});
        } else if (!body.empty()) {
            segments.back().bytes += body;  // one write: no small-segment delays
        }
    }

    // Writes one segment per call; each write's completion calls this again, so the segments leave
    // in order.
    void sendNext() {
        if (segments.empty()) {
            if (closeAtEnd) {
                boost::system::error_code ignored;
                if (tls) {
                    tls->async_shutdown([self = shared_from_this()](const boost::system::error_code&) { self->close(); });
                    return;
                }
                // A half-close: the client sees the end of the stream, and the socket is closed
                // only when the client closes too, so unread reply bytes are not lost to a reset.
                socket->shutdown(tcp::socket::shutdown_send, ignored);
                // Let the client read everything before the socket goes.
                auto drain = std::make_shared<std::array<char, 1024>>();
                drainUntilClosed(drain);
                return;
            }
            // With the reply done, the next request is read, or first the body left unread by an
            // early answer.
            if (keepAlive) return bodyStillToRead ? readEarlyBody() : read();
            std::lock_guard lock(server->mutex);  // stalled: the session stays until the server stops
            server->held.push_back(shared_from_this());
            return;
        }
        Segment seg = std::move(segments.front());
        segments.pop_front();
        // The bytes live in a shared string captured by the handler, so the buffer outlives the
        // asynchronous write.
        auto send = [self = shared_from_this(), bytes = std::make_shared<std::string>(std::move(seg.bytes))] {
            auto done = [self, bytes](const boost::system::error_code& ec, std::size_t) {
                if (ec) return self->close();
                self->sendNext();
            };
            if (self->tls) asio::async_write(*self->tls, asio::buffer(*bytes), done);
            else asio::async_write(*self->socket, asio::buffer(*bytes), done);
        };
        if (seg.pauseBefore.count() > 0) {
            timer.expires_after(seg.pauseBefore);
            timer.async_wait([send](const boost::system::error_code& ec) {
                if (!ec) send();
            });
        } else {
            send();
        }
    }

    // Reads and discards until the client closes or an error occurs, then closes the socket.
    void drainUntilClosed(std::shared_ptr<std::array<char, 1024>> buf) {
        socket->async_read_some(asio::buffer(*buf), [self = shared_from_this(), buf](const boost::system::error_code& ec, std::size_t) {
            if (ec) return self->close();
            self->drainUntilClosed(buf);
        });
    }

    // The target is "host:port", split at the last colon. The resolve and connect are
    // asynchronous, and the 200 goes straight to the TCP socket.
    void startTunnel(const std::string& target) {
        const auto colon = target.rfind(':');
        auto upstream = std::make_shared<tcp::socket>(server->io);
        auto resolver = std::make_shared<tcp::resolver>(server->io);
        resolver->async_resolve(target.substr(0, colon), target.substr(colon + 1),
                                [self = shared_from_this(), upstream, resolver](const boost::system::error_code& ec,
                                                                                 tcp::resolver::results_type results) {
                                    if (ec) return self->close();
                                    asio::async_connect(*upstream, results, [self, upstream](const boost::system::error_code& ec, const tcp::endpoint&) {
                                        if (ec) return self->close();
                                        auto ok = std::make_shared<std::string>("HTTP/1.1 200 Connection established\r\n\r\n");
                                        asio::async_write(*self->socket, asio::buffer(*ok), [self, upstream, ok](const boost::system::error_code& ec, std::size_t) {
                                            if (ec) return self->close();
                                            // Bytes that came with the CONNECT belong to the tunnel.
                                            auto early = std::make_shared<std::string>(boost::beast::buffers_to_string(self->buffer.data()));
                                            asio::async_write(*upstream, asio::buffer(*early), [self, upstream, early](const boost::system::error_code&, std::size_t) {
                                                // One relay per direction; both sockets stay alive
                                                // through the shared pointers the relays hold.
                                                relay(self->socket, upstream);
                                                relay(upstream, self->socket);
                                            });
                                        });
                                    });
                                });
    }
};

// Accepts connections one after another until the acceptor fails or the context stops.
void HttpTestServer::Impl::accept() {
    acceptor.async_accept([self = this](const boost::system::error_code& ec, tcp::socket sock) {
        if (ec) return;
        boost::system::error_code ignored;
        // No Nagle delay, so small segments and the pauses between them reach the client as
        // scripted.
        sock.set_option(tcp::no_delay(true), ignored);
        auto session = std::make_shared<Session>(*self, std::move(sock), ++self->accepted);
        {
            std::lock_guard lock(self->mutex);
            self->sessions.push_back(session);
        }
        session->start();
        self->accept();
    });
}

HttpTestServer::HttpTestServer() : HttpTestServer(Options{}) {}

// The acceptor is opened, bound and listening before the thread starts, so port() and url() work
// as soon as the constructor returns.
HttpTestServer::HttpTestServer(Options options) : impl_(std::make_shared<Impl>()) {
    if (options.tls) {
        impl_->secure = true;
        impl_->tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
        const auto& cert = TestCertificate::shared();
        impl_->tls->use_certificate_chain_file(options.certificateFile.empty() ? cert.certificateFile : options.certificateFile);
        impl_->tls->use_private_key_file(options.privateKeyFile.empty() ? cert.privateKeyFile : options.privateKeyFile,
                                         asio::ssl::context::pem);
        if (options.requireClientCertificate) {
            // A client certificate is demanded, but the callback accepts any certificate, so only
            // its absence fails the handshake.
            impl_->tls->set_verify_mode(asio::ssl::verify_peer | asio::ssl::verify_fail_if_no_peer_cert);
            impl_->tls->set_verify_callback([](bool, asio::ssl::verify_context&) { return true; });
        }
    }
    tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
    impl_->acceptor.open(ep.protocol());
    impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
    boost::system::error_code taken;
    if (options.preferredPort > 0)
        impl_->acceptor.bind(tcp::endpoint(ep.address(), static_cast<std::uint16_t>(options.preferredPort)), taken);
    // Falls back to a free port chosen by the system when no port is preferred or the preferred
    // one is taken.
    if (options.preferredPort <= 0 || taken) impl_->acceptor.bind(ep);
    impl_->acceptor.listen();
    impl_->accept();
    impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

// The context is stopped and its thread joined before Impl is destroyed, so no handler is still
// running when the state it uses goes away.
HttpTestServer::~HttpTestServer() {
    impl_->io.stop();
    impl_->thread.join();
    // Pending handlers, and the sessions they hold, go with the context.
    impl_.reset();
}

int HttpTestServer::port() const { return impl_->acceptor.local_endpoint().port(); }

// The scheme follows the TLS option; the path is appended as given.
std::string HttpTestServer::url(const std::string& path) const {
    return std::string(impl_->secure ? "https" : "http") + "://127.0.0.1:" + std::to_string(port()) + path;
}

// Replaced under the lock; a request already being answered keeps the handler it copied.
void HttpTestServer::setHandler(Handler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->handler = std::move(handler);
}

void HttpTestServer::route(const std::string& path, ScriptedReply reply) {
    // The reply is copied into the route, and every request gets that same reply.
    route(path, [reply](const ReceivedRequest&) { return reply; });
}

void HttpTestServer::route(const std::string& path, Handler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->routes[path] = std::move(handler);
}

// Keyed by path without the query; such requests are answered straight after their headers.
void HttpTestServer::answerBeforeBody(const std::string& path, ScriptedReply reply) {
    std::lock_guard lock(impl_->mutex);
    impl_->earlyRoutes[path] = std::move(reply);
}

// Runs on the server thread, which owns the flag. From then on, later early answers read their
// bodies at once, and parked sessions resume in the order they parked.
void HttpTestServer::releaseEarlyBodies() {
    asio::post(impl_->io, [impl = impl_.get()] {
        impl->earlyBodiesReleased = true;
        std::vector<std::shared_ptr<Session>> waiting;
        {
            std::lock_guard lock(impl->mutex);
            waiting.swap(impl->awaitingBodyRelease);
        }
        for (auto& s : waiting) s->readEarlyBody();
    });
}

std::vector<ReceivedRequest> HttpTestServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->received;
}

// Counts every request, kept or not.
std::size_t HttpTestServer::requestCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->seen;
}

void HttpTestServer::setKeepsRequests(bool keep) {
    std::lock_guard lock(impl_->mutex);
    impl_->keepRequests = keep;
}

int HttpTestServer::connectionsAccepted() const { return impl_->accepted; }

// True once at least count connections have been closed cleanly by their clients between requests;
// false if the limit passes first.
bool HttpTestServer::waitForConnectionsClosedByClient(int count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->closedChanged.wait_for(lock, limit, [&] { return impl_->closedByClient >= count; });
}

// Posted to the server thread. Closing the sockets makes each pending read or write fail, which
// ends those sessions.
void HttpTestServer::dropConnections() {
    asio::post(impl_->io, [impl = impl_.get()] {
        std::vector<std::weak_ptr<Session>> sessions;
        {
            std::lock_guard lock(impl->mutex);
            sessions = impl->sessions;
        }
        for (auto& w : sessions)
            if (auto s = w.lock()) s->close();
    });
}

// ---- SOCKS5 ----

struct Socks5TestProxy::Impl {
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::thread thread;
    mutable std::mutex mutex;
    std::vector<std::string> destinations;

    void accept() {
        acceptor.async_accept([self = this](const boost::system::error_code& ec, tcp::socket sock) {
            if (ec) return;
            self->handle(std::make_shared<tcp::socket>(std::move(sock)));
            self->accept();
        });
    }

    // Walks the SOCKS5 exchange through a chain of reads and writes on one 512-byte buffer. Any
    // error or unexpected byte just returns, and the client socket closes once its last holder is
    // gone.
    void handle(std::shared_ptr<tcp::socket> client) {
        auto buf = std::make_shared<std::array<std::uint8_t, 512>>();
        auto* self = this;
        // Greeting: version, method count, methods.
        asio::async_read(*client, asio::buffer(*buf, 2), [self, client, buf](const boost::system::error_code& ec, std::size_t) {
            if (ec) return;
            const std::size_t methods = (*buf)[1];
            asio::async_read(*client, asio::buffer(*buf, methods), [self, client, buf](const boost::system::error_code& ec, std::size_t) {
                if (ec) return;
                // No authentication is chosen, whatever methods the client offered.
                static const std::uint8_t ok[2] = {5, 0};
                asio::async_write(*client, asio::buffer(ok), [self, client, buf](const boost::system::error_code& ec, std::size_t) {
                    if (ec) return;
                    asio::async_read(*client, asio::buffer(*buf, 5), [self, client, buf](const boost::system::error_code& ec, std::size_t) {
                        // Only requests whose fourth byte is 3 go on; the fifth byte is then the
                        // length of the host name that follows.
                        if (ec || (*buf)[3] != 3) return;
                        const std::size_t len = (*buf)[4];
                        // The host and the two port bytes land right after the five header bytes;
                        // 5 + 255 + 2 fits in the buffer.
                        asio::async_read(*client, asio::buffer(buf->data() + 5, len + 2), [self, client, buf, len](const boost::system::error_code& ec, std::size_t) {
                            if (ec) return;
                            const std::string host(reinterpret_cast<const char*>(buf->data() + 5), len);
                            // Big-endian: port bytes 0x1F 0x90 give 8080.
                            const int port = ((*buf)[5 + len] << 8) | (*buf)[6 + len];
                            {
                                std::lock_guard lock(self->mutex);
                                // Recorded before resolving and connecting, so a test sees the
                                // destination even when the connection fails.
                                self->destinations.push_back(host + ":" + std::to_string(port));
                            }
                            auto upstream = std::make_shared<tcp::socket>(self->io);
                            boost::system::error_code rec;
                            tcp::resolver resolver(self->io);
                            auto results = resolver.resolve(host, std::to_string(port), rec);
                            // A name that does not resolve gets no reply at all; the client sees
                            // the connection close.
                            if (rec) return;
                            asio::async_connect(*upstream, results, [client, upstream](const boost::system::error_code& ec, const tcp::endpoint&) {
                                static const std::uint8_t okReply[10] = {5, 0, 0, 1, 127, 0, 0, 1, 0, 0};
                                static const std::uint8_t failReply[10] = {5, 5, 0, 1, 0, 0, 0, 0, 0, 0};
                                // A failed connect is answered with the failure reply and relaying
                                // never starts.
                                asio::async_write(*client, asio::buffer(ec ? failReply : okReply),
                                                  [client, upstream, failed = bool(ec)](const boost::system::error_code& wec, std::size_t) {
                                                      if (wec || failed) return;
                                                      relay(client, upstream);
                                                      relay(upstream, client);
                                                  });
                            });
                        });
                    });
                });
            });
        });
    }
};

// Listens on any free loopback port.
Socks5TestProxy::Socks5TestProxy() : impl_(std::make_shared<Impl>()) {
    tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
    impl_->acceptor.open(ep.protocol());
    impl_->acceptor.bind(ep);
    impl_->acceptor.listen();
    impl_->accept();
    impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

Socks5TestProxy::~Socks5TestProxy() {
    impl_->io.stop();
    impl_->thread.join();
    impl_.reset();
}

int Socks5TestProxy::port() const { return impl_->acceptor.local_endpoint().port(); }

// A copy taken under the lock, in the order the requests came.
std::vector<std::string> Socks5TestProxy::destinations() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->destinations;
}

}  // namespace pv::test
