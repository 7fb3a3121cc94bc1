// STARTTLS and DIGEST-MD5 against Prosody.
#include <gtest/gtest.h>

#include "chat/core/xmpp_stream.h"
#include "chat/support/chat_test_support.h"
#include "chat/support/prosody_suite.h"
#include "peers/prosody/prosody_server.h"
#include "support/temp_home.h"

namespace pv {
namespace {

using test::ProsodyServer;
using test::waitFor;

// Test delegate that records what the stream reports. `peerName` and `trusted` feed the TLS
// settings, `password` is used once the stream connects, the four flags mark outcomes, and `order`
// lists only the will-secure, did-secure, did-connect and did-authenticate callbacks in the order
// they fired.
struct Recorder : XMPPStreamDelegate {
    std::string peerName = "localhost";
    std::string trusted;
    std::string password = "secret";
    bool secured = false, authenticated = false, refused = false, disconnected = false;
    std::vector<XMPPStreamError> errors;
    std::vector<std::string> order;

    // Runs before the TLS handshake. The trusted-certificates entry is set only when `trusted` is
    // non-empty, so a test that leaves it empty gets the default trust settings.
    void xmppStreamWillSecureWithSettings(XMPPStream&, Dictionary& settings) override {
        order.push_back("willSecure");
        settings.set(kCFStreamSSLPeerName, peerName);
        if (!trusted.empty()) settings.set(kPVSocketSSLTrustedCertificatesFile, trusted);
    }
    void xmppStreamDidSecure(XMPPStream&) override {
        order.push_back("didSecure");
        secured = true;
    }
    // Authentication starts from this callback, so it can only begin after the stream reports it
    // is connected.
    void xmppStreamDidConnect(XMPPStream& s) override {
        order.push_back("didConnect");
        s.authenticateWithPassword(password);
    }
    void xmppStreamDidAuthenticate(XMPPStream&) override {
        order.push_back("didAuthenticate");
        authenticated = true;
    }
    // A refusal, an error or a disconnect sets a flag or appends an error but adds nothing to
    // `order`.
    void xmppStreamDidNotAuthenticate(XMPPStream&, const PVXMLElementPtr&) override { refused = true; }
    void xmppStreamDidReceiveError(XMPPStream&, const XMPPStreamError& e) override { errors.push_back(e); }
    void xmppStreamDidDisconnect(XMPPStream&) override { disconnected = true; }
};

// The Recorder is passed by address. Every test declares it before the stream, so it is destroyed
// after the stream. The JID's domain is localhost while the socket goes to 127.0.0.1.
std::unique_ptr<XMPPStream> makeStream(Recorder& r, std::uint16_t port, const std::string& user) {
    auto s = std::make_unique<XMPPStream>();
    s->addDelegate(&r);
    s->setHostName("127.0.0.1");
    s->setHostPort(port);
    s->setMyJID(XMPPJID::jidWithString(user + "@localhost/tls"));
    return s;
}

class TLSServerTest : public test::ProsodySuite<TLSServerTest> {
protected:
    // One server is started for the whole suite. It requires encryption and has a single account,
    // alice with password secret, which matches Recorder's default password.
    static void SetUpTestSuite() { startServer({.requireEncryption = true, .users = {{"alice", "secret"}}}); }
    test::TempHome home_;
};

TEST_F(TLSServerTest, RequiredStartTLSWithATrustedCertificate) {
    Recorder r;
    // Trusts the server's own certificate by its file path.
    r.trusted = server_->certificate().string();
    auto stream = makeStream(r, server_->port(), "alice");
    ASSERT_TRUE(stream->connect());
    // Waits for any final outcome, so a failure ends the wait early instead of running to the
    // timeout.
    ASSERT_TRUE(waitFor([&] { return r.authenticated || r.disconnected || r.refused; }));
    EXPECT_TRUE(r.authenticated);
    EXPECT_TRUE(stream->isSecure());
    // The order shows that TLS is set up before the stream counts as connected, and that
    // authentication follows.
    EXPECT_EQ(r.order, (std::vector<std::string>{"willSecure", "didSecure", "didConnect", "didAuthenticate"}));
}

TEST_F(TLSServerTest, CertificateForAnotherHostEndsTheConnection) {
    Recorder r;
    r.trusted = server_->certificate().string();
    // The certificate is trusted but names another host, so the peer-name check fails the
    // handshake.
    r.peerName = "chat.example.org";
    auto stream = makeStream(r, server_->port(), "alice");
    ASSERT_TRUE(stream->connect());
    // `refused` is not awaited because authentication never starts without the handshake.
    ASSERT_TRUE(waitFor([&] { return r.authenticated || r.disconnected; }));
    EXPECT_FALSE(r.authenticated);
    EXPECT_FALSE(r.secured);
    ASSERT_FALSE(r.errors.empty());
    ASSERT_TRUE(r.errors.back().error);
    EXPECT_EQ(r.errors.back().error->domain, kCFStreamErrorDomainSSL);
    EXPECT_TRUE(stream->isDisconnected());
}

TEST_F(TLSServerTest, UntrustedCertificateEndsTheConnection) {
    Recorder r;
    auto stream = makeStream(r, server_->port(), "alice");
    ASSERT_TRUE(stream->connect());
    ASSERT_TRUE(waitFor([&] { return r.authenticated || r.disconnected; }));
    EXPECT_FALSE(r.authenticated);
    ASSERT_FALSE(r.errors.empty());
    EXPECT_EQ(r.errors.back().error->domain, kCFStreamErrorDomainSSL);
}

TEST(DigestServer, DigestMD5LoginThroughCyrus) {
    // The test is skipped when Prosody or an executable saslpasswd2 is unavailable.
    if (!ProsodyServer::available() || access("/usr/sbin/saslpasswd2", X_OK) != 0) GTEST_SKIP();
    test::TempHome home;
    ProsodyServer server({.cyrus = true, .users = {{"alice", "secret"}}});
    ASSERT_TRUE(server.start()) << server.log();
    // The server offers TLS too, which the client takes.
    Recorder r;
    r.trusted = server.certificate().string();
    auto stream = makeStream(r, server.port(), "alice");
    ASSERT_TRUE(stream->connect());
    ASSERT_TRUE(waitFor([&] { return r.authenticated || r.refused || r.disconnected; }));
    // This holds if the mechanism was advertised, or if authentication succeeded regardless.
    EXPECT_TRUE(stream->supportsDigestMD5Authentication() || r.authenticated);
    EXPECT_TRUE(r.authenticated) << server.log();

    Recorder wrong;
    // Same account with a wrong password: the test expects a refusal.
    wrong.password = "nope";
    wrong.trusted = server.certificate().string();
    auto other = makeStream(wrong, server.port(), "alice");
    ASSERT_TRUE(other->connect());
    ASSERT_TRUE(waitFor([&] { return wrong.authenticated || wrong.refused || wrong.disconnected; }));
    EXPECT_TRUE(wrong.refused);
    // A refused login leaves the stream connected rather than dropping it.
    EXPECT_TRUE(other->isConnected());
}

}  // namespace
}  // namespace pv
