// Reconnecting after the server goes away or the network changes, but not
// after a deliberate disconnect; and a file carried between two clients
// through Prosody's SOCKS5 bytestream proxy.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "chat/extensions/prosody_fixture.h"
#include "chat/extensions/turn_socket.h"
#include "support/virtual_clock.h"
#include "chat/extensions/xmpp_reconnect.h"
#include "core/log.h"
#include "platform/network/network_reachability.h"

namespace pv {
namespace {

using test::waitFor;

// A stream that logs in whenever it connects, and counts what happens.
struct Client : XMPPStreamDelegate, XMPPReconnectDelegate {
    explicit Client(std::uint16_t port) {
        stream.addDelegate(this);
        stream.setHostName("127.0.0.1");
        stream.setHostPort(port);
        stream.setMyJID(XMPPJID::jidWithString(std::string("carol@localhost/phone")));
    }
    ~Client() override { stream.removeDelegate(this); }
    void xmppStreamWillConnect(XMPPStream&) override { ++attempts; }
    // The server offers TLS, which the stream takes; its certificate is not what this test checks.
    void xmppStreamWillSecureWithSettings(XMPPStream&, Dictionary& settings) override {
        settings.set(kCFStreamSSLValidatesCertificateChain, false);
    }
    void xmppStreamDidConnect(XMPPStream& s) override { s.authenticateWithPassword("secret"); }
    void xmppStreamDidAuthenticate(XMPPStream&) override { ++logins; }
    void xmppStreamDidDisconnect(XMPPStream&) override { ++disconnects; }
    void xmppReconnectDidDetectAccidentalDisconnect(XMPPReconnect&, std::uint32_t) override { ++accidents; }

    XMPPStream stream;
    int attempts = 0, logins = 0, disconnects = 0, accidents = 0;
};

class ReconnectOnProsody : public test::ExtensionsOnProsody {
protected:
    // Each test stops the server; it gets one of its own.
    static void SetUpTestSuite() {}
    static void TearDownTestSuite() {}
    void SetUp() override {
        if (!test::ProsodyServer::available()) GTEST_SKIP() << "Prosody is not installed";
        own_ = std::make_unique<test::ProsodyServer>(test::ProsodyOptions{.users = {{"carol", "secret"}}});
        ASSERT_TRUE(own_->start()) << own_->log();
        client_ = std::make_unique<Client>(own_->port());
        reconnect_ = std::make_unique<XMPPReconnect>(client_->stream);
        reconnect_->addDelegate(client_.get());
        ASSERT_TRUE(client_->stream.connect());
        ASSERT_TRUE(waitFor([&] { return client_->logins == 1; })) << own_->log();
    }
    void TearDown() override {
        NetworkReachabilityTarget::setFlagsOverride(nullptr);
        reconnect_.reset();
        client_.reset();
        own_.reset();
    }

    std::unique_ptr<test::ProsodyServer> own_;
    std::unique_ptr<Client> client_;
    std::unique_ptr<XMPPReconnect> reconnect_;
};

TEST_F(ReconnectOnProsody, TheTimerBringsTheStreamBackAfterTheServerReturns) {
    test::VirtualClock clock;
    own_->stop();
    ASSERT_TRUE(waitFor([&] { return client_->accidents == 1; }));
    EXPECT_TRUE(reconnect_->isWatching());
    // First attempt after 2 s, while the server is still away: it fails.
    const int before = client_->attempts;
    clock.advance(1.9);
    EXPECT_EQ(client_->attempts, before);
    clock.advance(0.1);
    EXPECT_EQ(client_->attempts, before + 1);
    ASSERT_TRUE(waitFor([&] { return client_->accidents == 2; }));
    EXPECT_EQ(client_->logins, 1);

    ASSERT_TRUE(own_->restart()) << own_->log();
    clock.advance(19.9);
    EXPECT_EQ(client_->attempts, before + 1);
    clock.advance(0.1);
    ASSERT_TRUE(waitFor([&] { return client_->logins == 2; })) << own_->log();
    EXPECT_FALSE(reconnect_->isWatching());
}

TEST_F(ReconnectOnProsody, AReachabilityChangeBringsItBackAtOnce) {
    test::VirtualClock clock;  // the timer never fires here
    own_->stop();
    ASSERT_TRUE(waitFor([&] { return client_->accidents == 1; }));
    ASSERT_TRUE(own_->restart()) << own_->log();
    NetworkReachabilityTarget::setFlagsOverride(
        [](const std::string&) -> std::optional<std::uint32_t> { return kReachabilityFlagsReachable | kReachabilityFlagsIsWWAN; });
    ASSERT_TRUE(waitFor([&] { return client_->logins == 2; })) << own_->log();
}

struct Veto : XMPPReconnectDelegate {
    int asked = 0;
    bool xmppReconnectShouldAttemptAutoReconnect(XMPPReconnect&, std::uint32_t) override {
        ++asked;
        return false;
    }
};

TEST_F(ReconnectOnProsody, NothingAfterADeliberateDisconnectOrAVeto) {
    test::VirtualClock clock;
    client_->stream.disconnect();
    ASSERT_TRUE(waitFor([&] { return client_->disconnects == 1; }));
    EXPECT_EQ(client_->accidents, 0);
    EXPECT_FALSE(reconnect_->isWatching());
    const int attempts = client_->attempts;
    NetworkReachabilityTarget::setFlagsOverride([](const std::string&) -> std::optional<std::uint32_t> { return 0; });
    clock.advance(60.0);
    RunLoop::main().runFor(std::chrono::milliseconds(50));
    EXPECT_EQ(client_->attempts, attempts);

    // Logged in again, then the server goes: a vetoing delegate stops every attempt.
    ASSERT_TRUE(client_->stream.connect());
    ASSERT_TRUE(waitFor([&] { return client_->logins == 2; }));
    Veto veto;
    reconnect_->addDelegate(&veto);
    own_->stop();
    ASSERT_TRUE(waitFor([&] { return client_->accidents == 1; }));
    const int before = client_->attempts;
    clock.advance(2.0);
    EXPECT_EQ(veto.asked, 1);
    EXPECT_EQ(client_->attempts, before);
    EXPECT_EQ(reconnect_->previousReachabilityFlags(), kXMPPReconnectNoFlags);
    reconnect_->removeDelegate(&veto);
}

// ---- bytestreams ----

struct Outcome : TURNSocketDelegate, PVSocketDelegate {
    std::shared_ptr<PVSocket> socket;
    bool failed = false;
    std::string received;
    void turnSocketDidSucceed(TURNSocket&, const std::shared_ptr<PVSocket>& s) override {
        socket = s;
        socket->setDelegate(this);
    }
    void turnSocketDidFail(TURNSocket&) override { failed = true; }
    bool ended = false;
    void onSocketDidReadData(PVSocket& s, std::string_view data, long) override {
        received += data;
        s.readDataWithTimeout(-1, 0);
    }
    void onSocketDidDisconnect(PVSocket&) override { ended = true; }
};

// Takes the first bytestream offer on the stream as its target.
struct Target : XMPPStreamDelegate {
    XMPPStream* stream = nullptr;
    Outcome outcome;
    std::shared_ptr<TURNSocket> turn;
    bool xmppStreamDidReceiveIQ(XMPPStream& s, const XMPPIQ& iq) override {
        if (turn || !TURNSocket::isNewStartTURNRequest(s, iq)) return false;
        turn = TURNSocket::createTarget(s, iq);
        turn->start(&outcome);
        return true;
    }
};

class BytestreamOnProsody : public test::ExtensionsOnProsody {};

TEST_F(BytestreamOnProsody, AFileCrossesTheProxyByteIdentical) {
    Target target;
    Outcome initiator;
    auto alice = login("alice");
    auto bob = login("bob");
    bob->stream().addDelegate(&target);
    auto turn = TURNSocket::createInitiator(alice->stream(), jid(full("bob")), {"localhost"});
    // Whatever happens, nothing is left on the streams when they go.
    struct Cleanup {
        std::function<void()> fn;
        ~Cleanup() { fn(); }
    } cleanup{[&] {
        turn->abort();
        if (target.turn) target.turn->abort();
        bob->stream().removeDelegate(&target);
    }};
    turn->start(&initiator);
    ASSERT_TRUE(waitFor([&] { return (initiator.socket && target.outcome.socket) || initiator.failed || target.outcome.failed; }))
        << server_->log();
    ASSERT_TRUE(initiator.socket) << server_->log();
    ASSERT_TRUE(target.outcome.socket);
    EXPECT_EQ(turn->state(), STATE_DONE);
    EXPECT_EQ(turn->proxyJID()->full(), "proxy.localhost");
    EXPECT_EQ(turn->proxyPort(), server_->proxyPort());
    // Both sides named the same stream: the offer's id.
    EXPECT_EQ(target.turn->uuid(), turn->uuid());

    std::string file(3 * 1024 * 1024 + 17, '\0');
    std::mt19937 random(7);
    for (auto& c : file) c = static_cast<char>(random());
    target.outcome.socket->readDataWithTimeout(-1, 0);
    // A sender ends the file by closing the stream. The proxy may hold the
    // last bytes it read until more come or the stream ends (Prosody's
    // relay does), so the close is what brings the tail across.
    initiator.socket->writeData(file, -1, 0);
    initiator.socket->disconnectAfterWriting();
    ASSERT_TRUE(test::waitWhileProgressing([&] { return target.outcome.ended; },
                                           [&] { return target.outcome.received.size(); }))
        << target.outcome.received.size() << " of " << file.size() << " bytes arrived";
    EXPECT_EQ(target.outcome.received.size(), file.size());
    EXPECT_TRUE(target.outcome.received == file);
}

TEST_F(BytestreamOnProsody, WithoutProxiesTheInitiatorFails) {
    test::VirtualClock clock;
    auto alice = login("alice");
    Outcome initiator;
    // A candidate that is no address, and one that never answers discovery.
    auto turn = TURNSocket::createInitiator(alice->stream(), jid(full("bob")), {"not an address@@", "nowhere.invalid"});
    struct Cleanup {
        std::shared_ptr<TURNSocket> t;
        ~Cleanup() { t->abort(); }
    } cleanup{turn};
    turn->start(&initiator);
    EXPECT_EQ(turn->state(), STATE_PROXY_DISCO_ITEMS);
    turn->start(&initiator);  // a second start does nothing
    ASSERT_TRUE(waitFor([&] { return initiator.failed; }) || (clock.advance(8.0), waitFor([&] { return initiator.failed; })));
    EXPECT_EQ(turn->state(), STATE_FAILURE);
}

}  // namespace
}  // namespace pv
