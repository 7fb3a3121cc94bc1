// A scriptable HTTP/1.1 server on loopback for tests: each request is
// answered by a handler that returns a scripted reply (status, headers, body,
// chunked or gzip coding, delays, held replies, stalls, dropped connections,
// raw bytes, tunnels). Optional TLS with a certificate made for the test.
// Runs on its own thread; every request it saw can be read back.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace pv::test {

struct ReceivedRequest {
    std::string method;
    std::string target;
    int version = 11;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int connection = 0;  // 1 for the first connection accepted, and so on
    std::string clientCertificateSubject;  // over TLS, when the client presented one
    int indexOnConnection = 0;

    // The first value of a header (name without case), "" when missing.
    std::string header(const std::string& name) const;
    bool hasHeader(const std::string& name) const;
};

// Holds replies back until the test opens it; the server answers other
// requests meanwhile.
class ReplyGate {
public:
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
    }
    bool isOpen() const {
        std::lock_guard lock(mutex_);
        return open_;
    }
    // Whether a reply has come to the gate (held, or let through).
    bool reached() const {
        std::lock_guard lock(mutex_);
        return reached_;
    }
    void arrive() {
        std::lock_guard lock(mutex_);
        reached_ = true;
    }

private:
    mutable std::mutex mutex_;
    bool open_ = false, reached_ = false;
};

struct ScriptedReply {
    int status = 200;
    std::string reason;  // "" picks the usual one
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool chunked = false;  // send the body in chunks of chunkSize
    std::size_t chunkSize = 1024;
    bool gzip = false;  // compress the body and send "Content-Encoding: gzip"
    bool contentLength = true;  // add "Content-Length" (unless chunked)
    std::chrono::milliseconds delay{0};  // before anything is sent
    // The body goes out in pieces of pieceSize with this pause between them.
    std::chrono::milliseconds piecePause{0};
    std::size_t pieceSize = 0;
    bool stallAfterHeaders = false;  // headers, then silence until the server stops
    bool dropWithoutAnswer = false;  // close the connection instead of answering
    bool closeAfter = false;  // close after this answer even if the client keeps alive
    std::string raw;  // sent verbatim instead of a built answer (then the connection closes)
    std::string rawKeepOpen;  // sent verbatim, connection stays open until the server stops
    bool tunnel = false;  // answer a CONNECT with 200 and relay bytes to its target
    std::shared_ptr<ReplyGate> gate;  // nothing is sent until it opens
};

class HttpTestServer {
public:
    struct Options {
        bool tls = false;
        std::string certificateFile;  // PEM; made for "localhost" and 127.0.0.1 when empty
        std::string privateKeyFile;
        bool requireClientCertificate = false;  // any certificate will do; its subject is recorded
        // Taken when free (a server started again keeps its address);
        // otherwise, as with 0, a free port.
        int preferredPort = 0;
    };
    using Handler = std::function<ScriptedReply(const ReceivedRequest&)>;

    HttpTestServer();
    explicit HttpTestServer(Options options);
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    int port() const;
    // "http://127.0.0.1:<port><path>" (https with TLS).
    std::string url(const std::string& path = "/") const;

    void setHandler(Handler handler);
    // Answers requests for one path (without query) with a fixed reply; others get 404.
    void route(const std::string& path, ScriptedReply reply);
    void route(const std::string& path, Handler handler);

    // Requests for the path are answered as soon as their head is in, as a
    // server refuses an upload it has not taken (an error, a challenge). The
    // rest of each such body is read, and dropped, only once the test calls
    // releaseEarlyBodies(); what follows it on the connection is then read
    // as the next request.
    void answerBeforeBody(const std::string& path, ScriptedReply reply);
    void releaseEarlyBodies();

    // Keeping every request seen (the default) can be turned off for long runs.
    void setKeepsRequests(bool keep);
    std::vector<ReceivedRequest> requests() const;
    std::size_t requestCount() const;
    int connectionsAccepted() const;
    // Waits until the client has closed that many connections between
    // requests; false when the limit passed first.
    bool waitForConnectionsClosedByClient(int count, std::chrono::milliseconds limit) const;
    // Closes every open connection (keeps listening).
    void dropConnections();

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

// A SOCKS5 proxy without authentication that relays to the requested host.
class Socks5TestProxy {
public:
    Socks5TestProxy();
    ~Socks5TestProxy();
    int port() const;
    // "host:port" of each CONNECT seen.
    std::vector<std::string> destinations() const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

// A self-signed certificate and key (PEM files in a temporary folder) for
// "localhost" and 127.0.0.1; and one a client presents ("parlavox client").
struct TestCertificate {
    std::string certificateFile;
    std::string privateKeyFile;
    static const TestCertificate& shared();
    static const TestCertificate& client();
};

std::string gzipCompress(const std::string& data);

}  // namespace pv::test
