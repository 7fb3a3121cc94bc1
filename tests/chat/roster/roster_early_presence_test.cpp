// Presences that arrive between the roster request and the roster are kept
// and replayed once the roster is in; those before the request are not.
#include <gtest/gtest.h>

#include "chat/core/element_xmpp_additions.h"
#include "chat/roster/xmpp_roster.h"
#include "chat/roster/xmpp_roster_core_data_storage.h"
#include "chat/support/chat_test_support.h"
#include "chat/support/scripted_peer.h"
#include "support/temp_home.h"

namespace pv {
namespace {

using test::ScriptedPeer;
using test::waitFor;

// Counts every presence the stream delivers, so a test can wait until an early presence has been
// handled.
struct Presences : XMPPStreamDelegate {
    int count = 0;
    void xmppStreamDidReceivePresence(XMPPStream&, const XMPPPresence&) override { ++count; }
};

// Collects the sender of each buddy request, with an empty string when from is missing.
struct Requests : XMPPRosterDelegate {
    std::vector<std::string> from;
    void xmppRosterDidReceiveBuddyRequest(XMPPRoster&, const XMPPPresence& p) override {
        from.push_back(p.fromStr().value_or(""));
    }
};

TEST(RosterEarlyPresence, PresencesBetweenRequestAndRosterAreReplayed) {
    struct Case {
        const char* presence;
        bool beforeRequest;  // sent before the roster is asked for
        const char* user;
        bool online;         // the user's state once the roster is in
        bool request;        // a buddy request reached the delegate
    };
    // a's single available presence should leave it online. b's available then unavailable leaves
    // it offline. c's presence comes before the request and is not replayed, so c stays offline.
    // d's subscribe is a buddy request from someone outside the roster.
    const Case cases[] = {
        {"<presence from='a@example.test/phone'><priority>1</priority></presence>", false, "a@example.test", true, false},
        {"<presence from='b@example.test/pc'/><presence from='b@example.test/pc' type='unavailable'/>", false,
         "b@example.test", false, false},
        {"<presence from='c@example.test/pc'/>", true, "c@example.test", false, false},
        {"<presence from='d@example.test' type='subscribe'/>", false, "d@example.test", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.presence);
        // A fresh home, peer and stream in each case, so no storage or connection carries over.
        test::TempHome home;
        ScriptedPeer peer;
        ASSERT_TRUE(peer.listener->acceptOnInterface("localhost", 0));
        XMPPStream stream;
        stream.setHostName("127.0.0.1");
        stream.setHostPort(peer.listener->localPort());
        stream.setMyJID(XMPPJID::jidWithString(std::string("me@example.test/r")));
        auto storage = std::make_shared<XMPPRosterCoreDataStorage>();
        XMPPRoster roster(stream, storage);
        Requests requests;
        roster.addDelegate(&requests);
        Presences seen;
        stream.addDelegate(&seen);

        ASSERT_TRUE(stream.connect());
        // Once the stream has opened, the peer answers with a header and empty features, which is
        // enough to make the stream count as connected.
        ASSERT_TRUE(waitFor([&] { return peer.received.find("<stream:stream") != std::string::npos; }));
        peer.send("<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' "
                  "from='example.test' id='s' version='1.0'><stream:features/>");
        ASSERT_TRUE(waitFor([&] { return stream.isConnected(); }));
        if (c.beforeRequest) {
            peer.send(c.presence);
            // Waits until the stream has delivered the early presence, so it is handled before the
            // roster is asked for.
            ASSERT_TRUE(waitFor([&] { return seen.count > 0; }));
        }
        roster.fetchRoster();
        // Sent only after the peer has seen the roster query, so this presence falls between
        // request and roster.
        ASSERT_TRUE(waitFor([&] { return peer.received.find("jabber:iq:roster") != std::string::npos; }));
        if (!c.beforeRequest) peer.send(c.presence);
        // The roster lists a, b and c, so three users are expected; d is not in it.
        peer.send("<iq type='result' id='r1'><query xmlns='jabber:iq:roster'>"
                  "<item jid='a@example.test' subscription='both'/><item jid='b@example.test' subscription='both'/>"
                  "<item jid='c@example.test' subscription='both'/></query></iq>");
        ASSERT_TRUE(waitFor([&] { return roster.hasRoster(); }));
        // Gives replayed presences time to be delivered after hasRoster has turned true.
        RunLoop::main().runFor(std::chrono::milliseconds(50));

        EXPECT_EQ(storage->allUsers().size(), 3u);
        // d is not in the roster, so it is not found and its online state is not checked.
        if (auto user = storage->userForJID(XMPPJID::jidWithString(std::string(c.user))))
            EXPECT_EQ(user->isOnline(), c.online);
        EXPECT_EQ(requests.from, c.request ? std::vector<std::string>{c.user} : std::vector<std::string>{});
        // Both delegates are locals declared after the stream and destroyed before it, so they are
        // removed while still alive.
        roster.removeDelegate(&requests);
        stream.removeDelegate(&seen);
        stream.disconnect();
    }
}

}  // namespace
}  // namespace pv
