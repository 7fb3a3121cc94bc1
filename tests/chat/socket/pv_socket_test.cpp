// The socket on loopback, with a listener of its own as the other end, and
// the stream against a scripted server that sends bad input.
#include <gtest/gtest.h>

#include "chat/core/xmpp_stream.h"
#include "chat/socket/pv_socket.h"
#include "chat/support/chat_test_support.h"
#include "peers/prosody/prosody_server.h"
#include "support/virtual_clock.h"

namespace pv {
namespace {

using test::waitFor;

// Delegate that records each socket callback as text or tags so a test can compare sequences.
// extendOnce is handed out at the first timeout ask and then reset to 0, so a read is extended at
// most once. connectAnswer is returned from willConnect. sendOnAccept is written with a 5 s
// timeout and tag 9 when an accepted socket reports itself connected.
struct Ends : PVSocketDelegate {
    std::vector<std::shared_ptr<PVSocket>> accepted;
    std::vector<std::string> reads;
    std::vector<long> writes;
    std::vector<std::string> calls;
    std::optional<Error> lastError;
    double extendOnce = 0;
    bool connectAnswer = true;
    std::string sendOnAccept;

    void onSocketDidAcceptNewSocket(PVSocket&, const std::shared_ptr<PVSocket>& s) override { accepted.push_back(s); }
    bool onSocketWillConnect(PVSocket&) override {
        calls.push_back("willConnect");
        return connectAnswer;
    }
    void onSocketDidConnectToHost(PVSocket& s, const std::string& host, std::uint16_t) override {
        calls.push_back("connected " + host);
        // The check on an empty sendOnAccept comes first, so a client-side Ends, whose accepted
        // list stays empty, never reaches accepted.back(); only the most recently accepted socket
        // sends.
        if (!sendOnAccept.empty() && &s == accepted.back().get()) s.writeData(sendOnAccept, 5, 9);
    }
    void onSocketDidReadData(PVSocket&, std::string_view data, long tag) override {
        reads.push_back(std::string(data) + "#" + std::to_string(tag));
    }
    void onSocketDidWriteDataWithTag(PVSocket&, long tag) override { writes.push_back(tag); }
    double onSocketShouldTimeoutReadWithTag(PVSocket&, long, double elapsed, std::size_t) override {
        // Elapsed time is logged in truncated tenths, so an ask at 0.2 s reads "timeout? 2".
        calls.push_back("timeout? " + std::to_string(static_cast<int>(elapsed * 10)));
        const double e = extendOnce;
        extendOnce = 0;
        return e;
    }
    void onSocketWillDisconnectWithError(PVSocket&, const std::optional<Error>& e) override {
        calls.push_back(e ? "willDisconnect " + e->domain + " " + std::to_string(e->code) : "willDisconnect clean");
        lastError = e;
    }
    void onSocketDidDisconnect(PVSocket&) override { calls.push_back("didDisconnect"); }
};

// One write of "AB\r\nCDhello" feeds three queued reads in queue order: up to and including the
// CRLF (tag 10), then exactly 2 bytes (tag 11), then whatever is left (tag 12). The write's own
// tag 1 comes back on the client.
TEST(PVSocket, QueuedReadsWritesAndCleanEnd) {
    Ends server, client;
    auto listener = PVSocket::create(&server);
    ASSERT_TRUE(listener->acceptOnInterface("localhost", 0));
    const auto port = listener->localPort();
    ASSERT_NE(port, 0);
    auto c = PVSocket::create(&client);
    ASSERT_TRUE(c->connectToHost("127.0.0.1", port));
    ASSERT_TRUE(waitFor([&] { return c->isConnected() && !server.accepted.empty() && server.accepted[0]->isConnected(); }));
    auto s = server.accepted[0];

    c->writeData("AB\r\nCDhello", 5, 1);
    s->readDataToData(PVSocket::CRLFData(), 5, 10);
    s->readDataToLength(2, 5, 11);
    s->readDataWithTimeout(5, 12);
    ASSERT_TRUE(waitFor([&] { return server.reads.size() == 3; }));
    EXPECT_EQ(server.reads, (std::vector<std::string>{"AB\r\n#10", "CD#11", "hello#12"}));
    EXPECT_EQ(client.writes, (std::vector<long>{1}));

    const std::string big(10000, 'x');
    s->writeData(big, 5, 2);
    c->readDataToLength(10000, 5, 20);
    ASSERT_TRUE(waitFor([&] { return client.reads.size() == 1; }));
    // Each entry carries "#" plus the tag, here "#20", which is 3 extra characters.
    EXPECT_EQ(client.reads[0].size(), 10000u + 3);
    ASSERT_TRUE(waitFor([&] { return server.writes.size() == 1; }));
    EXPECT_EQ(server.writes, (std::vector<long>{2}));

    // A maximum shorter than the terminator, or an empty write, is dropped.
    c->readDataToData("\r\n", 5, 1, 99);
    // Neither the dropped read nor the empty write yields a callback, so the last client callbacks
    // can only come from the disconnect.
    c->writeData(std::string(), 5, 98);
    // The end of the stream shows up through a pending read.
    c->readDataWithTimeout(5, 30);
    // Closing the server end after its writes lets the client's pending read (tag 30) see the end
    // of the stream, which ends in a clean disconnect.
    s->disconnectAfterWriting();
    ASSERT_TRUE(waitFor([&] { return !client.calls.empty() && client.calls.back() == "didDisconnect"; }));
    // The disconnect reports "willDisconnect clean" just before "didDisconnect".
    EXPECT_EQ(client.calls[client.calls.size() - 2], "willDisconnect clean");
    EXPECT_TRUE(c->isDisconnected());
    EXPECT_NE(c->description().find(", not connected>"), std::string::npos);
}

TEST(PVSocket, ReadTimeOutCanBeExtended) {
    Ends server, client;
    auto listener = PVSocket::create(&server);
    ASSERT_TRUE(listener->acceptOnInterface("localhost", 0));
    auto c = PVSocket::create(&client);
    ASSERT_TRUE(c->connectToHost("127.0.0.1", listener->localPort()));
    ASSERT_TRUE(waitFor([&] { return c->isConnected(); }));
    // Trace: the read is first asked about at about 0.1 s and extended by 0.1. It is asked again
    // at about 0.2 s, gets 0, and times out. That second ask is the "timeout? 2" checked below.
    client.extendOnce = 0.1;
    c->readDataWithTimeout(0.1, 5);
    ASSERT_TRUE(waitFor([&] { return c->isDisconnected(); }));
    ASSERT_TRUE(client.lastError);
    EXPECT_EQ(client.lastError->domain, kPVSocketErrorDomain);
    EXPECT_EQ(client.lastError->code, PVSocketReadTimeoutError);
    EXPECT_EQ(client.lastError->localizedDescription(), "Read operation timed out");
    EXPECT_NE(std::find(client.calls.begin(), client.calls.end(), "timeout? 2"), client.calls.end());
}

TEST(PVSocket, ConnectFailures) {
    Ends client;
    // A false willConnect makes connectToHost fail at once with the canceled code, and no other
    // callback follows.
    client.connectAnswer = false;
    auto c = PVSocket::create(&client);
    Error error;
    EXPECT_FALSE(c->connectToHost("127.0.0.1", 9, &error));
    EXPECT_EQ(error.code, PVSocketCanceledError);
    EXPECT_EQ(client.calls, (std::vector<std::string>{"willConnect"}));

    client.connectAnswer = true;
    client.calls.clear();
    const test::ReservedPort closed;  // nothing listens there
    // Connecting runs asynchronously, so the call succeeds here, and the refusal arrives later as
    // a POSIX-domain error.
    ASSERT_TRUE(c->connectToHost("127.0.0.1", closed.port()));
    // A second connect while the first is still under way throws.
    EXPECT_THROW(c->connectToHost("127.0.0.1", 1), PVSocketException);
    ASSERT_TRUE(waitFor([&] { return c->isDisconnected(); }));
    ASSERT_TRUE(client.lastError);
    EXPECT_EQ(client.lastError->domain, kPOSIXErrorDomain);
    EXPECT_EQ(client.calls.back(), "didDisconnect");

    auto noDelegate = PVSocket::create();
    // A socket created without a delegate refuses to connect by throwing.
    EXPECT_THROW(noDelegate->connectToHost("127.0.0.1", 1), PVSocketException);
    EXPECT_NE(noDelegate->description().find("local nowhere remote nowhere has queued 0 reads 0 writes, no current read, "
                                             "no current write, read stream not open, write stream not open, not connected>"),
              std::string::npos);
}

// A server that answers the stream header with the given bytes.
struct ScriptedServer : Ends {
    // The listener reports to this same object, so its onSocketDidConnectToHost writes the
    // scripted bytes as soon as a client is accepted, without reading anything first.
    std::shared_ptr<PVSocket> listener = PVSocket::create(this);
};

// Stream delegate that keeps every stream error in order and notes that the stream disconnected.
struct StreamWatch : XMPPStreamDelegate {
    std::vector<XMPPStreamError> errors;
    bool disconnected = false;
    void xmppStreamDidReceiveError(XMPPStream&, const XMPPStreamError& e) override { errors.push_back(e); }
    void xmppStreamDidDisconnect(XMPPStream&) override { disconnected = true; }
};

TEST(XMPPStreamBadInput, ErrorsEndInACleanDisconnect) {
    const std::string header =
        "<?xml version='1.0'?><stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' "
        "version='1.0'>";
    struct Case {
        const char* what;
        std::string bytes;
        // An empty code means the case checks no specific parser code.
        std::optional<long> code;
    };
    const std::vector<Case> cases = {
        {"malformed", header + "<a><b></a>", std::nullopt},
        {"billion laughs",
         "<?xml version='1.0'?><!DOCTYPE s [<!ENTITY a 'aaaaaaaaaa'><!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;'>]><s>&b;</s>",
         kXMPPParserDoctypeRefused},
        {"oversized stanza", header + "<message><body>" + std::string(1100 * 1024, 'x'), kXMPPParserStanzaTooLarge},
        {"unclosed stanza then close", header + "<message><body>" + std::string(5000, 'y'), std::nullopt},
    };
    for (const auto& k : cases) {
        // Each case gets a fresh server, watcher and stream, so no state carries over between
        // cases.
        ScriptedServer server;
        server.sendOnAccept = k.bytes;
        ASSERT_TRUE(server.listener->acceptOnInterface("localhost", 0));
        StreamWatch watch;
        XMPPStream stream;
        stream.addDelegate(&watch);
        stream.setHostName("127.0.0.1");
        stream.setHostPort(server.listener->localPort());
        stream.setMyJID(XMPPJID::jidWithString(std::string("u@localhost/r")));
        ASSERT_TRUE(stream.connect());
        // Only this case needs the peer to close. In the other cases the stream's own error ends
        // the connection.
        if (std::string(k.what) == "unclosed stanza then close") {
            // The peer closes once the stream has taken in every byte of the unfinished stanza.
            ASSERT_TRUE(waitFor([&] { return stream.numberOfBytesReceived() >= k.bytes.size(); }));
            server.accepted[0]->disconnect();
        }
        // The oversized stanza arrives 512 bytes per read: wait as long as it keeps coming.
        ASSERT_TRUE(test::waitWhileProgressing([&] { return watch.disconnected; },
                                               [&] { return stream.numberOfBytesReceived(); }))
            << k.what;
        EXPECT_TRUE(stream.isDisconnected()) << k.what;
        // Cases with a code check the first error's libxml domain and code. The malformed case
        // checks only the domain, and the unclosed stanza only its clean disconnect.
        if (k.code) {
            ASSERT_FALSE(watch.errors.empty()) << k.what;
            EXPECT_EQ(watch.errors[0].error->domain, kLibxmlErrorDomain) << k.what;
            EXPECT_EQ(watch.errors[0].error->code, *k.code) << k.what;
        } else if (std::string(k.what) == "malformed") {
            ASSERT_FALSE(watch.errors.empty());
            EXPECT_EQ(watch.errors[0].error->domain, kLibxmlErrorDomain);
        }
        // The watcher is removed before it goes out of scope at the end of the iteration.
        stream.removeDelegate(&watch);
    }
}

TEST(XMPPStreamBadInput, OpeningTimesOutWithoutAHeader) {
    // The test's clock from before the connect, which starts the read's 10 s.
    test::VirtualClock clock;
    ScriptedServer server;
    ASSERT_TRUE(server.listener->acceptOnInterface("localhost", 0));
    StreamWatch watch;
    XMPPStream stream;
    stream.addDelegate(&watch);
    stream.setHostName("127.0.0.1");
    stream.setHostPort(server.listener->localPort());
    stream.setMyJID(XMPPJID::jidWithString(std::string("u@localhost")));
    ASSERT_TRUE(stream.connect());
    // The read's 10 s only matters once the stream is opening and waiting for the server's header.
    ASSERT_TRUE(waitFor([&] { return stream.state() == STATE_OPENING; }));
    // At 9.9 s of virtual time the timeout has not yet fired.
    clock.advance(9.9);
    EXPECT_FALSE(watch.disconnected);
    EXPECT_EQ(stream.state(), STATE_OPENING);
    // Reaching exactly 10 s fires the read timeout, which the stream reports as an error before
    // disconnecting.
    clock.advance(0.1);
    ASSERT_TRUE(waitFor([&] { return watch.disconnected; }));
    ASSERT_FALSE(watch.errors.empty());
    EXPECT_EQ(watch.errors[0].error->code, PVSocketReadTimeoutError);
    Error error;
    // With the host name set directly, no look-up is needed, so the new connect succeeds.
    EXPECT_TRUE(stream.connect(&error));  // a new connect is accepted after the reset
    stream.disconnect();
    stream.removeDelegate(&watch);
}

}  // namespace
}  // namespace pv
