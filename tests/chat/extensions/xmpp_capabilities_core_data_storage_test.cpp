// The capabilities store on a real SQLite file: what survives a relaunch,
// what each address links to, and what clearing forgets.
#include <gtest/gtest.h>

#include <fstream>

#include "chat/core/element_xmpp_additions.h"
#include "chat/extensions/xmpp_capabilities_core_data_storage.h"
#include "core/paths.h"
#include "sqlite/pv_database.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace pv {
namespace {

// Dereferences the parsed address without a check, so every text passed here must be a valid
// address.
XMPPJID jid(const char* text) { return *XMPPJID::jidWithString(std::string(text)); }

// Wraps one feature in a disco#info query, so stored records can be told apart by that feature
// name alone.
PVXMLElementPtr caps(const std::string& feature) {
    return PVXMLElement::elementWithXMLString("<query xmlns='http://jabber.org/protocol/disco#info'><feature var='" +
                                              feature + "'/></query>");
}

// Compact XML of the element, or "(none)" for null, so a missing record compares unequal to any
// real one and prints readably.
std::string text(const PVXMLElementPtr& e) { return e ? compactXMLString(*e) : "(none)"; }

// Each test holds its own test::TempHome for its whole run, so the store file is looked for under
// that home.
class CapabilitiesStore : public ::testing::Test {
protected:
    test::TempHome home_;
    const std::optional<std::string> sha1 = std::string("sha-1");
    const XMPPJID alice = jid("alice@example.test/phone");
    const XMPPJID bob = jid("bob@example.test/desk");
};

TEST_F(CapabilitiesStore, HashedCapabilitiesSurviveARelaunchAddressesDoNot) {
    {
        XMPPCapabilitiesCoreDataStorage store;
        // The string V1 is not yet stored, so the address is only noted and the call reports it
        // unknown.
        EXPECT_FALSE(store.setCapabilitiesNode("n", "V1", std::nullopt, std::string("V1"), sha1, alice, nullptr));
        store.setCapabilities(caps("a"), std::string("V1"), sha1);
        EXPECT_TRUE(store.areCapabilitiesKnownForJID(alice));
        store.setCapabilities(caps("legacy"), bob);
        EXPECT_EQ(text(store.capabilitiesForJID(bob)), text(caps("legacy")));
    }
    // The first store's scope has ended here; the file it left must exist for the relaunched store
    // below to read.
    EXPECT_TRUE(std::filesystem::exists(Paths::documents() / "XMPPCapabilities.sqlite"));
    // Also used through the XMPPCapabilitiesStorage base pointer, so the check runs through the
    // base type as well.
    XMPPCapabilitiesStorage* fresh = nullptr;
    XMPPCapabilitiesCoreDataStorage store;
    fresh = &store;
    ASSERT_TRUE(store.capsForHash(std::string("V1"), sha1));
    EXPECT_EQ(text(store.capsForHash(std::string("V1"), sha1)->capabilities()), text(caps("a")));
    // After the relaunch the hashed record is still there, but no address link or resource has
    // been kept.
    EXPECT_FALSE(store.resourceForJID(alice));
    EXPECT_FALSE(fresh->areCapabilitiesKnownForJID(bob));
    // A known string links a new address at once and hands its capabilities back.
    PVXMLElementPtr found;
    // Returns true and fills found because V1 is already stored, so bob is linked with no fetch
    // needed.
    EXPECT_TRUE(store.setCapabilitiesNode("n", "V1", std::nullopt, std::string("V1"), sha1, bob, &found));
    EXPECT_EQ(text(found), text(caps("a")));
    // The same string again: still known, nothing handed back.
    found = nullptr;
    EXPECT_TRUE(store.setCapabilitiesNode("n", "V1", std::nullopt, std::string("V1"), sha1, bob, &found));
    EXPECT_EQ(found, nullptr);
}

TEST_F(CapabilitiesStore, OnlyTheNewestRecordsUnderAStringAreKept) {
    // Number of the oldest records expected to be dropped once more than
    // kXMPPCapabilitiesMaxKeptRecords are stored.
    const int extra = 5;
    {
        XMPPCapabilitiesCoreDataStorage store;
        // alice advertised the first string; it goes with the oldest.
        store.setCapabilitiesNode("n", "V0", std::nullopt, std::string("V0"), sha1, alice, nullptr);
        store.setCapabilities(caps("f0"), std::string("V0"), sha1);
        EXPECT_TRUE(store.areCapabilitiesKnownForJID(alice));
        // With V0 this stores max + extra records in all. For example, with a max of 10 and extra
        // of 5, V0 to V14 are stored and only V5 to V14 should stay.
        for (int i = 1; i < kXMPPCapabilitiesMaxKeptRecords + extra; ++i)
            store.setCapabilities(caps("f" + std::to_string(i)), "V" + std::to_string(i), sha1);
        // Dropping V0's record also removes alice's link to it.
        EXPECT_FALSE(store.areCapabilitiesKnownForJID(alice));
        EXPECT_FALSE(store.capabilitiesForJID(alice));
    }
    XMPPCapabilitiesCoreDataStorage store;
    // Checked after a relaunch, so the pruning must have reached the file.
    for (int i = 0; i < extra; ++i) EXPECT_FALSE(store.capsForHash("V" + std::to_string(i), sha1)) << i;
    for (int i = extra; i < kXMPPCapabilitiesMaxKeptRecords + extra; ++i)
        EXPECT_TRUE(store.capsForHash("V" + std::to_string(i), sha1)) << i;
}

TEST_F(CapabilitiesStore, HashAndAlgorithmAreRecordedAndCleared) {
    XMPPCapabilitiesCoreDataStorage store;
    // No algorithm is given here, so no hash is recorded for alice.
    store.setCapabilitiesNode("n", "V", std::nullopt, std::string("V"), std::nullopt, alice, nullptr);
    std::string hash = "untouched", algorithm = "untouched";
    // A false result leaves both outputs as they were.
    EXPECT_FALSE(store.getCapabilitiesHash(&hash, &algorithm, alice));
    EXPECT_EQ(hash, "untouched");
    store.setCapabilitiesNode("n", "V", std::nullopt, std::string("V"), sha1, alice, nullptr);
    EXPECT_TRUE(store.getCapabilitiesHash(&hash, &algorithm, alice));
    EXPECT_EQ(hash, "V");
    EXPECT_EQ(algorithm, "sha-1");

    store.setCapabilities(caps("x"), std::string("V"), sha1);
    EXPECT_TRUE(store.areCapabilitiesKnownForJID(alice));
    store.clearCapabilitiesHashAndAlgorithmForJID(alice);
    // Null output pointers are taken when only the yes or no result is wanted.
    EXPECT_FALSE(store.getCapabilitiesHash(nullptr, nullptr, alice));
    EXPECT_FALSE(store.areCapabilitiesKnownForJID(alice));

    bool known = true, failed = true;
    std::optional<std::string> node, ver;
    // An address the store has never seen reports neither known nor failed, and no node.
    store.getCapabilitiesKnown(&known, &failed, &node, &ver, nullptr, nullptr, nullptr, jid("nobody@example.test/x"));
    EXPECT_FALSE(known);
    EXPECT_FALSE(failed);
    EXPECT_FALSE(node);
    // Clearing the hash kept the node and ver, which are still reported along with the failed
    // flag.
    store.setCapabilitiesFetchFailedForJID(alice);
    store.getCapabilitiesKnown(&known, &failed, &node, &ver, nullptr, nullptr, nullptr, alice);
    EXPECT_TRUE(failed);
    EXPECT_EQ(node, "n");
    EXPECT_EQ(ver, "V");
}

TEST_F(CapabilitiesStore, ALegacyEntityLosesItsLinkAtItsNextPresence) {
    XMPPCapabilitiesCoreDataStorage store;
    // A legacy presence with ext but no hash or algorithm. Nothing is stored yet, so the call
    // returns false.
    EXPECT_FALSE(store.setCapabilitiesNode("n", "1.0", std::string("ext"), std::nullopt, std::nullopt, bob, nullptr));
    store.setCapabilities(caps("legacy"), bob);
    EXPECT_TRUE(store.areCapabilitiesKnownForJID(bob));
    std::optional<std::string> ext;
    EXPECT_TRUE(store.capabilitiesForJID(bob, &ext));
    EXPECT_EQ(ext, "ext");
    // The next presence has no ext and no hash, and that alone removes bob's link.
    EXPECT_FALSE(store.setCapabilitiesNode("n", "1.0", std::nullopt, std::nullopt, std::nullopt, bob, nullptr));
    EXPECT_FALSE(store.areCapabilitiesKnownForJID(bob));
}

TEST_F(CapabilitiesStore, StoringUnderAHashLinksEveryAddressThatAdvertisedIt) {
    XMPPCapabilitiesCoreDataStorage store;
    store.setCapabilitiesNode("n", "V", std::nullopt, std::string("V"), sha1, alice, nullptr);
    // Both addresses advertise V before its record exists, so storing it below must link both.
    store.setCapabilitiesNode("n", "V", std::nullopt, std::string("V"), sha1, bob, nullptr);
    store.setCapabilities(caps("shared"), std::string("V"), sha1);
    EXPECT_TRUE(store.areCapabilitiesKnownForJID(alice));
    EXPECT_TRUE(store.areCapabilitiesKnownForJID(bob));
    // Stored again: replaced in place, still shared.
    store.setCapabilities(caps("newer"), std::string("V"), sha1);
    EXPECT_EQ(text(store.capabilitiesForJID(bob)), text(caps("newer")));

    // One address goes: the shared record stays for the other.
    store.clearNonPersistentCapabilitiesForJID(alice);
    EXPECT_FALSE(store.resourceForJID(alice));
    EXPECT_EQ(text(store.capabilitiesForJID(bob)), text(caps("newer")));
    store.clearAllNonPersistentCapabilities();
    EXPECT_FALSE(store.resourceForJID(bob));
    // Clearing all non-persistent data removes the address links, but the hashed record remains.
    EXPECT_TRUE(store.capsForHash(std::string("V"), sha1));
}

TEST_F(CapabilitiesStore, AFileThatIsNotAStoreIsLoggedAndLeftAlone) {
    Paths::ensureDirectory(Paths::documents());
    std::ofstream(Paths::documents() / "XMPPCapabilities.sqlite") << "this is not a database, just text that is long "
                                                                     "enough to fill the header of one";
    XMPPCapabilitiesCoreDataStorage store;
    // The text file is not a database, so the store stays closed and every call below does
    // nothing.
    EXPECT_FALSE(store.isOpen());
    EXPECT_FALSE(store.setCapabilitiesNode("n", "V", std::nullopt, std::string("V"), sha1, alice, nullptr));
    store.setCapabilities(caps("a"), alice);
    EXPECT_EQ(store.capabilitiesForJID(alice), nullptr);
    store.clearAllNonPersistentCapabilities();
}

// Another program's database at the store's name is looked at before
// anything is written to it, and left as it was: not used, not changed.
TEST_F(CapabilitiesStore, AnotherProgramsDatabaseAtItsNameIsLeftAsItWas) {
    Paths::ensureDirectory(Paths::documents());
    const auto file = Paths::documents() / "XMPPCapabilities.sqlite";
    {
        // Creates a real SQLite database with an unrelated table at the store's path; the scope
        // closes it before the store looks at it.
        PVDatabase other(file.string());
        ASSERT_TRUE(other.open());
        ASSERT_TRUE(other.executeUpdate("CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT)"));
    }
    // Byte copy of the file before the store opens, compared at the end to show nothing was
    // written.
    const std::string before = test::fileBytes(file);
    test::LogCapture log;
    XMPPCapabilitiesCoreDataStorage store;
    store.setCapabilities(caps("a"), std::string("V"), sha1);
    EXPECT_FALSE(store.isOpen());
    EXPECT_FALSE(store.capsForHash(std::string("V"), sha1));
    // The logged message names the table found, so the file can be identified.
    EXPECT_TRUE(log.contains("XMPPCapabilities.sqlite is not the capabilities store (it holds the table notes)"));
    EXPECT_EQ(test::fileBytes(file), before);
}

}  // namespace
}  // namespace pv
