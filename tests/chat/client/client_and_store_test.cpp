/*
 * Unit tests for three client-side pieces, each fed hand-built stanzas, records or JSON. The
 * client's static readers turn a message body into data updates, and a presence into user info.
 * The roster store lives in a temporary home directory, and one test damages its SQLite file
 * through a second connection. The SRV sorter gets its random draw from an injected callback, so
 * weighted picks can be checked draw by draw. The helpers build messages, roster items, presences
 * and SRV records.
 */
#include <gtest/gtest.h>

#include "chat/client/chtclt.h"
#include "chat/core/element_xmpp_additions.h"
#include "chat/srv/rf_srv_resolver.h"

#include <fstream>

#include "sqlite/pv_database.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace pv {
namespace {

// Builds a message stanza with only a from attribute and a body child, so each case varies just
// the sender and the body text.
XMPPMessage message(const std::string& from, const std::string& body) {
    auto m = PVXMLNode::elementWithName("message");
    m->addAttribute(PVXMLNode::attributeWithName("from", from));
    m->addChild(PVXMLNode::elementWithName("body", body));
    return XMPPMessage::messageFromElement(m);
}

TEST(DataUpdatePush, ReadsOnlyTheServiceAccountsUpdates) {
    const std::string all =
        R"({"data_update":[{"data_type":"friends_update","friend_type":"community"},)"
        R"({"data_type":"friends_update","friend_type":"addr"},{"data_type":"bound_accounts_change"},)"
        R"({"data_type":"bound_accounts_change"}]})";
    // The array has four entries but three updates come back, so one entry is skipped. A sender
    // with a resource part is still accepted.
    auto updates = Chtclt::dataUpdatesFromMessage(message("parlavox@svc/x", all));
    ASSERT_TRUE(updates);
    EXPECT_EQ(updates->size(), 3u);
    struct Case {
        const char* from;
        std::string body;
        bool read;
    };
    // Each case is expected to fail except the two marked true. An upper-case sender fails, so the
    // sender check is case-sensitive, and so does a foreign sender or a body with a leading space.
    // A lone friends_update with no friend_type fails, as does a non-array data_update or broken
    // JSON. The first percent-encoded body is read and the second is not. In the last case, the
    // number entry and the null data_type entry are skipped while the valid entry is still read.
    const std::vector<Case> cases = {
        {"Parlavox@svc", all, false},
        {"other@svc", all, false},
        {"parlavox@svc", " " + all, false},
        {"parlavox@svc", R"({"data_update":[{"data_type":"friends_update"}]})", false},
        {"parlavox@svc", R"({"data_update":"x"})", false},
        {"parlavox@svc", "{not json", false},
        {"parlavox@svc", "%7B%22data_update%22%3A%5B%7B%22data_type%22%3A%22bound_accounts_change%22%7D%5D%7D", true},
        {"parlavox@svc", "%7B%FF%FE", false},
        {"parlavox@svc", R"({"data_update":[1,{"data_type":null},{"data_type":"friends_update","friend_type":"addr"}]})", true},
    };
    // The index is streamed into the failure message so a failing case can be told apart.
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(Chtclt::dataUpdatesFromMessage(message(cases[i].from, cases[i].body)).has_value(), cases[i].read) << i;
}

// A sender with no user part gives no info at all. A bare user sender gives two entries, and
// adding to and type gives four. isOnline is true for an error presence and false only for
// unavailable.
TEST(DataUpdatePush, PresenceUserInfoEndsAtTheFirstMissingValue) {
    auto p = [](const char* xml) { return XMPPPresence::presenceFromElement(PVXMLElement::elementWithXMLString(xml)); };
    EXPECT_TRUE(Chtclt::presenceUserInfo(p("<presence from='server.example'/>")).empty());
    EXPECT_EQ(Chtclt::presenceUserInfo(p("<presence from='a@b/c'/>")).size(), 2u);
    auto full = Chtclt::presenceUserInfo(p("<presence from='a@b/c' to='d@e' type='error'/>"));
    EXPECT_EQ(full.size(), 4u);
    EXPECT_TRUE(full["isOnline"].boolean());
    EXPECT_FALSE(Chtclt::presenceUserInfo(p("<presence from='a@b/c' to='d@e' type='unavailable'/>"))["isOnline"].boolean());
    Chtclt client;
    // Switching push presence off sends a plain presence carrying a disable child in the push
    // namespace.
    EXPECT_EQ(compactXMLString(*client.pushPresenceSwitch(false)),
              "<presence><disable xmlns=\"http://parlavox.com/protocol/presence#push\"/></presence>");
}

PVXMLElementPtr item(const char* xml) { return PVXMLElement::elementWithXMLString(xml); }
XMPPPresence presence(const char* xml) { return XMPPPresence::presenceFromElement(PVXMLElement::elementWithXMLString(xml)); }

TEST(RosterStore, ItemsPresencesAndPrimaryResource) {
    test::TempHome home;
    std::filesystem::create_directories(home.path() / "Documents");
    // A leftover file at the store's path must not survive: the new store starts with no users.
    std::ofstream(home.path() / "Documents" / "XMPPRoster.sqlite") << "old";
    XMPPRosterCoreDataStorage store;
    EXPECT_TRUE(store.allUsers().empty());  // the old file is gone

    // Between begin and end of population the store takes a batch of items. The result after the
    // end is three users, for a, b and c.
    store.beginRosterPopulation();
    store.handleRosterItem(item("<item jid='a@x' subscription='none'/>"));
    store.handleRosterItem(item("<item jid='b@x' subscription='none' ask='subscribe'/>"));
    store.handleRosterItem(item("<item jid='c@x' subscription='both' name='Cee'><group></group></item>"));
    store.handleRosterItem(item("<item jid='c@x' subscription='both'/>"));
    store.handleRosterItem(item("<item subscription='both'/>"));
    store.endRosterPopulation();
    EXPECT_EQ(store.allUsers().size(), 3u);  // two records for c during population
    auto b = store.userForJID(XMPPJID::jidWithString(std::string("b@x")));
    ASSERT_TRUE(b);
    // A pending ask=subscribe item lands in the default "mycontact" group and in section 2, the
    // offline section in the later checks.
    EXPECT_TRUE(b->isPendingApproval());
    EXPECT_EQ(b->groupId(), "mycontact");
    EXPECT_EQ(b->section(), 2);

    // An item outside population updates an existing user. The second d item carries no name, so
    // the display name falls back to the bare JID.
    store.handleRosterItem(item("<item jid='d@x' subscription='to' name='Dee'/>"));
    store.handleRosterItem(item("<item jid='d@x' subscription='both'/>"));
    auto d = store.userForJID(XMPPJID::jidWithString(std::string("d@x")));
    EXPECT_EQ(d->subscription(), "both");
    EXPECT_EQ(d->displayName(), "d@x");

    // The primary resource is the one with the highest priority: priority 5 beats 1. Its away show
    // puts d in section 1.
    store.handlePresence(presence("<presence from='d@x/one'><priority>1</priority></presence>"));
    store.handlePresence(presence("<presence from='d@x/five'><priority>5</priority><show>away</show></presence>"));
    EXPECT_EQ(d->primaryResource()->jidStr(), "d@x/five");
    EXPECT_EQ(d->section(), 1);
    EXPECT_EQ(d->primaryResource()->presence()->show(), "away");
    // When the priority-5 resource goes unavailable, the priority-1 resource becomes primary. It
    // has no show, so d moves to section 0.
    store.handlePresence(presence("<presence from='d@x/five' type='unavailable'/>"));
    EXPECT_EQ(d->primaryResource()->jidStr(), "d@x/one");
    EXPECT_EQ(d->section(), 0);
    // A negative priority counts as offline (section 2) even though the resource itself is kept.
    store.handlePresence(presence("<presence from='d@x/one'><priority>-1</priority></presence>"));
    EXPECT_FALSE(d->isOnline());
    EXPECT_EQ(d->section(), 2);
    EXPECT_EQ(d->unsortedResources().size(), 1u);
    // A presence from a JID that is not in the roster adds no resource.
    store.handlePresence(presence("<presence from='stranger@x/r'/>"));
    EXPECT_EQ(store.allResources().size(), 1u);

    // Clearing resources leaves the four users a, b, c and d in place.
    store.clearAllResources();
    EXPECT_TRUE(store.allResources().empty());
    EXPECT_EQ(store.allUsers().size(), 4u);
    // subscription='remove' deletes d. Removing a JID that was never stored creates nothing.
    store.handleRosterItem(item("<item jid='d@x' subscription='remove'/>"));
    store.handleRosterItem(item("<item jid='zz@x' subscription='remove'/>"));
    EXPECT_FALSE(store.userForJID(XMPPJID::jidWithString(std::string("d@x"))));
    EXPECT_FALSE(store.userForJID(XMPPJID::jidWithString(std::string("zz@x"))));
    store.clearAllUsersAndResources();
    EXPECT_TRUE(store.allUsers().empty());
}

// A change the store cannot make is an error in the log with SQLite's
// reason, never silently dropped.
TEST(RosterStore, ChangesTheStoreCannotMakeAreLoggedErrors) {
    test::TempHome home;
    XMPPRosterCoreDataStorage store;
    store.handleRosterItem(item("<item jid='a@x' subscription='both'/>"));
    ASSERT_EQ(store.allUsers().size(), 1u);
    {
        // A second connection drops the table behind the store's back. The block closes that
        // connection before the store is used again.
        PVDatabase other((home.path() / "Documents" / "XMPPRoster.sqlite").string());
        ASSERT_TRUE(other.open());
        ASSERT_TRUE(other.executeUpdate("DROP TABLE resources"));
    }
    test::LogCapture log;
    store.handlePresence(presence("<presence from='a@x/r'/>"));
    EXPECT_TRUE(log.contains("XMPPRosterCoreDataStorage: adding a resource failed: no such table: resources"))
        << ::testing::PrintToString(log.lines());
}

// An SRV record as a dictionary with a fixed port, varying only priority, weight and target.
Value srv(unsigned priority, unsigned weight, const char* target) {
    Dictionary d;
    d.set(kSRVResolverPriority, priority);
    d.set(kSRVResolverWeight, weight);
    d.set(kSRVResolverPort, 5222u);
    d.set(kSRVResolverTarget, target);
    return Value(std::move(d));
}

// sortResults takes the random draw as a callback, so each weighted pick is fixed by the test.
TEST(SRVResolver, OrdersByPriorityThenWeight) {
    auto targets = [](const Array& a) {
        std::string s;
        for (auto& v : a) s += v[kSRVResolverTarget].string();
        return s;
    };
    Array a{srv(10, 1, "a"), srv(5, 1, "b"), srv(10, 1, "c")};
    // Lower priority sorts first, so b at priority 5 leads both records at priority 10.
    RFSRVResolver::sortResults(a, [] { return 7u; });
    EXPECT_EQ(a[0][kSRVResolverTarget].string(), "b");
    Array zeros{srv(1, 0, "x"), srv(1, 0, "y")};
    // With all weights zero and a draw of 0, the expected order is y then x.
    RFSRVResolver::sortResults(zeros, [] { return 0u; });
    EXPECT_EQ(targets(zeros), "yx");
    // With weights 1 and 3, the draws 0 and 1 pick p, and the draws 2, 3 and 4 pick q. The draw is
    // checked against the running weight sums 1 and 4.
    for (std::uint32_t r = 0; r <= 4; ++r) {
        Array w{srv(1, 1, "p"), srv(1, 3, "q")};
        RFSRVResolver::sortResults(w, [r] { return r; });
        EXPECT_EQ(w[0][kSRVResolverTarget].string(), r <= 1 ? "p" : "q") << r;
    }
}

}  // namespace
}  // namespace pv
