// Paths of the stream that a real server seldom takes, against a scripted
// server on loopback: the legacy jabber:iq:auth login, TLS offered without
// being required, passwords that would go in plain text, the tag callbacks
// of sendElementAndNotifyMe, and what the log shows of authentication.
#include <gtest/gtest.h>

#include <tuple>

#include "chat/core/data_xmpp_stream_additions.h"
#include "chat/core/element_xmpp_additions.h"
#include "chat/core/xmpp_stream.h"
#include "chat/support/chat_test_support.h"
#include "chat/support/scripted_peer.h"
#include "core/crypto.h"
#include "support/log_capture.h"

namespace pv {
namespace {

using test::LogCapture;
using test::ScriptedPeer;
using test::waitFor;

// A root with version 1.0, after which the server is expected to send stream features.
constexpr const char* kRootV1 =
    "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' from='example.test' "
    "id='s1' version='1.0'>";
// A server from before the standard: no version, the legacy login.
constexpr const char* kRootLegacy =
    "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' from='example.test' "
    "id='legacy-id-7'>";

// Records which delegate callbacks fired, and in what order tags were reported, for the test to
// poll.
struct Outcome : XMPPStreamDelegate {
    bool connected = false, authenticated = false, refused = false;
    std::vector<std::uint16_t> tags;
    void xmppStreamDidConnect(XMPPStream&) override { connected = true; }
    void xmppStreamDidAuthenticate(XMPPStream&) override { authenticated = true; }
    void xmppStreamDidNotAuthenticate(XMPPStream&, const PVXMLElementPtr&) override { refused = true; }
    void xmppStreamDidSendElementWithTag(XMPPStream&, std::uint16_t tag) override { tags.push_back(tag); }
};

// A stream and the scripted server it talks to, for one case.
struct Session {
    // The listener binds port 0 so the system picks a free port, and the stream is pointed at that
    // port on loopback.
    explicit Session(bool allowPlain = false) {
        EXPECT_TRUE(peer.listener->acceptOnInterface("localhost", 0));
        stream.setHostName("127.0.0.1");
        stream.setHostPort(peer.listener->localPort());
        stream.setMyJID(XMPPJID::jidWithString(std::string("me@example.test/r")));
        stream.setAllowsPlainTextPasswordWithoutTLS(allowPlain);
        stream.addDelegate(&outcome);
    }
    // The delegate is removed before disconnecting. outcome is destroyed before stream, so the
    // stream must not keep a pointer to it or report into it during teardown.
    ~Session() {
        stream.removeDelegate(&outcome);
        stream.disconnect();
    }

    // Connects and sends the root and the first element the server offers.
    void open(const char* root, const std::string& offer) {
        ASSERT_TRUE(stream.connect());
        // The server only answers once the client's own stream header has arrived.
        ASSERT_TRUE(waitFor([&] { return peer.received.find("<stream:stream") != std::string::npos; }));
        peer.send(root);
        // A root without a version makes the client ask for the legacy jabber:iq:auth fields
        // first, so the test waits for that query before sending the offer.
        if (std::string(root).find("version") == std::string::npos) {
            ASSERT_TRUE(waitFor([&] { return peer.received.find("jabber:iq:auth") != std::string::npos; }));
        }
        // Clearing what was received means later searches see only what the client sends after the
        // offer.
        peer.received.clear();
        peer.send(offer);
    }

    ScriptedPeer peer;
    XMPPStream stream;
    Outcome outcome;
};

// Fails the test on the first secret found in any captured log line, naming both the secret and
// the line.
bool allLinesFreeOf(const LogCapture& log, const std::vector<std::string>& secrets) {
    for (const auto& line : log.lines())
        for (const auto& secret : secrets)
            if (line.find(secret) != std::string::npos) {
                ADD_FAILURE() << "\"" << secret << "\" in the log: " << line;
                return false;
            }
    return true;
}

// The legacy login: the digest when the server takes one, the password in
// plain text only when allowed; the server's answer decides.
TEST(ScriptedStream, LegacyLoginWithDigestOrPlainPassword) {
    // The legacy digest is the hex SHA-1 of the stream id from kRootLegacy followed by the
    // password.
    const std::string digest = hexStringValue(sha1Digest(std::string("legacy-id-7") + "secret"));
    struct Case {
        const char* fields;
        bool allowPlain;
        const char* sent;  // the credential element sent, or nullptr for none
        const char* answer;
        bool authenticated;
    };
    const std::string digestElement = "<digest>" + digest + "</digest>";
    // In the first case the server offers a digest and a password, and the digest is sent. In the
    // second, a 401 error refuses the login. In the third, only a password is offered and plain
    // text is not allowed, so nothing is sent. In the fourth, plain text is allowed and the
    // password is sent.
    const Case cases[] = {
        {"<username/><password/><digest/><resource/>", false, digestElement.c_str(), "<iq type='result' id='a1'/>", true},
        {"<username/><digest/><resource/>", false, digestElement.c_str(),
         "<iq type='error' id='a1'><error code='401'/></iq>", false},
        {"<username/><password/><resource/>", false, nullptr, nullptr, false},
        {"<username/><password/><resource/>", true, "<password>secret</password>", "<iq type='result' id='a1'/>", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fields) + (c.allowPlain ? " (plain allowed)" : ""));
        Session session(c.allowPlain);
        auto& peer = session.peer;
        auto& stream = session.stream;
        auto& outcome = session.outcome;
        LogCapture log;
        session.open(kRootLegacy, std::string("<iq type='result' id='q'><query xmlns='jabber:iq:auth'>") + c.fields + "</query></iq>");
        ASSERT_TRUE(waitFor([&] { return outcome.connected; }));
        Error error;
        const bool asked = stream.authenticateWithPassword("secret", &error);
        // When no credential may be sent, the call fails with XMPPStreamUnsupportedAction. The
        // loop then runs briefly so that a stray auth element would have time to arrive before
        // checking that none did.
        if (!c.sent) {
            EXPECT_FALSE(asked);
            EXPECT_EQ(error.code, XMPPStreamUnsupportedAction);
            RunLoop::main().runFor(std::chrono::milliseconds(50));
            EXPECT_EQ(peer.received.find("jabber:iq:auth"), std::string::npos) << peer.received;
            continue;
        }
        ASSERT_TRUE(asked);
        ASSERT_TRUE(waitFor([&] { return peer.received.find(c.sent) != std::string::npos; })) << peer.received;
        EXPECT_NE(peer.received.find("<username>me</username>"), std::string::npos);
        peer.send(c.answer);
        ASSERT_TRUE(waitFor([&] { return outcome.authenticated || outcome.refused; }));
        EXPECT_EQ(outcome.authenticated, c.authenticated);
        EXPECT_TRUE(allLinesFreeOf(log, {digest, "secret"}));
    }
}

// TLS offered without being required is taken all the same; without TLS the
// PLAIN password stays home unless allowed, and never reaches the log.
TEST(ScriptedStream, TlsWheneverOfferedAndNoPlainPasswordInTheClear) {
    struct Case {
        const char* features;
        bool allowPlain;
        const char* sent;  // what the client sends next, or nullptr
    };
    const Case cases[] = {
        {"<stream:features><starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/><mechanisms "
         "xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><mechanism>PLAIN</mechanism></mechanisms></stream:features>",
         false, "<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>"},
        {"<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><mechanism>PLAIN</mechanism>"
         "</mechanisms></stream:features>",
         false, nullptr},
        {"<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><mechanism>PLAIN</mechanism>"
         "</mechanisms></stream:features>",
         true, "mechanism=\"PLAIN\">"},
    };
    // The SASL PLAIN payload is base64 of a NUL byte, the user, another NUL byte and the password,
    // 10 bytes in all. The length is given explicitly so the embedded NULs are kept.
    const std::string payload = crypto::base64Encode(std::string("\0me\0secret", 10));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.features) + (c.allowPlain ? " (plain allowed)" : ""));
        Session session(c.allowPlain);
        auto& peer = session.peer;
        auto& stream = session.stream;
        auto& outcome = session.outcome;
        LogCapture log;
        session.open(kRootV1, c.features);
        // After offered TLS, the client sends starttls and waits in STATE_STARTTLS without
        // reporting a connection. The scripted server never goes on to TLS, so the case ends
        // there.
        if (std::string(c.sent ? c.sent : "").find("starttls") != std::string::npos) {
            ASSERT_TRUE(waitFor([&] { return peer.received.find(c.sent) != std::string::npos; })) << peer.received;
            EXPECT_FALSE(outcome.connected) << "nothing is sent in the clear before TLS";
            EXPECT_EQ(stream.state(), STATE_STARTTLS);
            continue;
        }
        ASSERT_TRUE(waitFor([&] { return outcome.connected; }));
        Error error;
        // authenticateWithPassword succeeds only where a send is expected, that is, where plain
        // text is allowed.
        const bool asked = stream.authenticateWithPassword("secret", &error);
        EXPECT_EQ(asked, c.sent != nullptr);
        if (!c.sent) {
            EXPECT_EQ(error.code, XMPPStreamUnsupportedAction);
            RunLoop::main().runFor(std::chrono::milliseconds(50));
            EXPECT_EQ(peer.received.find("<auth"), std::string::npos) << peer.received;
            continue;
        }
        ASSERT_TRUE(waitFor([&] { return peer.received.find(payload) != std::string::npos; })) << peer.received;
        EXPECT_TRUE(allLinesFreeOf(log, {payload, "secret"}));
    }
}

// DIGEST-MD5: neither the server's challenge nor the client's response is
// readable in the log, sent or received, encoded or decoded.
TEST(ScriptedStream, DigestExchangeIsMaskedInTheLog) {
    Session session;
    auto& peer = session.peer;
        auto& stream = session.stream;
        auto& outcome = session.outcome;
    // At Debug level, the stream's RECV and SEND lines are logged, so the masking can be checked
    // in them.
    log::setThreshold(log::Level::Debug);
    LogCapture log;
    session.open(kRootV1, "<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><mechanism>DIGEST-MD5"
                  "</mechanism></mechanisms></stream:features>");
    ASSERT_TRUE(waitFor([&] { return outcome.connected; }));
    ASSERT_TRUE(stream.authenticateWithPassword("secret"));
    ASSERT_TRUE(waitFor([&] { return peer.received.find("DIGEST-MD5") != std::string::npos; }));
    peer.received.clear();
    const std::string challenge =
        crypto::base64Encode("realm=\"example.test\",nonce=\"OA6MG9tEQGm2hh\",qop=\"auth\",charset=utf-8,algorithm=md5-sess");
    peer.send("<challenge xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>" + challenge + "</challenge>");
    ASSERT_TRUE(waitFor([&] { return peer.received.find("</response>") != std::string::npos; })) << peer.received;
    // Takes the text between the response tags, base64-decodes it, and cuts the value of response=
    // up to the next comma. That value, the raw challenge and the raw response must all be absent
    // from the log.
    const auto start = peer.received.find('>', peer.received.find("<response")) + 1;
    const std::string response = peer.received.substr(start, peer.received.find("</response>") - start);
    ASSERT_FALSE(response.empty());
    const std::string decoded = crypto::base64Decode(response).value_or("");
    const auto r = decoded.find("response=") + 9;
    const std::string digest = decoded.substr(r, decoded.find(',', r) - r);
    log::setThreshold(log::Level::Info);
    EXPECT_TRUE(allLinesFreeOf(log, {challenge, response, "OA6MG9tEQGm2hh", digest}));
    // The challenge element is logged with its content replaced by ***.
    EXPECT_TRUE(log.contains("RECV: <challenge xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>***</challenge>"));
}

// Each element sent with sendElementAndNotifyMe is reported with its tag once
// written, in order; the stream's own writes and sends before the stream is
// connected report nothing.
TEST(ScriptedStream, NotifyMeTagsArriveForEachWrittenElement) {
    // Builds a message with only a body, so each send can be found in what the server received.
    auto message = [](const char* body) {
        auto m = PVXMLNode::elementWithName("message");
        m->addChild(PVXMLNode::elementWithName("body", body));
        return m;
    };
    Session session;
    auto& peer = session.peer;
        auto& stream = session.stream;
        auto& outcome = session.outcome;
    // Sent before the stream is connected, this element is neither written nor reported.
    stream.sendElementAndNotifyMe(message("early"), 1);  // not connected: not sent
    session.open(kRootV1, "<stream:features/>");
    ASSERT_TRUE(waitFor([&] { return outcome.connected; }));
    struct Case {
        const char* body;
        std::optional<std::uint16_t> tag;  // none: a plain sendElement
    };
    // Tags include 0, 0xFFFF and a repeated 7, and each must come back as given. The plain send of
    // "two" reports no tag.
    const Case cases[] = {{"one", 7}, {"two", std::nullopt}, {"three", 0}, {"four", 0xFFFF}, {"five", 7}};
    for (const Case& c : cases) {
        if (c.tag)
            stream.sendElementAndNotifyMe(message(c.body), *c.tag);
        else
            stream.sendElement(message(c.body));
    }
    // After four tags arrive and the last body is seen, the loop runs a little longer. A fifth,
    // unexpected tag would then show up in the comparison.
    ASSERT_TRUE(waitFor([&] { return outcome.tags.size() >= 4; }));
    ASSERT_TRUE(waitFor([&] { return peer.received.find("five") != std::string::npos; }));
    RunLoop::main().runFor(std::chrono::milliseconds(50));
    EXPECT_EQ(outcome.tags, (std::vector<std::uint16_t>{7, 0, 0xFFFF, 7}));
    EXPECT_EQ(peer.received.find("early"), std::string::npos);
}

}  // namespace
}  // namespace pv
