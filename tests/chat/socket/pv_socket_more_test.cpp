// The socket's listening side on every kind of interface, the peer's close
// seen without a pending read, TLS reads against a TLS server of the test's
// own, and moving a socket to another run loop.
#include <gtest/gtest.h>
#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "chat/socket/pv_socket.h"
#include "chat/support/chat_test_support.h"
#include "support/temp_home.h"

namespace pv {
namespace {

using test::waitFor;

// Records every call, with the thread it came on.
struct Recorder : PVSocketDelegate {
    // Guards calls, threads, accepted and lastError, since callbacks may come on a worker loop's
    // thread while the test thread reads.
    std::mutex mutex;
    // Accepted sockets in arrival order, held here so they stay alive.
    std::vector<std::shared_ptr<PVSocket>> accepted;
    std::vector<std::string> calls;
    std::vector<std::thread::id> threads;
    std::optional<Error> lastError;
    // When set, onSocketWillConnect refuses the most recently accepted socket once and then clears
    // the flag.
    bool refuseNextAccepted = false;
    // Optional hook run after a read is logged, so tests can chain further reads or start TLS from
    // inside the callback.
    std::function<void(PVSocket&, std::string_view, long)> onRead;

    // The call and its thread id are appended together under one lock, so threads[i] is always the
    // thread of calls[i].
    void note(std::string call) {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
        threads.push_back(std::this_thread::get_id());
    }
    // Returns a copy, so callers can compare without holding the lock.
    std::vector<std::string> snapshot() {
        std::lock_guard lock(mutex);
        return calls;
    }
    bool saw(const std::string& call) {
        auto c = snapshot();
        return std::find(c.begin(), c.end(), call) != c.end();
    }

    void onSocketDidAcceptNewSocket(PVSocket&, const std::shared_ptr<PVSocket>& s) override {
        std::lock_guard lock(mutex);
        accepted.push_back(s);
    }
    bool onSocketWillConnect(PVSocket& s) override {
        std::lock_guard lock(mutex);
        // Only the socket accepted last is refused, so with the flag set just the first incoming
        // connection is dropped.
        if (refuseNextAccepted && !accepted.empty() && &s == accepted.back().get()) {
            refuseNextAccepted = false;
            return false;
        }
        return true;
    }
    void onSocketDidConnectToHost(PVSocket&, const std::string& host, std::uint16_t) override { note("connected " + host); }
    void onSocketDidReadData(PVSocket& s, std::string_view data, long tag) override {
        note("read " + std::string(data) + "#" + std::to_string(tag));
        if (onRead) onRead(s, data, tag);
    }
    void onSocketDidWriteDataWithTag(PVSocket&, long tag) override { note("wrote #" + std::to_string(tag)); }
    // Returning 0 grants no extra time, so a read that times out ends the connection.
    double onSocketShouldTimeoutReadWithTag(PVSocket&, long tag, double, std::size_t) override {
        note("timeout? #" + std::to_string(tag));
        return 0;
    }
    void onSocketDidSecure(PVSocket&) override { note("secure"); }
    // lastError is stored before the note, so a waiter that sees "willDisconnect" also finds the
    // error.
    void onSocketWillDisconnectWithError(PVSocket&, const std::optional<Error>& e) override {
        {
            std::lock_guard lock(mutex);
            lastError = e;
        }
        note(e ? "willDisconnect " + e->domain + " " + std::to_string(e->code) : "willDisconnect clean");
    }
    void onSocketDidDisconnect(PVSocket&) override { note("didDisconnect"); }
};

// A connected pair on loopback: the test's socket and the listener's end.
struct Pair {
    // Accepted sockets report to the listener's recorder, server, which the ping/pong test below
    // relies on.
    Recorder server, client;
    std::shared_ptr<PVSocket> listener = PVSocket::create(&server);
    std::shared_ptr<PVSocket> c = PVSocket::create(&client);
    std::shared_ptr<PVSocket> s;

    bool connect() {
        if (!listener->acceptOnInterface("127.0.0.1", 0)) return false;
        if (!c->connectToHost("127.0.0.1", listener->localPort())) return false;
        // Both ends must be connected, not just the client, before the pair counts as ready.
        if (!waitFor([&] { return c->isConnected() && !server.accepted.empty() && server.accepted[0]->isConnected(); }))
            return false;
        s = server.accepted[0];
        return true;
    }
};

TEST(PVSocketPeerClose, SeenWithoutAPendingReadOnceUnreadBytesAreRead) {
    {
        Pair p;
        ASSERT_TRUE(p.connect());
        // The server side closes while the client has no read pending; the client must still see
        // the close.
        p.s->disconnect();
        ASSERT_TRUE(waitFor([&] { return p.client.saw("didDisconnect"); }));
        EXPECT_EQ(p.client.snapshot(), (std::vector<std::string>{"connected 127.0.0.1", "willDisconnect clean", "didDisconnect"}));
        EXPECT_TRUE(p.c->isDisconnected());
    }
    {
        Pair p;
        ASSERT_TRUE(p.connect());
        // Three bytes with a 5-second timeout, tag 1, followed by a close once they are written.
        p.s->writeData("bye", 5, 1);
        p.s->disconnectAfterWriting();
        ASSERT_TRUE(waitFor([&] { return p.s->isDisconnected(); }));
        RunLoop::main().runFor(std::chrono::milliseconds(100));
        // The peer's close is not reported while its bytes are still unread.
        EXPECT_TRUE(p.c->isConnected());  // "bye" is still to be read
        // Draining "bye" with tag 7 is what lets the pending close be reported afterwards.
        p.c->readDataWithTimeout(5, 7);
        ASSERT_TRUE(waitFor([&] { return p.client.saw("didDisconnect"); }));
        EXPECT_EQ(p.client.snapshot(),
                  (std::vector<std::string>{"connected 127.0.0.1", "read bye#7", "willDisconnect clean", "didDisconnect"}));
    }
}

TEST(PVSocketListen, InterfacesAndAddressFamilies) {
    struct Case {
        const char* interface;
        bool v4, v6;
        const char *host4, *host6;
    };
    // An empty interface binds both families on the wildcard address, and localhost binds both
    // loopbacks. A literal address binds its own family only.
    const std::vector<Case> cases = {
        {"", true, true, "0.0.0.0", "::"},
        {"localhost", true, true, "127.0.0.1", "::1"},
        {"127.0.0.1", true, false, "127.0.0.1", nullptr},
        {"::1", false, true, nullptr, "::1"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.interface);
        Recorder server;
        auto listener = PVSocket::create(&server);
        ASSERT_TRUE(listener->acceptOnInterface(k.interface, 0));
        EXPECT_EQ(listener->isIPv4(), k.v4);
        EXPECT_EQ(listener->isIPv6(), k.v6);
        EXPECT_EQ(listener->localHost4(), k.host4 ? std::optional<std::string>(k.host4) : std::nullopt);
        EXPECT_EQ(listener->localHost6(), k.host6 ? std::optional<std::string>(k.host6) : std::nullopt);
        const std::uint16_t port = listener->localPort();
        ASSERT_NE(port, 0);
        // When both families listen, they share one port.
        if (k.v4 && k.v6) EXPECT_EQ(listener->localPort4(), listener->localPort6());  // one port for both
        EXPECT_FALSE(listener->connectedHost());

        for (const char* target : {"127.0.0.1", "::1"}) {
            const bool v4 = std::string(target) == "127.0.0.1";
            Recorder client;
            auto c = PVSocket::create(&client);
            ASSERT_TRUE(c->connectToHost(target, port));
            ASSERT_TRUE(waitFor([&] { return c->isConnected() || c->isDisconnected(); }));
            // The target's family is not listened on, so the connect fails with a POSIX error.
            if (!(v4 ? k.v4 : k.v6)) {
                EXPECT_TRUE(c->isDisconnected()) << target;
                ASSERT_TRUE(client.lastError);
                EXPECT_EQ(client.lastError->domain, kPOSIXErrorDomain);
                continue;
            }
            ASSERT_TRUE(c->isConnected()) << target;
            EXPECT_EQ(c->isIPv4(), v4);
            EXPECT_EQ(c->isIPv6(), !v4);
            EXPECT_EQ(c->connectedHost(), target);
            EXPECT_EQ(v4 ? c->connectedHost4() : c->connectedHost6(), target);
            EXPECT_EQ(v4 ? c->connectedHost6() : c->connectedHost4(), std::nullopt);
            EXPECT_EQ(v4 ? c->connectedPort4() : c->connectedPort6(), port);
            EXPECT_EQ(v4 ? c->connectedPort6() : c->connectedPort4(), 0);
            // The address size tells the family apart: sockaddr_in for IPv4, sockaddr_in6 for
            // IPv6.
            EXPECT_EQ(c->connectedAddress()->size(), v4 ? sizeof(sockaddr_in) : sizeof(sockaddr_in6));
            ASSERT_TRUE(waitFor([&] { return !server.accepted.empty() && server.accepted.back()->isConnected(); }));
            auto s = server.accepted.back();
            // The accepted end's peer port is the client's local port, and its local port is the
            // listener's.
            EXPECT_EQ(s->connectedPort(), c->localPort());
            EXPECT_EQ(s->localPort(), port);
            EXPECT_EQ(s->localAddress()->size(), v4 ? sizeof(sockaddr_in) : sizeof(sockaddr_in6));
            c->disconnect();
            ASSERT_TRUE(waitFor([&] { return s->isDisconnected(); }));
        }
        listener->disconnect();
        // Closing a listener is reported like any other socket's close.
        EXPECT_TRUE(server.saw("didDisconnect"));  // a listener's close is told like any other
    }
}

TEST(PVSocketListen, FailuresLeaveNothingListening) {
    Recorder server;
    auto first = PVSocket::create(&server);
    ASSERT_TRUE(first->acceptOnInterface("127.0.0.1", 0));
    // A second accept on a socket that already listens throws rather than returning false.
    EXPECT_THROW(first->acceptOnInterface("127.0.0.1", 0), PVSocketException);

    auto second = PVSocket::create(&server);
    Error error;
    // The port is taken by first, so this fails with a socket error and leaves second
    // disconnected.
    EXPECT_FALSE(second->acceptOnInterface("127.0.0.1", first->localPort(), &error));  // the port is taken
    EXPECT_EQ(error.domain, kPVSocketErrorDomain);
    EXPECT_EQ(error.code, PVSocketCFSocketError);
    EXPECT_TRUE(second->isDisconnected());

    Error netdb;
    // Names under .invalid never resolve, so this fails with a resolver error that has a text.
    EXPECT_FALSE(second->acceptOnInterface("no-such-host.invalid", 0, &netdb));
    EXPECT_EQ(netdb.domain, kCFStreamErrorDomainNetDB);
    EXPECT_NE(netdb.code, 0);
    EXPECT_FALSE(netdb.localizedDescription().empty());
    EXPECT_TRUE(second->isDisconnected());
    // These accepts failed before anything began, so no disconnect is reported.
    EXPECT_FALSE(server.saw("didDisconnect"));  // nothing had begun

    // Listening without a delegate throws.
    auto noDelegate = PVSocket::create();
    EXPECT_THROW(noDelegate->acceptOnPort(0), PVSocketException);
}

TEST(PVSocketListen, ARefusedConnectionLeavesTheListenerListening) {
    Recorder server;
    // The first connection that comes in will be refused.
    server.refuseNextAccepted = true;
    auto listener = PVSocket::create(&server);
    ASSERT_TRUE(listener->acceptOnInterface("localhost", 0));
    Recorder first, second;
    auto a = PVSocket::create(&first);
    ASSERT_TRUE(a->connectToHost("127.0.0.1", listener->localPort()));
    // After the refusal the client sees a close and the accepted socket is disconnected, while the
    // listener keeps going.
    ASSERT_TRUE(waitFor([&] { return first.saw("didDisconnect"); }));
    EXPECT_TRUE(server.accepted[0]->isDisconnected());
    auto b = PVSocket::create(&second);
    // The flag was cleared by the first refusal, so this IPv6 connection is kept.
    ASSERT_TRUE(b->connectToHost("::1", listener->localPort()));
    ASSERT_TRUE(waitFor([&] { return server.accepted.size() == 2 && server.accepted[1]->isConnected(); }));
    EXPECT_TRUE(b->isConnected());
    // The description lists both local hosts and the one shared port.
    EXPECT_NE(listener->description().find("local 127.0.0.1/::1 " + std::to_string(listener->localPort())),
              std::string::npos)
        << listener->description();
}

TEST(PVSocketLoops, ModesAndMovingToALoopOnAnotherThread) {
    Pair p;
    ASSERT_TRUE(p.connect());
    EXPECT_EQ(p.c->runLoopModes(), (std::vector<std::string>{kPVSocketDefaultRunLoopMode}));
    // An empty mode list is refused, and the modes stay as they were.
    EXPECT_FALSE(p.c->setRunLoopModes({}));
    EXPECT_TRUE(p.c->setRunLoopModes({kPVSocketDefaultRunLoopMode}));
    EXPECT_TRUE(p.c->setRunLoopModes({"a", "b"}));
    EXPECT_EQ(p.c->runLoopModes(), (std::vector<std::string>{"a", "b"}));
    // A null loop is refused; moving to the socket's own loop succeeds.
    EXPECT_FALSE(p.c->moveToRunLoop(nullptr));
    EXPECT_TRUE(p.c->moveToRunLoop(&RunLoop::main()));

    RunLoop other;
    // A second loop runs on a worker thread; otherId is used below to check which thread each
    // callback came on.
    std::thread worker([&] { other.run(); });
    std::thread::id otherId = worker.get_id();
    // Only the socket's own loop may move it.
    std::thread([&] { EXPECT_THROW(p.c->moveToRunLoop(&other), std::logic_error); }).join();

    // When the server end reads "ping", it answers "pong\n" with a 5-second timeout, tag 10.
    p.server.onRead = [](PVSocket& s, std::string_view data, long) {
        if (data == "ping") s.writeData("pong\n", 5, 10);
    };
    ASSERT_TRUE(p.c->moveToRunLoop(&other));
    EXPECT_EQ(&p.c->runLoop(), &other);
    // The server end waits for exactly 4 bytes, tag 1.
    p.s->readDataToLength(4, 5, 1);
    // After the move the client is driven only from its new loop, so its calls are posted to
    // other.
    other.post([&] {
        p.c->writeData("ping", 5, 2);
        p.c->readDataToData("\n", 5, 3);
    });
    ASSERT_TRUE(waitFor([&] { return p.client.saw("read pong\n#3"); }));
    // A 0.1-second read with nothing to come times out. The hook returns 0, so the socket
    // disconnects with PVSocketErrorDomain code 4.
    other.post([&] { p.c->readDataWithTimeout(0.1, 4); });
    ASSERT_TRUE(waitFor([&] { return p.client.saw("didDisconnect"); }));
    // The worker is stopped and joined before the events are read, so no callback can still
    // arrive.
    other.stop();
    worker.join();

    // After a move the network waits stay on the first loop, so the write's
    // completion and the reply's read reach the new loop in either order.
    auto events = p.client.snapshot();
    ASSERT_EQ(events.size(), 6u);
    // Puts the two events that may come in either order into one fixed order before comparing.
    if (events[1] == "read pong\n#3") std::swap(events[1], events[2]);
    EXPECT_EQ(events, (std::vector<std::string>{"connected 127.0.0.1", "wrote #2", "read pong\n#3", "timeout? #4",
                                                "willDisconnect PVSocketErrorDomain 4", "didDisconnect"}));
    std::lock_guard lock(p.client.mutex);
    // Index 0, "connected", came before the move; every later call must have come on the worker's
    // thread.
    for (std::size_t i = 1; i < p.client.threads.size(); ++i) EXPECT_EQ(p.client.threads[i], otherId) << i;
}

// ---- TLS ----

namespace asio = boost::asio;
using asio::ip::tcp;

struct SelfSigned {
    std::string cert, key;
};

SelfSigned makeCertificate(const std::string& host) {
    // A P-256 elliptic-curve key, used to sign the certificate itself.
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* x = X509_new();
    // Version value 2 means X.509 v3, which is needed for the extensions added below.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    // Valid from one minute ago for one hour, so a small clock difference does not reject it.
    X509_gmtime_adj(X509_getm_notBefore(x), -60);
    X509_gmtime_adj(X509_getm_notAfter(x), 3600);
    X509_set_pubkey(x, key);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(host.c_str()), -1, -1, 0);
    // The issuer is the subject, so the certificate is self-signed.
    X509_set_issuer_name(x, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The certificate is both issuer and subject of the extension context.
    X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
    // The subject alternative name carries the host to match. CA:TRUE lets the certificate serve
    // as its own trust anchor in the trusted file.
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, "DNS:" + host}, std::pair{NID_basic_constraints, std::string("critical,CA:TRUE")}}) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
        X509_add_ext(x, ext, -1);
        X509_EXTENSION_free(ext);
    }
    X509_sign(x, key, EVP_sha256());
    // Writes to a memory BIO, then copies the bytes out before the BIO is freed.
    auto pem = [](auto write) {
        BIO* bio = BIO_new(BIO_s_mem());
        write(bio);
        char* data = nullptr;
        const long n = BIO_get_mem_data(bio, &data);
        std::string out(data, static_cast<std::size_t>(n));
        BIO_free(bio);
        return out;
    };
    SelfSigned s{pem([&](BIO* b) { PEM_write_bio_X509(b, x); }),
                 pem([&](BIO* b) { PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr); })};
    X509_free(x);
    EVP_PKEY_free(key);
    return s;
}

// A peer on a thread of its own: plain text until "STARTTLS\n", answered
// with "GO\n" (and whatever is to be slipped in after it), then TLS as the
// server, one message, and a close without TLS goodbye.
class TlsPeer {
public:
    TlsPeer(const SelfSigned& identity, std::string slipIn, std::string message)
        : context_(asio::ssl::context::tls_server) {
        context_.use_certificate_chain(asio::buffer(identity.cert));
        context_.use_private_key(asio::buffer(identity.key), asio::ssl::context::pem);
        // slipIn and message are captured by value, so the thread does not depend on the caller's
        // strings.
        thread_ = std::thread([this, slipIn, message] {
            boost::system::error_code ec;
            tcp::socket socket(io_);
            acceptor_.accept(socket, ec);
            if (ec) return;
            asio::streambuf in;
            asio::read_until(socket, in, "STARTTLS\n", ec);
            if (ec) return;
            // slipIn goes out in the clear right after "GO\n", before the handshake; the client
            // must not take these bytes as secured data.
            asio::write(socket, asio::buffer("GO\n" + slipIn), ec);
            asio::ssl::stream<tcp::socket&> tls(socket, context_);
            tls.handshake(asio::ssl::stream_base::server, ec);
            // Atomic, because the test thread reads it through handshook().
            handshook_ = !ec;
            if (ec) return;
            asio::write(tls, asio::buffer(message), ec);
            // Closes the TCP connection with no TLS close_notify, so the client sees a bare close.
            socket.shutdown(tcp::socket::shutdown_both, ec);
            socket.close(ec);
        });
    }
    ~TlsPeer() {
        boost::system::error_code ec;
        acceptor_.close(ec);
        // The thread is joined here, so it ends before the context and socket objects it uses are
        // destroyed.
        thread_.join();
    }
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
    bool handshook() const { return handshook_; }

private:
    asio::io_context io_;
    asio::ssl::context context_;
    // Bound to loopback on a free port at construction, so port() is valid before the thread
    // accepts.
    tcp::acceptor acceptor_{io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
    std::atomic<bool> handshook_{false};
    std::thread thread_;
};

class PVSocketTLS : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets a localhost certificate, written as the only trusted certificate in its
        // temporary home.
        identity = makeCertificate("localhost");
        trusted = home.path() / "trusted.pem";
        std::ofstream(trusted) << identity.cert;
    }

    // Connects, asks for TLS in the clear, starts it on "GO", then reads
    // into a 512-byte buffer as the chat client does.
    std::vector<std::string> run(TlsPeer& peer, Recorder& client, std::shared_ptr<PVSocket>& c,
                                 const std::string& peerName = "localhost") {
        // Shared, so the 512-byte buffer outlives every read that still refers to it.
        auto buffer = std::make_shared<std::string>(512, '\0');
        client.onRead = [&, buffer, peerName](PVSocket& s, std::string_view, long tag) {
            // Tag 1 is the read of "GO\n", where TLS starts. Each read then issues the next with
            // tag + 1, so secured reads are numbered 2, 3 and so on.
            if (tag == 1) {
                Dictionary settings;
                settings.set(kCFStreamSSLPeerName, peerName);
                settings.set(kPVSocketSSLTrustedCertificatesFile, trusted.string());
                s.startTLS(settings);
            }
            s.readDataWithTimeout(5, buffer, 0, 512, tag + 1);
        };
        c = PVSocket::create(&client);
        EXPECT_TRUE(c->connectToHost("127.0.0.1", peer.port()));
        c->writeData("STARTTLS\n", 5, 0);
        c->readDataToData("\n", 5, 1);
        // The hook is cleared after the close because it captures references to this call's
        // locals.
        EXPECT_TRUE(waitFor([&] { return client.saw("didDisconnect"); }));
        client.onRead = nullptr;
        return client.snapshot();
    }

    test::TempHome home;
    SelfSigned identity;
    std::filesystem::path trusted;
};

TEST_F(PVSocketTLS, AReadTakesWhatTheSecuredStreamHoldsAndThePeersCloseIsSeen) {
    // 600 bytes are sent in one write, so the first 512-byte read can take 512 and the second the
    // remaining 88.
    const std::string message = std::string(300, 'a') + std::string(300, 'b');
    TlsPeer peer(identity, "", message);
    Recorder client;
    std::shared_ptr<PVSocket> c;
    const auto calls = run(peer, client, c);
    EXPECT_TRUE(peer.handshook());
    // 600 bytes in one record: the 512-byte read takes 512 at once.
    const std::vector<std::string> expected = {"wrote #0",
                                               "read GO\n#1",
                                               "secure",
                                               "read " + message.substr(0, 512) + "#2",
                                               "read " + message.substr(512) + "#3",
                                               "willDisconnect clean",
                                               "didDisconnect"};
    // The first call, "connected", is skipped.
    std::vector<std::string> seen(calls.begin() + 1, calls.end());  // after "connected"
    EXPECT_EQ(seen, expected);
}

TEST_F(PVSocketTLS, BytesSentInTheClearAfterTheGoAheadAreNotTakenAsSecured) {
    // "INJECTED" is sent in the clear after the go-ahead; only "secret" comes over TLS.
    TlsPeer peer(identity, "INJECTED", "secret");
    Recorder client;
    std::shared_ptr<PVSocket> c;
    const auto calls = run(peer, client, c);
    EXPECT_TRUE(peer.handshook());
    // The first secured read, tag 2, must hold exactly the TLS payload.
    EXPECT_TRUE(client.saw("read secret#2")) << ::testing::PrintToString(calls);
    for (const auto& call : calls) EXPECT_EQ(call.find("INJECTED"), std::string::npos) << call;
}

// The certificate must name the host asked for; a name that cannot be
// checked (none at all) fails rather than turning the check off.
TEST_F(PVSocketTLS, ACertificateForAnotherHostEndsTheConnection) {
    struct Case {
        const char* certificateFor;
        const char* peerName;
    };
    // The cases are: a certificate for another host; an empty peer name; an IP address against a
    // DNS name; and the right name with a suffix added.
    const Case cases[] = {
        {"elsewhere.test", "localhost"},
        {"localhost", ""},
        {"localhost", "127.0.0.1"},
        {"localhost", "localhost.evil.test"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.certificateFor) + " asked as '" + c.peerName + "'");
        // Each case makes a new certificate and overwrites the trusted file, so only the name
        // check can fail.
        identity = makeCertificate(c.certificateFor);
        std::ofstream(trusted) << identity.cert;
        TlsPeer peer(identity, "", "never");
        Recorder client;
        std::shared_ptr<PVSocket> socket;
        const auto calls = run(peer, client, socket, c.peerName);
        // The client rejects the certificate, so the peer's handshake never completes.
        EXPECT_FALSE(peer.handshook());
        EXPECT_FALSE(client.saw("secure"));
        ASSERT_TRUE(client.lastError);
        // The failure is reported in the SSL error domain, and the last call is the close.
        EXPECT_EQ(client.lastError->domain, kCFStreamErrorDomainSSL);
        EXPECT_EQ(calls.back(), "didDisconnect");
    }
}

}  // namespace
}  // namespace pv
