// Rooms, publish-subscribe, ping, RPC and gateway registration against a
// real Prosody on loopback, with an RPC responder and a gateway of our own.
#include <gtest/gtest.h>

#include "chat/core/element_xmpp_additions.h"
#include "chat/extensions/prosody_fixture.h"
#include "chat/extensions/rf_jabber_rpc_module.h"
#include "support/virtual_clock.h"
#include "chat/extensions/xmpp_ping.h"
#include "chat/extensions/xmpp_pubsub.h"
#include "chat/extensions/xmpp_room.h"
#include "chat/extensions/xmpp_transports.h"
#include "chat/support/gateway_component.h"

namespace pv {
namespace {

using test::waitFor;

// Records what the room reports. The occupant list is rebuilt on every change in the map's key
// order, and the change counter lets a test wait for the next change.
struct RoomWatch : XMPPRoomDelegate {
    std::vector<std::string> occupants;
    std::vector<std::string> messages;
    int changes = 0;
    bool left = false;
    void xmppRoomDidChangeOccupants(XMPPRoom&, const std::map<std::string, XMPPRoomOccupant>& o) override {
        ++changes;
        occupants.clear();
        for (auto& [nick, _] : o) occupants.push_back(nick);
    }
    void xmppRoomDidReceiveMessage(XMPPRoom&, const std::string& body, const std::optional<std::string>& nick) override {
        // A message with no nick is recorded as coming from "(room)".
        messages.push_back(nick.value_or("(room)") + ": " + body);
    }
    void xmppRoomDidLeave(XMPPRoom&, bool) override { left = true; }
};

// Login, JID helpers and the running server all come from the shared fixture; this test class adds
// nothing.
class ModulesOnProsody : public test::ExtensionsOnProsody {};

TEST_F(ModulesOnProsody, AnInstantRoomWithGuestsMessagesAndDepartures) {
    auto alice = login("alice");
    auto bob = login("bob");
    const std::string room = "lounge@conference.localhost";
    // The room is named by its JID and the nick to use in it.
    XMPPRoom aliceRoom(alice->stream(), room, "ada");
    RoomWatch aliceWatch;
    aliceRoom.setDelegate(&aliceWatch);
    aliceRoom.createOrJoinRoom();
    ASSERT_TRUE(waitFor([&] { return aliceRoom.isJoined(); }));
    EXPECT_EQ(aliceWatch.occupants, (std::vector<std::string>{"ada"}));
    // A new room waits for its configuration: the default one is accepted.
    aliceRoom.sendInstantRoomConfig();
    // The room's answer to the instant configuration comes back with the id "inroom-cr" followed
    // by the room JID.
    ASSERT_TRUE(waitFor([&] {
        for (auto& iq : alice->iqs)
            if (attributeStringValueForName(*iq, "id") == "inroom-cr" + room) return true;
        return false;
    }));

    // The invitation reaches bob as a message, which is found by its reason text.
    aliceRoom.inviteUser(jid(full("bob")), "come in");
    ASSERT_TRUE(waitFor([&] {
        for (auto& m : bob->messages)
            if (compactXMLString(*m).find("come in") != std::string::npos) return true;
        return false;
    }));
    XMPPRoom bobRoom(bob->stream(), room, "bo");
    RoomWatch bobWatch;
    bobRoom.setDelegate(&bobWatch);
    // Accepting uses the room JID and nick given when bob's room object was built.
    bobRoom.acceptInvitation();
    ASSERT_TRUE(waitFor([&] { return aliceWatch.occupants.size() == 2 && bobRoom.isJoined(); }));
    // The occupant list holds nicks sorted by the map, so "ada" comes before "bo".
    EXPECT_EQ(aliceWatch.occupants, (std::vector<std::string>{"ada", "bo"}));

    bobRoom.sendMessage("hello room");
    bobRoom.sendMessage("");
    ASSERT_TRUE(waitFor([&] { return !aliceWatch.messages.empty(); }));
    EXPECT_EQ(aliceWatch.messages, (std::vector<std::string>{"bo: hello room"}));

    const int before = aliceWatch.changes;
    bobRoom.leaveRoom();
    // Leaving marks the room as not joined at once, before the server confirms.
    EXPECT_FALSE(bobRoom.isJoined());
    ASSERT_TRUE(waitFor([&] { return aliceWatch.changes > before; }));
    EXPECT_EQ(aliceWatch.occupants, (std::vector<std::string>{"ada"}));
    ASSERT_TRUE(waitFor([&] { return bobWatch.left; }));
    aliceRoom.leaveRoom();
    ASSERT_TRUE(waitFor([&] { return aliceWatch.left; }));
    // After leaving, alice's room object holds no occupants.
    EXPECT_TRUE(aliceRoom.occupants().empty());
}

// Sorts each outcome by the id of the IQ it came from, so a test can wait on the id a request
// returned.
struct PubSubWatch : XMPPPubSubDelegate {
    std::vector<std::string> results, errors, subscribed, events;
    void xmppPubSubDidSubscribe(XMPPPubSub&, const XMPPIQ& iq) override { subscribed.push_back(*iq.elementID()); }
    void xmppPubSubDidReceiveResult(XMPPPubSub&, const XMPPIQ& iq) override { results.push_back(*iq.elementID()); }
    void xmppPubSubDidReceiveError(XMPPPubSub&, const XMPPIQ& iq) override { errors.push_back(*iq.elementID()); }
    void xmppPubSubDidReceiveMessage(XMPPPubSub&, const XMPPMessage& m) override { events.push_back(compactXMLString(*m)); }
    bool has(const std::vector<std::string>& list, const std::string& id) const {
        return std::find(list.begin(), list.end(), id) != list.end();
    }
};

TEST_F(ModulesOnProsody, ANodesLifeWithItsEvents) {
    auto alice = login("alice");
    auto bob = login("bob");
    auto owner = XMPPModule::create<XMPPPubSub>(alice->stream());
    auto reader = XMPPModule::create<XMPPPubSub>(bob->stream());
    PubSubWatch ownerWatch, readerWatch;
    owner->addDelegate(&ownerWatch);
    reader->addDelegate(&readerWatch);
    owner->setPubsubService(jid("pubsub.localhost"));
    reader->setPubsubService(jid("pubsub.localhost"));

    // Each request returns its id, and the test waits for that id among the results.
    const auto created = owner->createNode("news", Dictionary{{"5", Value("max_items")}});
    ASSERT_TRUE(waitFor([&] { return ownerWatch.has(ownerWatch.results, created); })) << server_->log();
    const auto configured = owner->configureNode("news");
    ASSERT_TRUE(waitFor([&] { return ownerWatch.has(ownerWatch.results, configured); }));

    const auto sub = reader->subscribeToNode("news");
    ASSERT_TRUE(waitFor([&] { return readerWatch.has(readerWatch.subscribed, sub); }));

    // The item is published with a raw IQ, so the reader's event can only come from its
    // subscription.
    alice->send("<iq type='set' to='pubsub.localhost' id='pub1'><pubsub xmlns='http://jabber.org/protocol/pubsub'>"
                "<publish node='news'><item id='i1'><entry xmlns='urn:example:news'>first</entry></item></publish>"
                "</pubsub></iq>");
    ASSERT_TRUE(waitFor([&] { return !readerWatch.events.empty(); }));
    EXPECT_NE(readerWatch.events[0].find("first"), std::string::npos) << readerWatch.events[0];

    const auto items = reader->allItemsForNode(std::string("news"));
    ASSERT_TRUE(waitFor([&] { return readerWatch.has(readerWatch.results, items); }));
    const auto deleted = owner->deleteNode("news");
    ASSERT_TRUE(waitFor([&] { return ownerWatch.has(ownerWatch.results, deleted); }));
    // Deleting the node sends its subscriber a second event, which names the deletion.
    ASSERT_TRUE(waitFor([&] { return readerWatch.events.size() >= 2; }));
    EXPECT_NE(readerWatch.events.back().find("delete"), std::string::npos) << readerWatch.events.back();
    // Gone: deleting again is an error.
    const auto again = owner->deleteNode("news");
    ASSERT_TRUE(waitFor([&] { return ownerWatch.has(ownerWatch.errors, again); }));
}

struct Pongs : XMPPPingDelegate {
    std::vector<std::string> ids;
    void xmppPingDidReceivePong(XMPPPing&, const XMPPIQ& iq) override { ids.push_back(*iq.elementID()); }
};

TEST_F(ModulesOnProsody, PingsBothWaysAndOneThatIsNeverAnswered) {
    test::VirtualClock clock;
    auto alice = login("alice");
    auto bob = login("bob");
    // Dave's presence lets alice's ping reach a client that stays silent, so the timeout can be
    // tested.
    auto dave = login("dave");  // claims every request and answers none
    auto alicePing = XMPPModule::create<XMPPPing>(alice->stream());
    auto bobPing = XMPPModule::create<XMPPPing>(bob->stream());
    Pongs alicePongs, bobPongs;
    alicePing->addDelegate(&alicePongs);
    bobPing->addDelegate(&bobPongs);

    alicePing->sendPingToServer();
    bobPing->sendPingToJID(jid(full("alice")));
    ASSERT_TRUE(waitFor([&] { return alicePongs.ids.size() == 1 && bobPongs.ids.size() == 1; }));
    // An id is removed from pingIDs when its pong arrives.
    EXPECT_TRUE(alicePing->pingIDs().empty());

    alicePing->sendPingToJID(jid(full("dave")));
    // The newest ping id is the last one in the list.
    const auto unanswered = alicePing->pingIDs().back();
    // Waiting until dave has received the ping ensures it was sent before virtual time moves on.
    ASSERT_TRUE(waitFor([&] {
        for (auto& iq : dave->iqs)
            if (attributeStringValueForName(*iq, "id") == unanswered) return true;
        return false;
    }));
    // After 30 seconds of virtual time the unanswered ping has been dropped.
    clock.advance(30.0);
    EXPECT_TRUE(alicePing->pingIDs().empty());
    dave->send("<iq type='result' to='" + full("alice") + "' id='" + unanswered + "'/>");
    ASSERT_TRUE(serverRoundTrip(*alice));
    EXPECT_EQ(alicePongs.ids.size(), 1u);
}

// Answers Jabber-RPC calls on bob's stream: "sum" adds, "fail" faults,
// "silent" is never answered.
struct RPCResponder : XMPPStreamDelegate {
    // Anything that is not a Jabber-RPC set is declined, leaving it to other handlers. "sum" adds
    // the text of each param as an integer, and its call must carry a params element.
    bool xmppStreamDidReceiveIQ(XMPPStream& s, const XMPPIQ& iq) override {
        auto query = elementForName(*iq, "query", "jabber:iq:rpc");
        if (!query || iq.type() != "set") return false;
        auto call = elementForName(*query, "methodCall");
        const std::string method = call ? elementForName(*call, "methodName")->stringValue().value_or("") : "";
        std::string body;
        if (method == "sum") {
            long total = 0;
            for (auto& i4 : call->elementsForName(std::string("params"))[0]->elementsForName(std::string("param")))
                total += std::stol(i4->stringValue().value_or("0"));
            body = "<methodResponse><params><param><value><int>" + std::to_string(total) +
                   "</int></value></param></params></methodResponse>";
        } else if (method == "fail") {
            body = "<methodResponse><fault><value><struct><member><name>faultCode</name><value><int>42</int></value>"
                   "</member><member><name>faultString</name><value><string>no such thing</string></value></member>"
                   "</struct></value></fault></methodResponse>";
        } else {
            // Any other method, "silent" included, is claimed without an answer, which lets the
            // caller's timeout fire.
            return true;
        }
        s.sendElement(PVXMLElement::elementWithXMLString("<iq type='result' to='" + iq.fromStr().value_or("") +
                                                         "' id='" + iq.elementID().value_or("") +
                                                         "'><query xmlns='jabber:iq:rpc'>" + body + "</query></iq>"));
        return true;
    }
};

// Responses and errors are both keyed by the id that sendRpcTo returned.
struct RPCResults : RFJabberRPCModuleDelegate {
    std::map<std::string, Value> responses;
    std::map<std::string, Error> errors;
    void jabberRPCDidReceiveMethodResponse(RFJabberRPCModule&, const std::string& id, const Value& v) override {
        responses[id] = v;
    }
    void jabberRPCDidReceiveError(RFJabberRPCModule&, const std::string& id, const Error& e) override { errors[id] = e; }
};

TEST_F(ModulesOnProsody, RPCResponseFaultAndTimeOut) {
    test::VirtualClock clock;
    auto alice = login("alice");
    auto bob = login("bob");
    RPCResponder responder;
    bob->stream().addDelegate(&responder);
    auto rpc = XMPPModule::create<RFJabberRPCModule>(alice->stream());
    RPCResults results;
    rpc->addDelegate(&results);

    const auto sum = rpc->sendRpcTo(jid(full("bob")), "sum", {Value(19), Value(23)});
    const auto fail = rpc->sendRpcTo(jid(full("bob")), "fail", {});
    const auto silent = rpc->sendRpcTo(jid(full("bob")), "silent", {});
    ASSERT_TRUE(waitFor([&] { return results.responses.count(sum) && results.errors.count(fail); }));
    EXPECT_EQ(results.responses[sum], Value(42));
    EXPECT_EQ(results.errors[fail].code, 42);
    EXPECT_EQ(results.errors[fail].userInfo["faultString"], Value("no such thing"));
    // The silent call has not failed yet, because virtual time has not moved.
    EXPECT_FALSE(results.errors.count(silent));
    // Five seconds of virtual time turn the silent call into an error with code 1400.
    clock.advance(5.0);
    ASSERT_TRUE(results.errors.count(silent));
    EXPECT_EQ(results.errors[silent].code, 1400);
    // The responder is a local, so it is removed before it goes out of scope, leaving the stream
    // with no pointer to it.
    bob->stream().removeDelegate(&responder);
}

TEST_F(ModulesOnProsody, GatewayRegistrationQueryRegisterAndRemove) {
    // The gateway connects as a component of the running server, using the shared secret.
    test::GatewayComponent gateway("gateway.localhost", server_->componentPort(), test::ProsodyServer::kComponentSecret);
    ASSERT_TRUE(gateway.connect()) << server_->log();
    auto alice = login("alice");
    XMPPTransports transports(alice->stream());
    // Scans alice's received IQs for the id, keeping the last match. It returns null if the wait
    // runs out first.
    auto answerTo = [&](const std::string& id) -> PVXMLElementPtr {
        PVXMLElementPtr found;
        waitFor([&] {
            for (auto& iq : alice->iqs)
                if (attributeStringValueForName(*iq, "id") == id) found = iq;
            return found != nullptr;
        });
        return found;
    };
    transports.queryGatewayDiscoveryIdentityForLegacyService("gateway");
    // The transports module sends its requests with the fixed ids disco1, reg1, reg2 and unreg1,
    // which this test waits on in turn.
    auto identity = answerTo("disco1");
    ASSERT_TRUE(identity);
    EXPECT_NE(compactXMLString(*identity).find("category=\"gateway\""), std::string::npos);

    transports.queryRegistrationRequirementsForLegacyService("gateway");
    auto form = answerTo("reg1");
    ASSERT_TRUE(form);
    EXPECT_NE(compactXMLString(*form).find("<password/>"), std::string::npos);

    transports.registerLegacyService("gateway", "ada-legacy", "pw");
    ASSERT_TRUE(answerTo("reg2"));
    // The gateway records each registration under the registrant's bare JID as a username and
    // password pair.
    ASSERT_EQ(gateway.registrations.count("alice@localhost"), 1u);
    EXPECT_EQ(gateway.registrations["alice@localhost"], std::make_pair(std::string("ada-legacy"), std::string("pw")));

    transports.unregisterLegacyService("gateway");
    ASSERT_TRUE(answerTo("unreg1"));
    // Unregistering removes alice's entry, leaving the gateway with no registrations.
    EXPECT_TRUE(gateway.registrations.empty());
}

}  // namespace
}  // namespace pv
