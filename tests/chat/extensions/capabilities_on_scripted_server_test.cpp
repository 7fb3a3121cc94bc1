// The capabilities module on a stream: what our presence advertises, the
// disco#info answers we give, and how the capabilities of others are asked
// for, verified, queued, cached and given up on.
#include <gtest/gtest.h>

#include "chat/core/element_xmpp_additions.h"
#include "chat/extensions/rf_jabber_rpc_module.h"
#include "support/virtual_clock.h"
#include "chat/extensions/xmpp_capabilities.h"
#include "chat/extensions/xmpp_capabilities_core_data_storage.h"
#include "chat/extensions/xmpp_ping.h"
#include "chat/extensions/xmpp_pubsub.h"
#include "chat/support/chat_test_support.h"
#include "chat/support/scripted_server.h"
#include "support/temp_home.h"

namespace pv {
namespace {

using test::waitFor;

// XEP-0115's simple example: its answer and its verification string.
const std::string kExodusQuery =
    "<query xmlns='http://jabber.org/protocol/disco#info' node='http://code.google.com/p/exodus#QgayPKawpkPSDYmwT/WM94uAlu0='>"
    "<identity category='client' name='Exodus 0.9.1' type='pc'/><feature var='http://jabber.org/protocol/caps'/>"
    "<feature var='http://jabber.org/protocol/disco#info'/><feature var='http://jabber.org/protocol/disco#items'/>"
    "<feature var='http://jabber.org/protocol/muc'/></query>";
const std::string kExodusVer = "QgayPKawpkPSDYmwT/WM94uAlu0=";

// Collects the full JID of every discovery notification in arrival order, so the tests can check
// both who was told and the order in which they were told.
struct Discoveries : XMPPCapabilitiesDelegate {
    std::vector<std::string> jids;
    void xmppCapabilitiesDidDiscoverCapabilities(XMPPCapabilities&, const PVXMLElementPtr&, const XMPPJID& j) override {
        jids.push_back(j.full());
    }
};

// Each test gets its own temporary home, scripted server, stream, storage and capabilities module.
// Because members are built in declaration order and destroyed in reverse, the temporary home
// exists before everything else and outlives it.
class CapabilitiesOnStream : public ::testing::Test {
protected:
    // The storage is shared with the module so the tests can read what the module recorded
    // directly. The delegate is added before the stream opens, so no discovery can happen
    // unobserved.
    void SetUp() override {
        store = std::make_shared<XMPPCapabilitiesCoreDataStorage>();
        caps = XMPPModule::create<XMPPCapabilities>(stream, store);
        caps->addDelegate(&found);
        // An ASSERT in SetUp ends the test before its body runs if the scripted server cannot open
        // the stream.
        ASSERT_TRUE(server.open(stream));
    }
    void TearDown() override { stream.disconnect(); }

    void presence(const std::string& from, const std::string& ver, const std::string& hash = "sha-1") {
        server.send("<presence from='" + from + "'><c xmlns='http://jabber.org/protocol/caps' hash='" + hash +
                    "' node='http://code.google.com/p/exodus' ver='" + ver + "'/></presence>");
    }
    // The disco#info queries the client has sent to that address.
    std::vector<PVXMLElementPtr> queriesTo(const std::string& jid) {
        // Scans every stanza the client has sent. A stanza counts only if it is addressed to the
        // JID, carries a disco#info query, and has type get, so answers the client sends to
        // others' queries are not counted.
        std::vector<PVXMLElementPtr> out;
        for (auto& s : server.stanzas)
            if (attributeStringValueForName(*s, "to") == jid && elementForName(*s, "query", "http://jabber.org/protocol/disco#info") &&
                attributeStringValueForName(*s, "type") == "get")
                out.push_back(s);
        return out;
    }
    // Copies the query's id so the module can match the result to its request. The sender is left
    // to the caller, so a test can answer with the right id from the wrong address. The query must
    // carry an id, because the optional is dereferenced.
    void answer(const PVXMLElementPtr& query, const std::string& from, const std::string& body) {
        server.send("<iq type='result' id='" + *attributeStringValueForName(*query, "id") + "' from='" + from + "'>" +
                    body + "</iq>");
    }
    // Sends a get with a fresh id and waits for the client's reply to it. Assuming the client
    // handles the server's stanzas in order, everything sent before the marker has been processed
    // once the reply appears. The static counter keeps ids unique across calls and across tests in
    // the same process.
    void roundTrip() {
        static int n = 0;
        const std::string id = "marker" + std::to_string(++n);
        server.send("<iq type='get' id='" + id + "' from='example.test'><query xmlns='marker:ns'/></iq>");
        ASSERT_TRUE(server.waitForID(id));
    }

    test::TempHome home;
    test::ScriptedServer server;
    XMPPStream stream;
    std::shared_ptr<XMPPCapabilitiesCoreDataStorage> store;
    std::unique_ptr<XMPPCapabilities> caps;
    Discoveries found;
};

// The ping and RPC modules are created before any presence is sent, so their features are already
// part of the advertised string.
TEST_F(CapabilitiesOnStream, OurPresenceAdvertisesWhatTheModulesAdd) {
    auto ping = XMPPModule::create<XMPPPing>(stream);
    auto rpc = XMPPModule::create<RFJabberRPCModule>(stream);
    // One presence is plain and one carries a show, to check that both kinds get the caps element.
    stream.sendElement(PVXMLElement::elementWithXMLString("<presence/>"));
    stream.sendElement(PVXMLElement::elementWithXMLString("<presence><show>away</show></presence>"));
    ASSERT_TRUE(waitFor([&] { return server.stanzas.size() == 2; }));
    auto c1 = elementForName(*server.stanzas[0], "c", "http://jabber.org/protocol/caps");
    auto c2 = elementForName(*server.stanzas[1], "c", "http://jabber.org/protocol/caps");
    ASSERT_TRUE(c1 && c2);
    EXPECT_EQ(attributeStringValueForName(*c1, "hash"), "sha-1");
    EXPECT_EQ(attributeStringValueForName(*c1, "node"), kXMPPCapabilitiesNode);
    // Both presences carry the same ver, the one the module last computed from its own answer.
    EXPECT_EQ(attributeStringValueForName(*c1, "ver"), caps->lastHash());
    EXPECT_EQ(attributeStringValueForName(*c2, "ver"), caps->lastHash());
    // The answer kept under our own string is the one we give when asked.
    auto mine = store->capsForHash(caps->lastHash(), std::string("sha-1"));
    ASSERT_TRUE(mine);
    // The stored answer is hashed again and must reproduce the advertised ver, so the stored
    // answer and the advertised string agree.
    EXPECT_EQ(hashCapabilitiesFromQuery(mine->capabilities().get()), caps->lastHash());

    // Two queries go out in one write: q1 names our own node followed by '#' and the current ver,
    // and q2 names an unrelated node.
    server.send("<iq type='get' id='q1' from='friend@example.test/x'><query xmlns='http://jabber.org/protocol/disco#info' "
                "node='" + std::string(kXMPPCapabilitiesNode) + "#" + *caps->lastHash() + "'/></iq>"
                "<iq type='get' id='q2' from='friend@example.test/x'><query xmlns='http://jabber.org/protocol/disco#info' "
                "node='http://other.example/node'/></iq>");
    auto answer = server.waitForID("q1");
    ASSERT_TRUE(answer);
    EXPECT_EQ(attributeStringValueForName(*answer, "type"), "result");
    auto query = elementForName(*answer, "query", "http://jabber.org/protocol/disco#info");
    ASSERT_TRUE(query);
    EXPECT_EQ(hashCapabilitiesFromQuery(query.get()), caps->lastHash());
    // The answer must include the features the ping and RPC modules added, an automation identity,
    // and the caps feature itself.
    const std::string text = compactXMLString(*query);
    for (const char* part : {"urn:xmpp:ping", "jabber:iq:rpc", "category=\"automation\"", "http://jabber.org/protocol/caps"})
        EXPECT_NE(text.find(part), std::string::npos) << part;
    // Another node is not ours to answer: the stream says not implemented.
    auto other = server.waitForID("q2");
    ASSERT_TRUE(other);
    EXPECT_EQ(attributeStringValueForName(*other, "type"), "error");

    // Going offline forgets what we learnt about others.
    presence("friend@example.test/x", kExodusVer);
    roundTrip();
    EXPECT_TRUE(store->resourceForJID(XMPPJID::jidWithString(std::string("friend@example.test/x"))));
    // Our own unavailable presence, sent through the stream, is what leads the module to drop what
    // it knows about others.
    stream.sendElement(PVXMLElement::elementWithXMLString("<presence type='unavailable'/>"));
    ASSERT_TRUE(waitFor([&] { return server.stanzas.size() >= 6; }));
    EXPECT_FALSE(store->resourceForJID(XMPPJID::jidWithString(std::string("friend@example.test/x"))));
}

// Ten contacts advertise the same unverified ver, so only the first is asked and the other nine
// wait behind that one request.
TEST_F(CapabilitiesOnStream, TenContactsWithOneUnknownStringCauseOneQuery) {
    for (int i = 0; i < 10; ++i) presence("c" + std::to_string(i) + "@example.test/r", kExodusVer);
    // This address is treated as the stream's own, so its presence causes neither a query nor a
    // discovery.
    presence("me@example.test/r", kExodusVer);  // our own: ignored
    // A presence without a caps element is not queried, because fetching for entities without
    // hashes is off unless it is enabled (see the last test).
    server.send("<presence from='plain@example.test/r'/>");
    roundTrip();
    auto asked = queriesTo("c0@example.test/r");
    ASSERT_EQ(asked.size(), 1u);
    for (int i = 1; i < 10; ++i) EXPECT_TRUE(queriesTo("c" + std::to_string(i) + "@example.test/r").empty());
    EXPECT_TRUE(queriesTo("plain@example.test/r").empty());
    EXPECT_EQ(attributeStringValueForName(*elementForName(*asked[0], "query"), "node"),
              "http://code.google.com/p/exodus#" + kExodusVer);

    // One answer that matches the ver verifies it for every contact waiting on that string.
    answer(asked[0], "c0@example.test/r", kExodusQuery);
    roundTrip();
    ASSERT_EQ(found.jids.size(), 10u);
    // The delegate is told about each waiting contact in the order their presences arrived, from
    // c0 through c9.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(found.jids[i], "c" + std::to_string(i) + "@example.test/r");
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(store->areCapabilitiesKnownForJID(*XMPPJID::jidWithString("c" + std::to_string(i) + "@example.test/r")));
    // Known now: a newcomer with the string is told at once, without a query.
    presence("late@example.test/r", kExodusVer);
    roundTrip();
    EXPECT_TRUE(queriesTo("late@example.test/r").empty());
    EXPECT_EQ(found.jids.back(), "late@example.test/r");
}

// The liar is queued first, so its answer is the one checked first.
TEST_F(CapabilitiesOnStream, AWrongAnswerIsKeptForItsSenderAloneAndTheNextIsAsked) {
    presence("liar@example.test/r", kExodusVer);
    presence("honest@example.test/r", kExodusVer);
    roundTrip();
    auto first = queriesTo("liar@example.test/r");
    ASSERT_EQ(first.size(), 1u);
    // This answer lacks the features that produce kExodusVer, so its hash does not match the
    // advertised string.
    answer(first[0], "liar@example.test/r",
           "<query xmlns='http://jabber.org/protocol/disco#info'><feature var='urn:other'/></query>");
    roundTrip();
    // The sender of a mismatching answer is still reported to the delegate, once, for that address
    // alone.
    EXPECT_EQ(found.jids, (std::vector<std::string>{"liar@example.test/r"}));
    const auto liar = *XMPPJID::jidWithString(std::string("liar@example.test/r"));
    EXPECT_FALSE(store->getCapabilitiesHash(nullptr, nullptr, liar));
    EXPECT_NE(compactXMLString(*store->capabilitiesForJID(liar)).find("urn:other"), std::string::npos);
    EXPECT_FALSE(store->capsForHash(kExodusVer, std::string("sha-1")));

    // The rejection moves the queue on, so the next contact with the same string is asked.
    auto second = queriesTo("honest@example.test/r");
    ASSERT_EQ(second.size(), 1u);
    answer(second[0], "honest@example.test/r", kExodusQuery);
    roundTrip();
    EXPECT_EQ(found.jids, (std::vector<std::string>{"liar@example.test/r", "honest@example.test/r"}));
    // Only the matching answer is cached under the string.
    EXPECT_TRUE(store->capsForHash(kExodusVer, std::string("sha-1")));
}

// Results that answer no query sent by the module must leave the storage and the delegate
// untouched.
TEST_F(CapabilitiesOnStream, OnlyTheAnswerToAQuerySentIsTaken) {
    // Answers nobody asked for, from made-up addresses, are not ours.
    for (int i = 0; i < 5; ++i)
        server.send("<iq type='result' id='made-up" + std::to_string(i) + "' from='stranger@example.test/r" +
                    std::to_string(i) + "'>" + kExodusQuery + "</iq>");
    presence("friend@example.test/r", kExodusVer);
    roundTrip();
    auto asked = queriesTo("friend@example.test/r");
    ASSERT_EQ(asked.size(), 1u);
    // Nor is an answer with another id, or the right id from someone else.
    server.send("<iq type='result' id='not-the-query' from='friend@example.test/r'>" + kExodusQuery + "</iq>");
    answer(asked[0], "other@example.test/r", kExodusQuery);
    roundTrip();
    EXPECT_TRUE(found.jids.empty());
    EXPECT_FALSE(store->capsForHash(kExodusVer, std::string("sha-1")));
    for (int i = 0; i < 5; ++i) {
        const auto stranger = *XMPPJID::jidWithString("stranger@example.test/r" + std::to_string(i));
        EXPECT_FALSE(store->resourceForJID(stranger));
        EXPECT_FALSE(store->capabilitiesForJID(stranger));
    }
    EXPECT_TRUE(caps->isDiscoRequestPending(*XMPPJID::jidWithString(std::string("friend@example.test/r"))));

    // Only a result whose id and sender both match the pending query completes it.
    answer(asked[0], "friend@example.test/r", kExodusQuery);
    roundTrip();
    EXPECT_EQ(found.jids, (std::vector<std::string>{"friend@example.test/r"}));
    // Once answered, the same answer again is nobody's.
    answer(asked[0], "friend@example.test/r", kExodusQuery);
    roundTrip();
    EXPECT_EQ(found.jids.size(), 1u);
}

// Three contacts share one string. The first two answers are refused, and each refusal must move
// the queue on to the next contact.
TEST_F(CapabilitiesOnStream, AnswersTooLargeOrTooDeepAreRefusedAndTheNextIsAsked) {
    presence("large@example.test/r", kExodusVer);
    presence("deep@example.test/r", kExodusVer);
    presence("good@example.test/r", kExodusVer);
    roundTrip();
    auto toLarge = queriesTo("large@example.test/r");
    ASSERT_EQ(toLarge.size(), 1u);
    std::string features;
    // Appends features until the list alone is longer than kXMPPCapabilitiesMaxAnswerBytes, so the
    // full answer is certainly over the limit.
    for (int i = 0; features.size() <= kXMPPCapabilitiesMaxAnswerBytes; ++i)
        features += "<feature var='urn:example:feature:" + std::to_string(i) + "'/>";
    answer(toLarge[0], "large@example.test/r",
           "<query xmlns='http://jabber.org/protocol/disco#info'>" + features + "</query>");
    roundTrip();
    auto toDeep = queriesTo("deep@example.test/r");
    ASSERT_EQ(toDeep.size(), 1u);
    // Deeper than libxml2 reads a document back (256 levels), the depth at
    // which such an answer once was stored yet could not be read again.
    std::string nested;
    // Builds 300 nested levels: 300 opening tags followed by 300 closing ones.
    for (int i = 0; i < 300; ++i) nested += "<x>";
    for (int i = 0; i < 300; ++i) nested += "</x>";
    answer(toDeep[0], "deep@example.test/r", "<query xmlns='http://jabber.org/protocol/disco#info'>" + nested + "</query>");
    roundTrip();
    for (const char* j : {"large@example.test/r", "deep@example.test/r"}) {
        const auto jid = *XMPPJID::jidWithString(std::string(j));
        bool failed = false;
        // Only the failed flag is requested; every other out parameter is null.
        store->getCapabilitiesKnown(nullptr, &failed, nullptr, nullptr, nullptr, nullptr, nullptr, jid);
        EXPECT_TRUE(failed) << j;
        // A refused answer is not stored for its sender.
        EXPECT_FALSE(store->capabilitiesForJID(jid)) << j;
    }
    EXPECT_TRUE(found.jids.empty());

    auto toGood = queriesTo("good@example.test/r");
    ASSERT_EQ(toGood.size(), 1u);
    answer(toGood[0], "good@example.test/r", kExodusQuery);
    roundTrip();
    // The verified answer holds for everyone who advertised its string.
    EXPECT_EQ(found.jids,
              (std::vector<std::string>{"large@example.test/r", "deep@example.test/r", "good@example.test/r"}));
    for (const char* j : {"large@example.test/r", "deep@example.test/r", "good@example.test/r"}) {
        const auto kept = store->capabilitiesForJID(*XMPPJID::jidWithString(std::string(j)));
        ASSERT_TRUE(kept) << j;
        EXPECT_EQ(hashCapabilitiesFromQuery(kept.get()), kExodusVer) << j;
    }
}

// Time is virtual, so each advance fires any timeout it covers at once.
TEST_F(CapabilitiesOnStream, SilenceAndErrorsMoveOnAndFinallyMarkEveryoneFailed) {
    test::VirtualClock clock;
    presence("a@example.test/r", kExodusVer);
    presence("b@example.test/r", kExodusVer);
    presence("c@example.test/r", kExodusVer);
    roundTrip();
    ASSERT_EQ(queriesTo("a@example.test/r").size(), 1u);
    // Advancing 30 seconds of virtual time is enough for a's query to time out, and the next
    // contact is then asked.
    clock.advance(30.0);  // a stays silent
    roundTrip();
    auto toB = queriesTo("b@example.test/r");
    ASSERT_EQ(toB.size(), 1u);
    // An error reply from b ends b's request the same way a timeout does, and c is asked next.
    server.send("<iq type='error' id='" + *attributeStringValueForName(*toB[0], "id") +
                "' from='b@example.test/r'><query xmlns='http://jabber.org/protocol/disco#info'/></iq>");
    roundTrip();
    ASSERT_EQ(queriesTo("c@example.test/r").size(), 1u);
    // c's timeout finishes the queue. All three contacts end up failed, none is pending, and the
    // delegate was never told.
    clock.advance(30.0);
    roundTrip();
    for (const char* j : {"a@example.test/r", "b@example.test/r", "c@example.test/r"}) {
        bool failed = false;
        store->getCapabilitiesKnown(nullptr, &failed, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    *XMPPJID::jidWithString(std::string(j)));
        EXPECT_TRUE(failed) << j;
        EXPECT_FALSE(caps->isDiscoRequestPending(*XMPPJID::jidWithString(std::string(j)))) << j;
    }
    EXPECT_TRUE(found.jids.empty());
    // A failed address is not asked again by hand.
    caps->fetchCapabilitiesForJID(*XMPPJID::jidWithString(std::string("a@example.test/r")));
    roundTrip();
    EXPECT_EQ(queriesTo("a@example.test/r").size(), 1u);
}

TEST_F(CapabilitiesOnStream, EntitiesWithoutHashesAreAskedOnlyWhenWanted) {
    // One presence has a caps element without a hash attribute (a ver plus ext), and the other has
    // no caps element at all. With the default setting, neither causes a query.
    server.send("<presence from='old@example.test/r'><c xmlns='http://jabber.org/protocol/caps' node='http://old' "
                "ver='1.0' ext='a b'/></presence><presence from='bare@example.test/r'/>");
    roundTrip();
    EXPECT_TRUE(queriesTo("old@example.test/r").empty());
    // After enabling automatic fetching, the same two presences are sent again and each leads to
    // one query.
    caps->setAutoFetchNonHashedCapabilities(true);
    server.send("<presence from='old@example.test/r'><c xmlns='http://jabber.org/protocol/caps' node='http://old' "
                "ver='1.0' ext='a b'/></presence><presence from='bare@example.test/r'/>");
    roundTrip();
    auto toOld = queriesTo("old@example.test/r");
    auto toBare = queriesTo("bare@example.test/r");
    ASSERT_EQ(toOld.size(), 1u);
    ASSERT_EQ(toBare.size(), 1u);
    // The node is the advertised node followed by '#' and the ver; ext plays no part in it.
    EXPECT_EQ(attributeStringValueForName(*elementForName(*toOld[0], "query"), "node"), "http://old#1.0");
    // A presence without caps gives no node to ask for, so the query has no node attribute.
    EXPECT_FALSE(elementForName(*toBare[0], "query")->attributeForName("node"));
    // With no hash to check it against, the answer is accepted as it stands, reported to the
    // delegate and stored.
    answer(toBare[0], "bare@example.test/r", "<query xmlns='http://jabber.org/protocol/disco#info'><feature var='x'/></query>");
    roundTrip();
    EXPECT_EQ(found.jids, (std::vector<std::string>{"bare@example.test/r"}));
    EXPECT_TRUE(store->areCapabilitiesKnownForJID(*XMPPJID::jidWithString(std::string("bare@example.test/r"))));
}

}  // namespace
}  // namespace pv
