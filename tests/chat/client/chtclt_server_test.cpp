// The chat client against a real Prosody on loopback.
#include <gtest/gtest.h>

#include "chat/client/chtclt.h"
#include "chat/core/element_xmpp_additions.h"
#include "chat/support/chat_test_support.h"
#include "chat/support/prosody_suite.h"
#include "peers/prosody/prosody_server.h"
#include "platform/services/user_defaults.h"
#include "support/temp_home.h"
#include "support/virtual_clock.h"

namespace pv {
namespace {

using test::NotificationRecorder;
using test::ProsodyServer;
using test::TestPeer;
using test::waitFor;

// The notification names every recorder here listens for; each test then picks one kind out with
// rec.named, so notes of the other two kinds never disturb a count.
const std::vector<std::string> kChatNotes = {PN_CHTCLT_EVENT_SERVER_CONNECT, PN_CHTCLT_EVENT_PRESENCE,
                                             PN_CHTCLT_EVENT_MESSAGE};

// One Prosody server serves the whole suite; each test builds its own Chtclt from config() against
// that server's port, so the clients of different tests never share a stream.
class ChatServerTest : public test::ProsodySuite<ChatServerTest> {
protected:
    static void SetUpTestSuite() {
        // The accounts exist once for the suite; "parlavox" is the one the push test uses as the
        // service account, and the others are ordinary users or peers.
        startServer({.users = {{"alice", "secret"}, {"bob", "secret"}, {"carol", "secret"}, {"parlavox", "secret"},
                               {"dave", "secret"}}});
    }
    void SetUp() override {
        ProsodySuite::SetUp();
        // Defaults are reset on both sides of a test, so a setting such as isPushFriendPresence
        // set in one test is gone before the next one starts.
        UserDefaults::resetStandard();
    }
    void TearDown() override { UserDefaults::resetStandard(); }

    // Loopback host and the running server's port; serviceDomain is set here but not in the drop
    // test, which builds its configuration by hand.
    ChtcltConfiguration config() const {
        ChtcltConfiguration c;
        c.chatServerHost = "127.0.0.1";
        c.chatServerPort = server_->port();
        c.serviceDomain = "parlavox.test";
        // The server offers TLS, which the client takes: its certificate is trusted here.
        c.trustedCertificatesFile = server_->certificate().string();
        c.tlsPeerName = "localhost";
        return c;
    }

    // Logs the client in and waits for the outcome.
    bool login(Chtclt& client, const std::string& user, const std::string& password, NotificationRecorder& rec) {
        // The resource must stay "mobile.ios.parlavox.42", because roundTrip addresses exactly
        // this full JID. The wait ends on the first connect notification, successful or not, so a
        // true result only means an outcome arrived; callers check connectedValue themselves.
        client.initWithAcount(user + "@localhost/mobile.ios.parlavox.42", password);
        return waitFor([&] { return !rec.named(PN_CHTCLT_EVENT_SERVER_CONNECT).empty(); });
    }

    // The peer asks the logged-in user's client something and waits for the
    // answer; everything either side sent before has been handled by then.
    static bool roundTrip(TestPeer& peer, const std::string& user) {
        // The count of iqs the peer has received so far; it also goes into the id, so each marker
        // request carries an id of its own.
        const auto before = peer.iqs.size();
        peer.send("<iq to='" + user + "@localhost/mobile.ios.parlavox.42' type='get' id='marker" +
                  std::to_string(before) + "'><query xmlns='jabber:iq:version'/></iq>");
        // Any new iq counts as the answer, because the client answers every request, if only with
        // an error (see the 501 test).
        return waitFor([&] { return peer.iqs.size() > before; });
    }

    // True when the notification reports a successful connection, false for a failed login, an
    // invalid account or a dropped connection.
    static bool connectedValue(const Notification& n) { return n.userInfo[PN_SERVER_CONNECT_CHATSVR].boolean(); }

    test::TempHome home_;
};

TEST_F(ChatServerTest, PlainLoginOpensTheClient) {
    NotificationRecorder rec(kChatNotes);
    Chtclt client(config());
    client.initWithAcount("alice@localhost/mobile", "secret");
    // The call returns while the client is still connecting; the outcome only arrives later, as
    // the notification awaited below.
    EXPECT_TRUE(client.isConnecting());
    ASSERT_TRUE(waitFor([&] { return !rec.named(PN_CHTCLT_EVENT_SERVER_CONNECT).empty(); }));
    auto notes = rec.named(PN_CHTCLT_EVENT_SERVER_CONNECT);
    // Exactly one notification: a successful login reports itself once.
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_TRUE(connectedValue(notes[0]));
    EXPECT_TRUE(client.isOpen());
    EXPECT_FALSE(client.isConnecting());
    EXPECT_TRUE(client.xmppStream()->isAuthenticated());
    ASSERT_TRUE(client.xmppStream()->myJID());
    EXPECT_EQ(client.xmppStream()->myJID()->full(), "alice@localhost/mobile");
}

TEST_F(ChatServerTest, WrongPasswordClosesTheClientButKeepsTheSocket) {
    NotificationRecorder rec(kChatNotes);
    Chtclt client(config());
    ASSERT_TRUE(login(client, "alice", "wrong", rec));
    auto notes = rec.named(PN_CHTCLT_EVENT_SERVER_CONNECT);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_FALSE(connectedValue(notes[0]));
    EXPECT_FALSE(client.isOpen());
    EXPECT_FALSE(client.isConnecting());
    // The authentication failed, but the TCP and TLS connection beneath it remains open.
    EXPECT_TRUE(client.xmppStream()->isConnected());

    // A restart replaces the stream without a word from the old one.
    rec.notes.clear();
    // The same client starts again with the right password; the notes were cleared, so the single
    // success counted below proves the old stream added no failure note.
    client.initWithAcount("alice@localhost/mobile", "secret");
    ASSERT_TRUE(waitFor([&] { return !rec.named(PN_CHTCLT_EVENT_SERVER_CONNECT).empty(); }));
    notes = rec.named(PN_CHTCLT_EVENT_SERVER_CONNECT);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_TRUE(connectedValue(notes[0]));
}

TEST_F(ChatServerTest, InvalidAccountFailsAtOnce) {
    NotificationRecorder rec(kChatNotes);
    Chtclt client(config());
    // An account with two '@' fails before any network work: the notification is already there
    // without a wait.
    client.initWithAcount("a@b@c", "secret");
    auto notes = rec.named(PN_CHTCLT_EVENT_SERVER_CONNECT);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_FALSE(connectedValue(notes[0]));
    EXPECT_FALSE(client.isConnecting());
}

TEST_F(ChatServerTest, RosterPushAndPresenceOfAFriend) {
    NotificationRecorder rec(kChatNotes);
    Chtclt client(config());
    ASSERT_TRUE(login(client, "carol", "secret", rec));
    TestPeer bob("bob", "localhost", server_->port(), "secret");
    bob.trustedCertificatesFile = server_->certificate().string();
    ASSERT_TRUE(bob.login());

    // Prosody pushes roster changes only to resources that fetched the roster.
    client.xmppRoster()->fetchRoster();
    // The roster must be fetched before addBuddy, or the server's push of the new item would not
    // reach this resource.
    ASSERT_TRUE(waitFor([&] { return client.xmppRoster()->hasRoster(); }));
    // carol asks to see bob; the server pushes the roster item to her.
    client.xmppRoster()->addBuddy(XMPPJID::jidWithString("bob@localhost"), std::string("Bob"));
    // The push has been stored once the roster storage knows bob's bare JID.
    ASSERT_TRUE(waitFor([&] { return client.xmppRosterStorage()->userForJID(XMPPJID::jidWithString("bob@localhost")).has_value(); }));
    EXPECT_TRUE(client.xmppRoster()->hasRoster());
    // bob has received carol's subscription request; only after that is his approval below
    // meaningful.
    ASSERT_TRUE(waitFor([&] {
        for (auto& p : bob.presences)
            if (attributeStringValueForName(*p, "type") == "subscribe") return true;
        return false;
    }));
    bob.send("<presence to='carol@localhost' type='subscribed'/>");

    // Before the approval the server reports bob unavailable; after it, his presence.
    Notification online;
    // All presence notes are scanned, because earlier ones from bob may report him offline; the
    // first one from bob/peer that is online is kept.
    ASSERT_TRUE(waitFor([&] {
        for (auto& n : rec.named(PN_CHTCLT_EVENT_PRESENCE))
            if (n.userInfo["fromStr"].isString() && n.userInfo["fromStr"].string() == "bob@localhost/peer" &&
                n.userInfo["isOnline"].boolean()) {
                online = n;
                return true;
            }
        return false;
    }));
    // The dictionary keeps insertion order: fromUsr, fromStr and toStr come first, and the fourth
    // entry is checked only through its key isOnline.
    const auto& entries = online.userInfo.dictionary().entries();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].first, "fromUsr");
    EXPECT_EQ(entries[1].first, "fromStr");
    EXPECT_EQ(entries[1].second.string(), "bob@localhost/peer");
    EXPECT_EQ(entries[2].first, "toStr");
    EXPECT_TRUE(online.userInfo["isOnline"].boolean());

    auto user = client.xmppRosterStorage()->userForJID(XMPPJID::jidWithString("bob@localhost"));
    // "to": carol sees bob's presence, while he has not subscribed to hers.
    ASSERT_TRUE(waitFor([&] { return user->subscription() == "to"; }));
    EXPECT_EQ(user->displayName(), "Bob");
    ASSERT_TRUE(user->resourceForJID(*XMPPJID::jidWithString("bob@localhost/peer")));
    EXPECT_TRUE(user->isOnline());
    EXPECT_EQ(user->section(), 0);

    rec.notes.clear();
    // An unavailable presence without a 'to' goes to everyone subscribed to bob, carol among them.
    bob.send("<presence type='unavailable'/>");
    ASSERT_TRUE(waitFor([&] {
        for (auto& n : rec.named(PN_CHTCLT_EVENT_PRESENCE))
            if (n.userInfo["fromStr"].isString() && n.userInfo["fromStr"].string() == "bob@localhost/peer")
                return !n.userInfo["isOnline"].boolean();
        return false;
    }));
    // Only that resource goes; the store keeps whatever else the contact sent.
    EXPECT_FALSE(user->resourceForJID(*XMPPJID::jidWithString("bob@localhost/peer")));
    // The primary resource may be null once bob's only resource has gone.
    auto primary = user->primaryResource();
    EXPECT_TRUE(!primary || primary->jidStr() != "bob@localhost/peer");
}

TEST_F(ChatServerTest, PushPresenceSwitchAndDataUpdatesFromTheServiceAccount) {
    // The switch is set before the client is built; TearDown resets it.
    UserDefaults::standard().setObject("isPushFriendPresence", true);
    NotificationRecorder rec(kChatNotes);
    Chtclt client(config());
    ASSERT_TRUE(login(client, "dave", "secret", rec));
    TestPeer service("parlavox", "localhost", server_->port(), "secret");
    service.trustedCertificatesFile = server_->certificate().string();
    ASSERT_TRUE(service.login());

    // The service account stands in for the server's presence-push service:
    // it subscribes to the user, so the user's presence reaches it.
    service.send("<presence to='dave@localhost' type='subscribe'/>");
    // Dave's client reports the service account's subscribe request as a presence note whose
    // fromUsr is "parlavox".
    ASSERT_TRUE(waitFor([&] {
        for (auto& n : rec.named(PN_CHTCLT_EVENT_PRESENCE))
            if (n.userInfo["fromUsr"].isString() && n.userInfo["fromUsr"].string() == "parlavox") return true;
        return false;
    }));
    // Dave approves by hand, so the service account receives each presence he sends from now on.
    client.xmppStream()->sendElement(XMPPPresence::presenceWithType("subscribed", XMPPJID::jidWithString("parlavox@localhost")));

    // Searches every presence the service account has received for a child of that name in the
    // push namespace.
    auto pushChild = [&](const char* name) {
        for (auto& p : service.presences)
            if (elementForName(*p, name, config().pushNamespace())) return true;
        return false;
    };
    // Offline sends a "disable" child and online an "enable" one; pushChild scans all presences,
    // so the second wait passes only once an "enable" has arrived.
    client.goOnline(false);
    ASSERT_TRUE(waitFor([&] { return pushChild("disable"); }));
    client.goOnline(true);
    ASSERT_TRUE(waitFor([&] { return pushChild("enable"); }));

    // Data updates: percent-escaped JSON from the service account.
    service.send(
        "<message to='dave@localhost' type='chat'><body>%7B%22data_update%22%3A%5B%7B%22data_type%22%3A%22friends_update%22"
        "%2C%22friend_type%22%3A%22community%22%7D%2C%7B%22data_type%22%3A%22bound_accounts_change%22%7D%5D%7D</body></message>");
    ASSERT_TRUE(waitFor([&] { return !rec.named(PN_CHTCLT_EVENT_MESSAGE).empty(); }));
    // Each update becomes one key: friends_update joined to its friend_type with that type as its
    // value, for example "friends_update_community" holding "community", and bound_accounts_change
    // under its own name.
    auto info = rec.named(PN_CHTCLT_EVENT_MESSAGE)[0].userInfo;
    EXPECT_EQ(info["friends_update_community"].string(), "community");
    EXPECT_EQ(info["bound_accounts_change"].string(), "bound_accounts_change");
    // Only the types the message carries become keys; an "addr" key shows up only in the second
    // message.
    EXPECT_FALSE(info.dictionary().contains("friends_update_addr"));

    // The same from anyone else is ignored.
    TestPeer bob("bob", "localhost", server_->port(), "secret");
    bob.trustedCertificatesFile = server_->certificate().string();
    ASSERT_TRUE(bob.login());
    rec.notes.clear();
    // bob sends first and the service account second; the first note awaited below may already be
    // the service's message.
    bob.send("<message to='dave@localhost'><body>{\"data_update\":[{\"data_type\":\"bound_accounts_change\"}]}</body></message>");
    service.send("<message to='dave@localhost'><body>{\"data_update\":[{\"data_type\":\"friends_update\",\"friend_type\":\"addr\"}]}</body></message>");
    ASSERT_TRUE(waitFor([&] { return !rec.named(PN_CHTCLT_EVENT_MESSAGE).empty(); }));
    // A later request from each sender answered: both messages were handled by then.
    ASSERT_TRUE(roundTrip(bob, "dave") && roundTrip(service, "dave"));
    auto messages = rec.named(PN_CHTCLT_EVENT_MESSAGE);
    // Only the service account's message produced a note; bob's, with the same form, produced
    // none.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].userInfo["friends_update_addr"].string(), "addr");
}

TEST_F(ChatServerTest, ServerIQRequestsGetFeatureNotImplemented) {
    NotificationRecorder rec(kChatNotes);
    Chtclt client(config());
    ASSERT_TRUE(login(client, "alice", "secret", rec));
    TestPeer bob("bob", "localhost", server_->port(), "secret");
    bob.trustedCertificatesFile = server_->certificate().string();
    ASSERT_TRUE(bob.login());
    // The client answers an iq it does not handle with an error: same id, code 501 with
    // feature-not-implemented, and the original query echoed back.
    bob.send("<iq to='alice@localhost/mobile.ios.parlavox.42' type='get' id='v1'><query xmlns='jabber:iq:version'/></iq>");
    ASSERT_TRUE(waitFor([&] { return !bob.iqs.empty(); }));
    auto reply = XMPPIQ::iqFromElement(bob.iqs[0]);
    EXPECT_EQ(reply.type(), "error");
    EXPECT_EQ(reply.elementID(), "v1");
    auto error = elementForName(*reply.element(), "error");
    ASSERT_TRUE(error);
    EXPECT_EQ(attributeStringValueForName(*error, "code"), "501");
    EXPECT_TRUE(elementForName(*error, "feature-not-implemented", "urn:ietf:params:xml:ns:xmpp-stanzas"));
    EXPECT_TRUE(elementForName(*reply.element(), "query", "jabber:iq:version"));
}

TEST_F(ChatServerTest, KeepAliveSendsOneSpaceEveryThirtySeconds) {
    // The test's clock from before the connection: the keep-alive's 30 s
    // start when the stream connects, however long the login takes here.
    test::VirtualClock clock;
    NotificationRecorder rec(kChatNotes);
    Chtclt client(config());
    ASSERT_TRUE(login(client, "alice", "secret", rec));
    XMPPStream& stream = *client.xmppStream();
    EXPECT_EQ(stream.keepAliveInterval(), 30.0);
    // Once the client has answered a request, what login sent is all out.
    TestPeer bob("bob", "localhost", server_->port(), "secret");
    bob.trustedCertificatesFile = server_->certificate().string();
    ASSERT_TRUE(bob.login());
    ASSERT_TRUE(roundTrip(bob, "alice"));
    // Measured after the round trip, so the counter no longer moves for anything login sent.
    const auto before = stream.numberOfBytesSent();
    // Traced on the virtual clock: 29.9 s leaves the count unchanged, 30.0 s adds one byte (the
    // single space), 59.9 s still shows one and 60.0 s shows two.
    clock.advance(29.9);
    EXPECT_EQ(stream.numberOfBytesSent(), before);
    clock.advance(0.1);
    EXPECT_EQ(stream.numberOfBytesSent(), before + 1);
    clock.advance(29.9);
    EXPECT_EQ(stream.numberOfBytesSent(), before + 1);
    clock.advance(0.1);
    EXPECT_EQ(stream.numberOfBytesSent(), before + 2);
    // The spaces reach the server and the stream stays up: a request sent
    // after them is still answered.
    ASSERT_TRUE(roundTrip(bob, "alice"));
    EXPECT_TRUE(stream.isConnected());
    EXPECT_TRUE(client.isOpen());
}

// A server of its own, stopped under the client.
TEST(ChatServerDrop, ServerDroppingTheConnectionClosesTheClient) {
    // Skipped where no Prosody can be run.
    if (!ProsodyServer::available()) GTEST_SKIP();
    test::TempHome home;
    // A server of its own, so stopping it leaves the suite's shared server to the other tests.
    ProsodyServer server({.users = {{"alice", "secret"}}});
    ASSERT_TRUE(server.start());
    NotificationRecorder rec(kChatNotes);
    ChtcltConfiguration c;
    c.chatServerHost = "127.0.0.1";
    c.chatServerPort = server.port();
    c.trustedCertificatesFile = server.certificate().string();
    c.tlsPeerName = "localhost";
    Chtclt client(c);
    client.initWithAcount("alice@localhost/r", "secret");
    ASSERT_TRUE(waitFor([&] { return client.isOpen(); }));
    rec.notes.clear();
    // Stopping the server drops the connection: a failed connect note follows, the stream is
    // disconnected and its root element is gone.
    server.stop();
    ASSERT_TRUE(waitFor([&] { return !rec.named(PN_CHTCLT_EVENT_SERVER_CONNECT).empty(); }));
    EXPECT_FALSE(rec.named(PN_CHTCLT_EVENT_SERVER_CONNECT)[0].userInfo[PN_SERVER_CONNECT_CHATSVR].boolean());
    EXPECT_FALSE(client.isOpen());
    EXPECT_TRUE(client.xmppStream()->isDisconnected());
    EXPECT_FALSE(client.xmppStream()->rootElement());

    // Nothing listens any more: the next start fails through a disconnection.
    rec.notes.clear();
    // Nothing listens on the port now, so the new start ends in a failed connect notification as
    // well.
    client.initWithAcount("alice@localhost/r", "secret");
    ASSERT_TRUE(waitFor([&] { return !rec.named(PN_CHTCLT_EVENT_SERVER_CONNECT).empty(); }));
    EXPECT_FALSE(rec.named(PN_CHTCLT_EVENT_SERVER_CONNECT)[0].userInfo[PN_SERVER_CONNECT_CHATSVR].boolean());
}

}  // namespace
}  // namespace pv
