// Capabilities between real clients through Prosody: another entity's are
// asked for, verified and kept, found again in the store after a relaunch,
// and a wrong answer is not kept under its advertised string.
#include <gtest/gtest.h>

#include "chat/core/element_xmpp_additions.h"
#include "chat/extensions/prosody_fixture.h"
#include "chat/extensions/xmpp_capabilities.h"
#include "chat/extensions/xmpp_capabilities_core_data_storage.h"
#include "chat/extensions/xmpp_ping.h"

namespace pv {
namespace {

using test::waitFor;

// A client that only advertises and answers keeps nothing.
struct NoStore : XMPPCapabilitiesStorage {
    // Every query reports nothing known and every setter is ignored, so Bob learns nothing about
    // others.
    bool areCapabilitiesKnownForJID(const XMPPJID&) override { return false; }
    bool setCapabilitiesNode(const std::optional<std::string>&, const std::optional<std::string>&,
                             const std::optional<std::string>&, const std::optional<std::string>&,
                             const std::optional<std::string>&, const XMPPJID&, PVXMLElementPtr*) override {
        return false;
    }
    void getCapabilitiesKnown(bool*, bool*, std::optional<std::string>*, std::optional<std::string>*,
                              std::optional<std::string>*, std::optional<std::string>*, std::optional<std::string>*,
                              const XMPPJID&) override {}
    bool getCapabilitiesHash(std::string*, std::string*, const XMPPJID&) override { return false; }
    void clearCapabilitiesHashAndAlgorithmForJID(const XMPPJID&) override {}
    void setCapabilities(const PVXMLElementPtr&, const std::optional<std::string>&, const std::optional<std::string>&) override {}
    void setCapabilities(const PVXMLElementPtr&, const XMPPJID&) override {}
    PVXMLElementPtr capabilitiesForJID(const XMPPJID&, std::optional<std::string>*) override { return nullptr; }
    void setCapabilitiesFetchFailedForJID(const XMPPJID&) override {}
    void clearNonPersistentCapabilitiesForJID(const XMPPJID&) override {}
    void clearAllNonPersistentCapabilities() override {}
    XMPPCapabilities* parent() const override { return nullptr; }
    void setParent(XMPPCapabilities*) override {}
};

// Records the full JID of each discovery, in the order they occur.
struct Discovered : XMPPCapabilitiesDelegate {
    std::vector<std::string> jids;
    void xmppCapabilitiesDidDiscoverCapabilities(XMPPCapabilities&, const PVXMLElementPtr&, const XMPPJID& j) override {
        jids.push_back(j.full());
    }
};

class CapabilitiesOnProsody : public test::ExtensionsOnProsody {
protected:
    // Counts the disco#info get requests this peer has received, which tells whether Alice asked
    // again.
    int discoQueriesReceived(test::TestPeer& peer) {
        int n = 0;
        for (auto& iq : peer.iqs)
            if (attributeStringValueForName(*iq, "type") == "get" &&
                elementForName(*iq, "query", "http://jabber.org/protocol/disco#info"))
                ++n;
        return n;
    }
};

TEST_F(CapabilitiesOnProsody, LearntVerifiedKeptAndFoundAgainAfterARelaunch) {
    auto alice = login("alice");
    auto aliceStore = std::make_shared<XMPPCapabilitiesCoreDataStorage>();
    auto aliceCaps = XMPPModule::create<XMPPCapabilities>(alice->stream(), aliceStore);
    Discovered found;
    aliceCaps->addDelegate(&found);

    test::TestPeer bob("bob", "localhost", server_->port(), "secret");
    // Bob advertises capabilities and, through XMPPPing, the ping feature, but keeps nothing
    // himself.
    auto bobCaps = XMPPModule::create<XMPPCapabilities>(bob.stream(), std::make_shared<NoStore>());
    auto bobPing = XMPPModule::create<XMPPPing>(bob.stream());
    ASSERT_TRUE(bob.login());
    // The verification string Bob advertised after login is what Alice's store should be keyed by.
    const auto bobVer = bobCaps->lastHash();
    ASSERT_TRUE(bobVer);
    // Directed presence carries Bob's capabilities to Alice, which makes her module look them up.
    bob.send("<presence to='" + full("alice") + "'/>");
    ASSERT_TRUE(waitFor([&] { return !found.jids.empty(); })) << server_->log();
    EXPECT_EQ(found.jids, (std::vector<std::string>{full("bob")}));
    // The store is keyed by verification string and hash algorithm, and the kept features include
    // ping.
    auto kept = aliceStore->capsForHash(bobVer, std::string("sha-1"));
    ASSERT_TRUE(kept);
    EXPECT_NE(kept->capabilitiesStr.find("urn:xmpp:ping"), std::string::npos);

    // A relaunch: a new store on the same file and a new module.
    aliceCaps.reset();
    aliceStore.reset();
    auto relaunched = std::make_shared<XMPPCapabilitiesCoreDataStorage>();
    aliceCaps = XMPPModule::create<XMPPCapabilities>(alice->stream(), relaunched);
    aliceCaps->addDelegate(&found);
    // The JID-to-resource link is not found in the new store before Bob's next presence.
    EXPECT_FALSE(relaunched->resourceForJID(jid(full("bob"))));
    // The query count is taken before the second presence. An equal count afterwards means the
    // capabilities came from the store without a new query.
    const int asked = discoQueriesReceived(bob);
    bob.send("<presence to='" + full("alice") + "'><show>away</show></presence>");
    ASSERT_TRUE(waitFor([&] { return found.jids.size() == 2; }));
    EXPECT_EQ(found.jids.back(), full("bob"));
    // A round trip through the server before counting, so any query Alice sent after the presence
    // has had time to reach Bob.
    ASSERT_TRUE(serverRoundTrip(bob));
    EXPECT_EQ(discoQueriesReceived(bob), asked);
    EXPECT_TRUE(relaunched->areCapabilitiesKnownForJID(jid(full("bob"))));
}

TEST_F(CapabilitiesOnProsody, AnAnswerThatDoesNotMatchItsHashIsNotKeptUnderIt) {
    auto alice = login("alice");
    auto store = std::make_shared<XMPPCapabilitiesCoreDataStorage>();
    auto caps = XMPPModule::create<XMPPCapabilities>(alice->stream(), store);
    Discovered found;
    caps->addDelegate(&found);
    auto carol = login("carol");
    // A verification string that the answer sent below does not hash to.
    const std::string fakeVer = "AAAAAAAAAAAAAAAAAAAAAAAAAAA=";
    carol->send("<presence to='" + full("alice") + "'><c xmlns='http://jabber.org/protocol/caps' hash='sha-1' node='" +
                kXMPPCapabilitiesNode + "' ver='" + fakeVer + "'/></presence>");
    PVXMLElementPtr query;
    ASSERT_TRUE(waitFor([&] {
        for (auto& iq : carol->iqs)
            if (elementForName(*iq, "query", "http://jabber.org/protocol/disco#info")) query = iq;
        return query != nullptr;
    }));
    // The request names the node as kXMPPCapabilitiesNode, a "#", then the advertised string.
    EXPECT_EQ(attributeStringValueForName(*elementForName(*query, "query"), "node"),
              std::string(kXMPPCapabilitiesNode) + "#" + fakeVer);
    // Answers with the request's id and a single feature that does not match the fake hash.
    carol->send("<iq type='result' to='" + full("alice") + "' id='" + *attributeStringValueForName(*query, "id") +
                "'><query xmlns='http://jabber.org/protocol/disco#info'><feature var='urn:example:other'/></query></iq>");
    // Discovery is still reported to the delegate for a mismatched answer.
    ASSERT_TRUE(waitFor([&] { return !found.jids.empty(); }));
    // Nothing is stored under the fake string and no hash is recorded for Carol, yet her features
    // are kept under her JID.
    EXPECT_FALSE(store->capsForHash(fakeVer, std::string("sha-1")));
    EXPECT_FALSE(store->getCapabilitiesHash(nullptr, nullptr, jid(full("carol"))));
    auto own = store->capabilitiesForJID(jid(full("carol")));
    ASSERT_TRUE(own);
    EXPECT_NE(compactXMLString(*own).find("urn:example:other"), std::string::npos);
}

}  // namespace
}  // namespace pv
