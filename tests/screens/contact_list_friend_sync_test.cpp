// The address-book friend synchronisation against the account-server
// double: paging by version, storing only a complete download, the upload
// of the difference and the new download a newer version brings, and
// replies that are errors or of the wrong shape.
#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>

#include "addressbook/ab_contacts_helper.h"
#include "db/weibo_buddy_mgr.h"
#include "foundation/extensions/string_additions.h"
#include "json/object_json_writing.h"
#include "json/string_json_parsing.h"
#include "platform/services/user_defaults.h"
#include "chat/client/chtclt.h"
#include "screens/contact_list_view_controller.h"
#include "screens/support/screen_fixture.h"
#include "support/write_block.h"

namespace pv::test {
namespace {

using FieldMap = AccountServerDouble::FieldMap;

// Address-book friends are keyed by the md5-base64 digest of a number, never by the number itself.
// The tests and the server double both use this key.
std::string key(const std::string& number) { return md5HexDigestBase64(number); }

// One friend as the server sends it. A removed one has only type, key and category. Any other gets
// person_info with the given name or "friend <number>", a kv_id, the line "line-<number>" and push
// support.
Value addrFriend(const std::string& number, const std::string& category, int kvId = 0, const std::string& name = "") {
    Dictionary f{{"weibo_type", "addr"}, {"weibo_uid", key(number)}, {"category", category}};
    if (category != "removed") {
        f.set("person_info", Dictionary{{"screen_name", name.empty() ? "friend " + number : name}});
        f.set("kv_id", kvId);
        f.set("line_number", "line-" + number);
        f.set("is_support_push", true);
    }
    return f;
}

// A download page. In these tests a next position of 0 ends the paging, and any other value is
// asked for next.
ScriptedReply page(int version, int next, Array friends) {
    return accountServerJson(*JSONRepresentation(
        Value(Dictionary{{"friend_version", version}, {"next_position", next}, {"friends", std::move(friends)}})));
}

// What the server double has seen and will answer; shared with the
// server's thread, which may still answer after the test is done.
struct FriendServer {
    // Guards the scripts, the request logs and the gate. The handler holds it for the whole
    // answer, scripts included.
    std::mutex mutex;
    std::function<ScriptedReply(const FieldMap&)> pages, updates;
    std::vector<FieldMap> downloads;
    std::vector<Value> uploads;
    // Only the upload-reply test uses it: its pages report it, and its upload replies set it. It
    // starts at 5.
    std::atomic<int> version{5};
    // The next download at this position is answered once the gate opens.
    std::shared_ptr<ReplyGate> gate;
    std::string gatePosition;
};

class FriendSyncTest : public ScreenFixture {
protected:
    FriendSyncTest() {
        // The handler captures the shared state by value, so the state lives on while the server
        // thread answers. Without a page script it answers an empty last page at version 1.
        account_.setHandler([server = server_](const std::string& path,
                                               const FieldMap& fields) -> std::optional<ScriptedReply> {
            std::lock_guard lock(server->mutex);
            if (path == "/friend/get_friends") {
                server->downloads.push_back(fields);
                ScriptedReply reply = server->pages ? server->pages(fields) : page(1, 0, {});
                // The gate is moved out, so it holds exactly one reply: the first download at its
                // position.
                if (server->gate && fields.at("position") == server->gatePosition) reply.gate = std::move(server->gate);
                return reply;
            }
            if (path == "/friend/update_friends") {
                // The uploaded list is parsed from the update_friends field; text that is not JSON
                // becomes an empty Value.
                server->uploads.push_back(JSONValue(fields.at("update_friends")).value_or(Value()));
                return server->updates ? server->updates(fields) : accountServerJson(R"({"friend_version":1})");
            }
            return std::nullopt;
        });
    }
    ~FriendSyncTest() override {
        // An answer under way finishes first; later ones find no script.
        setPages(nullptr);
        setUpdates(nullptr);
    }
    // The next download at the position waits for the gate.
    std::shared_ptr<ReplyGate> holdDownloadAt(const std::string& position) {
        // Only one gate is held at a time; a second call replaces a gate that has not been used.
        auto gate = std::make_shared<ReplyGate>();
        std::lock_guard lock(server_->mutex);
        server_->gate = gate;
        server_->gatePosition = position;
        return gate;
    }
    void setPages(std::function<ScriptedReply(const FieldMap&)> pages) {
        std::lock_guard lock(server_->mutex);
        server_->pages = std::move(pages);
    }
    void setUpdates(std::function<ScriptedReply(const FieldMap&)> updates) {
        std::lock_guard lock(server_->mutex);
        server_->updates = std::move(updates);
    }
    std::vector<FieldMap> downloads() {
        std::lock_guard lock(server_->mutex);
        return server_->downloads;
    }
    std::vector<Value> uploads() {
        std::lock_guard lock(server_->mutex);
        return server_->uploads;
    }
    void forgetRequests() {
        std::lock_guard lock(server_->mutex);
        server_->downloads.clear();
        server_->uploads.clear();
    }
    void storeVersion(const std::string& v) { UserDefaults::standard().setObject("addr_friend_version", v); }
    std::optional<std::string> storedVersion() { return UserDefaults::standard().stringForKey("addr_friend_version"); }
    // Collects the key of each stored addr buddy. wUid is dereferenced, so every stored addr buddy
    // is expected to carry one.
    std::set<std::string> storedKeys() {
        std::set<std::string> keys;
        for (const auto& b : WeiboBuddyMgr(db_).queryWeiboBuddyListByType(std::string("addr"))) keys.insert(*b.wUid);
        return keys;
    }
    // Each opening makes a new screen, and this starts a download chain.
    void open() {
        screen_ = std::make_shared<ContactListViewController>();
        showInNavigation(screen_);
    }
    // One friend (13900000998) stored at version 7, no request seen yet.
    void startWithOneKeptFriend() {
        // Clears the stored buddies and the request logs, so counts start from zero. The log is
        // left as it is.
        WeiboBuddyMgr(db_).clearWeiboBuddy();
        CommunityBuddy kept;
        kept.wType = "addr";
        kept.wUid = key("13900000998");
        kept.screenName = "kept";
        WeiboBuddyMgr(db_).insertWeiboBuddy(kept);
        storeVersion("7");
        forgetRequests();
    }
    // Waits until the chain has gone quiet: no request for a while of main-loop turns.
    void waitForDownloads(std::size_t count) {
        ASSERT_TRUE(waitFor([&] { return downloads().size() >= count; })) << downloads().size();
        ui_->settle();
    }

    std::shared_ptr<FriendServer> server_ = std::make_shared<FriendServer>();
    std::shared_ptr<ContactListViewController> screen_;
};

TEST_F(FriendSyncTest, PagesFollowUntilTheLastOneThenEverythingIsStoredAndTheVersionKept) {
    storeVersion("7");
    CommunityBuddy old;
    old.wType = "addr";
    old.wUid = key("13900000999");
    old.screenName = "old";
    WeiboBuddyMgr(db_).insertWeiboBuddy(old);
    // The empty position gets 200 added friends and next position 200. Position 200 gets one
    // update plus the removal of the old friend. That stores 200 + 1 = 201 keys, without the old
    // one.
    setPages([](const FieldMap& f) {
        if (f.at("position").empty()) {
            Array friends;
            for (int i = 0; i < 200; ++i) friends.push_back(addrFriend(std::to_string(13800000000 + i), "added", 20000 + i));
            return page(9, 200, std::move(friends));
        }
        return page(9, 0, {addrFriend("13900000001", "updated", 30001), addrFriend("13900000999", "removed")});
    });
    open();
    // Waiting on the version means the download was stored in full, since the version changes only
    // after the last page.
    ASSERT_TRUE(waitFor([&] { return storedVersion() == std::optional<std::string>("9"); }));
    const auto requests = downloads();
    ASSERT_GE(requests.size(), 2u);
    // Both requests carry the kept version 7, count 200 and type addr.
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(requests[i].at("old_version"), "7");
        EXPECT_EQ(requests[i].at("count"), "200");
        EXPECT_EQ(requests[i].at("weibo_type"), "addr");
        EXPECT_EQ(requests[i].at("weibo_uid"), "13800000001");
    }
    EXPECT_EQ(requests[0].at("position"), "");
    EXPECT_EQ(requests[1].at("position"), "200");
    const auto keys = storedKeys();
    EXPECT_EQ(keys.size(), 201u);
    EXPECT_FALSE(keys.count(key("13900000999")));
    // The presence listeners map kv id 30001 to the updated friend's key.
    EXPECT_EQ(screen_->allAddrPresenceListeners().at("30001"), key("13900000001"));
}

TEST_F(FriendSyncTest, ADownloadThatFailsMidwayLeavesThePreviousFriendsAndVersion) {
    struct Case {
        std::string what;
        ScriptedReply secondPage;
        std::string logged;
    };
    ScriptedReply broken;
    broken.status = 500;
    broken.body = "<html>busy</html>";
    // Each case pairs a failing second page with the line it logs. The first page always adds one
    // friend, removes the kept one and points on to position 1.
    for (const Case& c : std::vector<Case>{
             {"an error", accountServerError(40022, "binding refused"), "getAddrFriendsDidReceive error!!!, errorCode:40022"},
             {"a list", accountServerJson("[1,2]"), "getAddrFriendsDidReceive data format error."},
             {"friends not a list", accountServerJson(R"({"friend_version":9,"next_position":0,"friends":"x"})"),
              "getAddrFriendsDidReceive data format error."},
             {"plain text", accountServerText("OK"), "getAddrFriendsDidReceive data format error."},
             {"a server failure", broken, "getAddrFriendsDidReceive error!!!"}}) {
        startWithOneKeptFriend();
        setPages([second = c.secondPage](const FieldMap& f) {
            if (f.at("position").empty())
                return page(9, 1, {addrFriend("13900000001", "added", 30001), addrFriend("13900000998", "removed")});
            return second;
        });
        open();
        ASSERT_TRUE(waitFor([&] { return log_.contains(c.logged); })) << c.what;
        ui_->settle();
        // Nothing from the first page was stored, so the kept friend remains and the version stays
        // at 7.
        EXPECT_EQ(storedKeys(), std::set<std::string>{key("13900000998")}) << c.what;
        EXPECT_EQ(storedVersion(), std::optional<std::string>("7")) << c.what;
        // Dropping the screen ends its chain before the next case starts.
        screen_.reset();
    }
}

// A version that cannot be kept (the settings file cannot be written) ends
// the download once its friends are stored: its upload would find the
// server ahead of the version still kept and download again, without end.
TEST_F(FriendSyncTest, AVersionThatCannotBeKeptEndsTheDownloadBeforeItsUpload) {
    // This contact gives an upload something to carry, so an upload would happen if the chain went
    // on.
    addPerson({"一", "甲", "", "", {{"13900000030", kABPersonPhoneMobileLabel}}, {}, {}});
    startWithOneKeptFriend();
    setPages([](const FieldMap&) { return page(9, 0, {addrFriend("13900000001", "added", 30001)}); });
    setUpdates([](const FieldMap&) { return accountServerJson(R"({"friend_version":9})"); });
    // The block is held in an optional, so it can be lifted partway through. holds() confirms
    // writes really are blocked.
    auto blocked = std::make_optional<test::FileWriteBlock>(UserDefaults::standard().file());
    ASSERT_TRUE(blocked->holds());
    open();
    ASSERT_TRUE(waitFor([&] { return log_.contains("the address-book friend version could not be kept"); }));
    ui_->settle();
    EXPECT_EQ(downloads().size(), 1u);
    EXPECT_TRUE(uploads().empty());
    // The new friend is stored next to the kept one, yet the version stays at 7, with one download
    // and no upload.
    EXPECT_EQ(storedKeys(), (std::set<std::string>{key("13900000998"), key("13900000001")}));
    EXPECT_EQ(storedVersion(), std::optional<std::string>("7"));

    // Once the file can be written, the next download keeps its version and uploads.
    blocked.reset();
    screen_.reset();
    // The new screen downloads from 7 again. This time it keeps 9 and uploads.
    open();
    ASSERT_TRUE(waitFor([&] { return uploads().size() == 1; }));
    EXPECT_EQ(storedVersion(), std::optional<std::string>("9"));
}

TEST_F(FriendSyncTest, APageNamingAPositionAskedForAlreadyEndsTheDownloadWithNothingStored) {
    struct Case {
        std::string what;
        // Each asked position maps to the next one its page names. In the first case 200 names 200
        // again, so the second answer stops the download after 2 requests. In the second case 400
        // points back to 200, so it stops after 3.
        std::map<std::string, int> nextAfter;  // position -> the next one the page names
        std::size_t asked;
    };
    for (const Case& c : std::vector<Case>{{"a page that stays", {{"", 200}, {"200", 200}}, 2},
                                           {"a page that points back", {{"", 200}, {"200", 400}, {"400", 200}}, 3}}) {
        startWithOneKeptFriend();
        // Clearing the log keeps the previous case's message from satisfying the wait.
        log_.clear();
        setPages([next = c.nextAfter](const FieldMap& f) {
            return page(9, next.at(f.at("position")), {addrFriend("13900000001", "added", 30001)});
        });
        open();
        ASSERT_TRUE(waitFor([&] { return log_.contains("was asked for already; the download stops"); })) << c.what;
        ui_->settle();
        EXPECT_EQ(downloads().size(), c.asked) << c.what;
        EXPECT_FALSE(screen_->isDownloading()) << c.what;
        EXPECT_EQ(storedKeys(), std::set<std::string>{key("13900000998")}) << c.what;
        EXPECT_EQ(storedVersion(), std::optional<std::string>("7")) << c.what;
        screen_.reset();
    }
}

TEST_F(FriendSyncTest, ADownloadAskedForWhileOneRunsFollowsItFromTheVersionItStored) {
    storeVersion("5");
    // Version 5 is kept, and pages from it add 13900000031 and then, at position 200, 13900000032.
    // A request from old_version 9 gets an empty page.
    setPages([](const FieldMap& f) {
        if (f.at("old_version") == "9") return page(9, 0, {});
        if (f.at("position").empty()) return page(9, 200, {addrFriend("13900000031", "added", 30031)});
        return page(9, 0, {addrFriend("13900000032", "added", 30032)});
    });
    // Holds the second page, so the push below arrives while the first download is still running.
    const auto gate = holdDownloadAt("200");
    open();
    ASSERT_TRUE(waitFor([&] { return gate->reached(); }));
    // The chat server says the friends changed while the second page is under way.
    NotificationCenter::defaultCenter().post(PN_CHTCLT_EVENT_MESSAGE, nullptr,
                                             Dictionary{{"friends_update_addr", "addr"}});
    ui_->settle();
    gate->open();
    ASSERT_TRUE(waitFor([&] { return downloads().size() >= 3 && !screen_->isDownloading(); }));
    ui_->settle();
    std::vector<std::pair<std::string, std::string>> asked;
    for (const FieldMap& f : downloads()) asked.emplace_back(f.at("position"), f.at("old_version"));
    // The push's download runs after the first ends, from the version 9 that the first stored,
    // rather than at the same time as it.
    EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::string>>{{"", "5"}, {"200", "5"}, {"", "9"}}));
    EXPECT_EQ(storedKeys(), (std::set<std::string>{key("13900000031"), key("13900000032")}));
    EXPECT_EQ(storedVersion(), std::optional<std::string>("9"));
}

TEST_F(FriendSyncTest, FriendsOfAnotherTypeOrWithoutKeyOrNameAreSkipped) {
    // Three broken copies of a valid friend, each with one field changed: its type, its key or its
    // screen name. Only the fourth, untouched friend is stored.
    Value sina = addrFriend("13900000002", "added", 30002);
    sina.mutableDictionary().set("weibo_type", "sina");
    Value keyless = addrFriend("13900000003", "added", 30003);
    keyless.mutableDictionary().set("weibo_uid", "");
    Value nameless = addrFriend("13900000004", "added", 30004);
    nameless.mutableDictionary().set("person_info", Dictionary{{"screen_name", ""}});
    // The script captures these locals by reference; the fixture's destructor clears it before
    // they would be gone.
    setPages([&](const FieldMap&) {
        return page(3, 0, {sina, keyless, nameless, addrFriend("13900000005", "added", 30005)});
    });
    open();
    ASSERT_TRUE(waitFor([&] { return storedVersion() == std::optional<std::string>("3"); }));
    EXPECT_EQ(storedKeys(), std::set<std::string>{key("13900000005")});
    EXPECT_TRUE(WeiboBuddyMgr(db_).queryWeiboBuddyListByType(std::string("sina")).empty());
    EXPECT_TRUE(log_.contains("a friend of type \"sina\" is skipped"));
    EXPECT_TRUE(log_.contains("a friend without weibo_uid is skipped"));
}

TEST_F(FriendSyncTest, TheUploadCarriesTheDifferenceAndANewerVersionDownloadsAgain) {
    // The screen name joins family and given name: {"改名", "刘"} gives "刘改名", and {"re", "Still"}
    // gives "Stillre".
    const ABRecordID linked = addPerson({"改名", "刘", "", "", {{"13900000010", kABPersonPhoneMobileLabel}}, {}, {}});
    // Of this contact's numbers, the upload holds two added objects, both for 13900000012.
    addPerson({"新", "何", "", "",
               {{"+86 139 0000 0011", kABPersonPhoneMobileLabel},
                {"139-0000-0012", std::nullopt},
                {"139-0000-0012", std::nullopt},
                {"010 6234 5678", std::nullopt}},
               {}, {}});
    addPerson({"", "", "", "", {{"13900000013", kABPersonPhoneMobileLabel}}, {}, {}});
    addPerson({"re", "Still", "", "", {{"13900000014", kABPersonPhoneMobileLabel}}, {}, {}});
    CommunityBuddy known;
    known.wType = "addr";
    known.wUid = key("13900000010");
    known.screenName = "刘旧名";
    known.abUid = linked;
    known.kvId = 30010;
    known.linenumber = "8001010";
    // A copy of the known friend under the nameless contact's key. With no name to pair with, it
    // is sent back as removed without person_info.
    CommunityBuddy gone = known;
    gone.wUid = key("13900000013");  // its only number belongs to a nameless contact now
    gone.abUid = -1;
    WeiboBuddyMgr(db_).insertWeiboBuddyList({known, gone});
    storeVersion("4");
    int served = 0;
    // The first page, at version 4, removes 13900000014, whose contact still exists, so the upload
    // adds it again. The second page, at version 5, is empty.
    setPages([&](const FieldMap&) {
        // The server reports the friend of a named contact's number as removed.
        return ++served == 1 ? page(4, 0, {addrFriend("13900000014", "removed")}) : page(5, 0, {});
    });
    // The reply's version 5 is above the kept 4, so a second download follows from 4 and then
    // keeps 5.
    setUpdates([](const FieldMap&) { return accountServerJson(R"({"friend_version":5})"); });
    open();
    ASSERT_TRUE(waitFor([&] { return storedVersion() == std::optional<std::string>("5"); }));
    ASSERT_TRUE(waitFor([&] { return uploads().size() >= 2; }));
    const Value first = uploads()[0];
    const auto object = [](const char* action, const std::string& number, const char* name) {
        Dictionary o{{"action", action}, {"weibo_type", "addr"}, {"weibo_uid", key(number)}};
        if (name) o.set("person_info", Dictionary{{"screen_name", name}});
        return Value(o);
    };
    // The order is the update, then the additions, then the removal last.
    EXPECT_EQ(first, Value(Array{object("updated", "13900000010", "刘改名"),
                                 object("added", "13900000012", "何新"),
                                 object("added", "13900000012", "何新"),
                                 object("added", "13900000014", "Stillre"),
                                 object("removed", "13900000013", nullptr)}))
        << first.debugDescription();
    // The newer version of the upload reply brought a second download.
    EXPECT_EQ(downloads().size(), 2u);
    EXPECT_EQ(downloads()[1].at("old_version"), "4");
}

TEST_F(FriendSyncTest, TheUploadReplysVersionDecidesWhetherToDownloadAgain) {
    addPerson({"一", "甲", "", "", {{"13900000020", kABPersonPhoneMobileLabel}}, {}, {}});
    struct Case {
        std::string reply;
        bool downloadsAgain;
        bool formatError = false;
    };
    // A reply version above the one just stored brings another download. An equal version, null, a
    // missing field or a reply that is no object does not. The server state and the kept version
    // carry over from case to case.
    for (const Case& c : std::vector<Case>{{R"({"friend_version":5})", false},
                                           {R"({"friend_version":6})", true},
                                           {R"({"friend_version":null})", false},
                                           {R"({})", false},
                                           {R"(["x"])", false, true}}) {
        forgetRequests();
        // The server's version moves to what its last upload reply said.
        setPages([server = server_.get()](const FieldMap&) { return page(server->version, 0, {}); });
        // The server's version moves only when the reply holds a numeric friend_version. After the
        // reply with 6, the next page reports 6.
        setUpdates([server = server_.get(), reply = c.reply](const FieldMap&) {
            if (const auto v = JSONValue(reply); v && v->isDictionary() && v->dictionary()["friend_version"].isNumber())
                server->version = static_cast<int>(v->dictionary()["friend_version"].toInt64());
            return accountServerJson(reply);
        });
        open();
        ASSERT_TRUE(waitFor([&] { return uploads().size() == 1; })) << c.reply;
        if (c.downloadsAgain) {
            // The second download is followed by its own upload, which ends the chain.
            ASSERT_TRUE(waitFor([&] { return downloads().size() == 2 && uploads().size() == 2; })) << c.reply;
            ui_->settle();
        } else {
            ui_->settle();
            EXPECT_EQ(downloads().size(), 1u) << c.reply;
        }
        // The server has the upload before the phone has its reply.
        if (c.formatError) {
            EXPECT_TRUE(waitFor([&] { return log_.contains("updateAddrFriendsDidReceive data format error."); }));
        }
        screen_.reset();
    }
}

TEST_F(FriendSyncTest, AKeptVersionThatIsNoNumberIsLoggedAndTheDownloadStartsFromNone) {
    // Trailing letters, a leading blank, an empty value and a number too large for 64 bits each
    // count as no number. Each is logged, and the download then asks with an empty old_version.
    for (const std::string kept : {"7x", " 7", "", "99999999999999999999"}) {
        storeVersion(kept);
        forgetRequests();
        log_.clear();
        setPages([](const FieldMap&) { return page(3, 0, {}); });
        open();
        ASSERT_TRUE(waitFor([&] { return storedVersion() == std::optional<std::string>("3"); })) << kept;
        ASSERT_FALSE(downloads().empty());
        EXPECT_EQ(downloads()[0].at("old_version"), "") << kept;
        EXPECT_TRUE(log_.contains("addr_friend_version \"" + kept + "\" is no number")) << kept;
        screen_.reset();
    }
}

TEST_F(FriendSyncTest, AVersionThatGoesBackIsTakenAndLogged) {
    storeVersion("9");
    // Version 4 is below the kept 9, yet it is stored, with a log line.
    setPages([](const FieldMap&) { return page(4, 0, {}); });
    open();
    ASSERT_TRUE(waitFor([&] { return storedVersion() == std::optional<std::string>("4"); }));
    EXPECT_TRUE(log_.contains("address-book friend version went back from 9 to 4"));
}

TEST_F(FriendSyncTest, TenThousandFriendsAreStoredTogether) {
    Array friends;
    for (int i = 0; i < 10000; ++i) friends.push_back(addrFriend(std::to_string(13500000000LL + i), "added", 40000 + i));
    // All ten thousand friends arrive on one page, and the waits run up to 60 seconds because
    // storing and uploading them takes longer.
    const ScriptedReply big = page(2, 0, std::move(friends));
    setPages([&](const FieldMap&) { return big; });
    open();
    ASSERT_TRUE(waitFor([&] { return storedVersion() == std::optional<std::string>("2"); }, std::chrono::seconds(60)));
    EXPECT_EQ(storedKeys().size(), 10000u);
    EXPECT_EQ(screen_->allAddrFriends().size(), 10000u);
    // None of them is in the address book: all go back as removed, in one list.
    ASSERT_TRUE(waitFor([&] { return uploads().size() == 1; }, std::chrono::seconds(60)));
    // Every friend is stored and listed, and all of them go back in a single upload of 10000
    // entries.
    EXPECT_EQ(uploads()[0].array().size(), 10000u);
}

}  // namespace
}  // namespace pv::test
