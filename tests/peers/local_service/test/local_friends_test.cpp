// The local account server's friends: binding the microblog account, the
// versioned friend lists of both accounts, remark names, invitations, the
// data updates other users cause, and the field checks of each request.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "json/object_json_writing.h"
#include "local_accounts_fixture.h"
#include "support/temp_home.h"

namespace pv::test {
namespace {

// Reads the whole saved file as one string, so it can be parsed and edited as JSON.
std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The temporary stream is closed at the end of the statement, so the file is complete before the
// next start reads it.
void writeFile(const std::filesystem::path& file, const std::string& text) { std::ofstream(file) << text; }

// Adds builders for the account fields of requests, for friend-list uploads and downloads, and for
// reading data updates.
class LocalFriendsTest : public LocalAccountsTest {
protected:
    // The user's own address-book account.
    static Fields addr(const Value& user) { return addrAs(user, addrUidOf(user)); }
    // Takes any uid, so tests can send the bare mobile number or another user's key instead of the
    // user's own account.
    static Fields addrAs(const Value& user, const std::string& uid) {
        return with(session(user), {{"weibo_type", "addr"}, {"weibo_uid", uid}});
    }
    static Fields sina(const Value& user, const std::string& uid) {
        return with(session(user), {{"weibo_type", "sina"}, {"weibo_uid", uid}});
    }

    // With no token given, it sends the one the fixture's hook accepts. force is passed through as
    // text, so tests can also send values the server must refuse.
    Value bind(const Value& user, const std::string& uid, const std::string& force = "false",
               const std::string& token = {}) {
        const std::string authParam = "{\"oauth_token\":\"" + (token.empty() ? "token-of-" + uid : token) +
                                      "\",\"oauth_token_secret\":\"secret\"}";
        return post("/register/account_bind", {{"weibo_type", "sina"},
                                               {"weibo_uid", uid},
                                               {"auth_param", authParam},
                                               {"kv_id", std::to_string(user["kv_id"].toInt64())},
                                               {"check_token", user["check_token"].string()},
                                               {"force_bound", force}});
    }

    // Serialises the entries to JSON text for update_friends. If serialising fails, an empty
    // string is sent.
    static std::string updates(const Array& entries) { return JSONRepresentation(entries).value_or(""); }
    static Value added(const std::string& type, const std::string& uid, const std::string& name) {
        return Dictionary{{"action", "added"},
                          {"weibo_type", type},
                          {"weibo_uid", uid},
                          {"person_info", Dictionary{{"screen_name", name}}}};
    }
    // A removal carries no person_info; RequestsWithFieldsSentWrongAreRefused shows that a removal
    // with person_info is refused.
    static Value removed(const std::string& type, const std::string& uid) {
        return Dictionary{{"action", "removed"}, {"weibo_type", type}, {"weibo_uid", uid}};
    }

    Value upload(const Fields& account, const Array& entries) {
        return post("/friend/update_friends", with(account, {{"update_friends", updates(entries)}}));
    }
    // oldVersion is the version the phone already has; the tests pass either "" or "0" to fetch
    // the whole list.
    Value download(const Fields& account, const std::string& oldVersion, const std::string& position = "",
                   const std::string& count = "200") {
        return post("/friend/get_friends",
                    with(account, {{"old_version", oldVersion}, {"position", position}, {"count", count}}));
    }

    // Who received which data updates, in order: "mobile friend_type" or "mobile bound_accounts_change".
    std::vector<std::string> updatesSent() const {
        // One message may hold several data_update entries. Each entry is named by friend_type
        // when that is a string, and by data_type otherwise.
        std::vector<std::string> out;
        for (const auto& [mobile, message] : dataUpdates_)
            for (const Value& u : message["data_update"].array())
                out.push_back(mobile + " " +
                              (u["friend_type"].isString() ? u["friend_type"].string() : u["data_type"].string()));
        return out;
    }
};

// Maps each friend's uid to its category, added, updated or removed; a uid listed twice keeps its
// last category.
std::map<std::string, std::string> categories(const Value& page) {
    std::map<std::string, std::string> out;
    for (const Value& f : page["friends"].array()) out[f["weibo_uid"].string()] = f["category"].string();
    return out;
}

// Uploading numbers that are not users leaves the version at 0. It changes only when one of those
// numbers signs up.
TEST_F(LocalFriendsTest, AnAddressBookOfNonUsersNeverRaisesTheVersion) {
    const Value alice = signUp("13800000001");
    const Fields account = addr(alice);
    // The phone uploads every named mobile number that is not a friend, each
    // time: the version must stay where it is, or the phone would download
    // and upload again for ever.
    const Array strangers = {added("addr", LocalAccounts::phoneKey("13900000009"), "Stranger")};
    EXPECT_EQ(upload(account, strangers)["friend_version"].toInt64(), 0);
    EXPECT_EQ(upload(account, strangers)["friend_version"].toInt64(), 0);
    // A download from version 0 returns no friends, because no user is among the numbers.
    const Value page = download(account, "0");
    EXPECT_TRUE(page["friends"].array().empty());

    // The stranger signs up: Alice's list gains a friend, a new version, and
    // Alice's phone is told to download.
    const Value stranger = signUp("13900000009");
    const Value after = download(account, "0");
    ASSERT_EQ(after["friend_version"].toInt64(), 1);
    ASSERT_EQ(after["friends"].array().size(), 1u);
    EXPECT_EQ(after["friends"][0]["category"].string(), "added");
    EXPECT_EQ(after["friends"][0]["kv_id"].toInt64(), stranger["kv_id"].toInt64());
    EXPECT_EQ(after["friends"][0]["line_number"].string(), stranger["line_number"].string());
    EXPECT_EQ(updatesSent(), std::vector<std::string>{"13800000001 addr"});

    // The same upload again changes nothing.
    EXPECT_EQ(upload(account, strangers)["friend_version"].toInt64(), 1);
    EXPECT_TRUE(download(account, "1")["friends"].array().empty());
}

// A user's own address-book account is the one its friends know it by: the
// account meta of its calls and the caller of its missed calls name the
// friend on the other phone.
TEST_F(LocalFriendsTest, TheOwnAddressBookAccountIsTheIdFriendsListTheUserBy) {
    // Bob's upload names Alice by her phone key, but his list shows her under her own address-book
    // uid. Her missed call to Bob names the same uid.
    const Value alice = signUp("13800000011");
    const Value bob = signUp("13800000012");
    upload(addr(bob), {added("addr", LocalAccounts::phoneKey("13800000011"), "王芳")});
    const Value page = download(addr(bob), "");
    ASSERT_EQ(page["friends"].array().size(), 1u) << page.debugDescription();
    EXPECT_EQ(page["friends"][0]["weibo_uid"].string(), addrUidOf(alice));
    // Alice's first bound account is her address-book account.
    EXPECT_EQ(post("/account/get_bound_accounts", session(alice))["bound_accounts"][0]["weibo_uid"].string(),
              addrUidOf(alice));

    accounts_->recordMissedCall(bob["line_number"].string(), alice["line_number"].string());
    const Value missed = post("/callrecord/missed_call_list", session(bob));
    ASSERT_EQ(missed.array().size(), 1u);
    EXPECT_EQ(missed[0]["caller_weibo_type"].string(), "addr");
    EXPECT_EQ(missed[0]["caller_weibo_uid"].string(), addrUidOf(alice));

    // A phone that signed up when the account was the bare number still
    // reaches its list, and is told to read its bound accounts again.
    dataUpdates_.clear();
    // Using the bare number as uid still reaches the list at version 0, and it sends one
    // bound_accounts_change to Alice's mobile.
    EXPECT_EQ(download(addrAs(alice, "13800000011"), "")["friend_version"].toInt64(), 0);
    EXPECT_EQ(updatesSent(), std::vector<std::string>{"13800000011 bound_accounts_change"});
}

// Two additions make version 1. One upload that removes Carol and renames Bob makes version 2, and
// the download since 1 lists Bob as updated and Carol as removed.
TEST_F(LocalFriendsTest, AddressBookRemovalsAndRenamesAreDownloadedAsChanges) {
    const Value alice = signUp("13800000001");
    signUp("13800000002");
    signUp("13800000003");
    const Fields account = addr(alice);
    const std::string bob = LocalAccounts::phoneKey("13800000002"), carol = LocalAccounts::phoneKey("13800000003");
    EXPECT_EQ(upload(account, {added("addr", bob, "Bob"), added("addr", carol, "Carol")})["friend_version"].toInt64(),
              1);
    EXPECT_EQ(upload(account, {removed("addr", carol), added("addr", bob, "Robert")})["friend_version"].toInt64(), 2);
    const Value page = download(account, "1");
    EXPECT_EQ(categories(page), (std::map<std::string, std::string>{{bob, "updated"}, {carol, "removed"}}));
    EXPECT_EQ(page["friend_version"].toInt64(), 2);
    // The phone's own changes send it no data update.
    EXPECT_TRUE(dataUpdates_.empty());
}

// The token is checked through the fixture's hook. A refused bind uses kErrorMicroblogRefused,
// while a bound account is stored after the address-book account, with auth_param kept as JSON
// text.
TEST_F(LocalFriendsTest, BindingTheMicroblogAccount) {
    const Value alice = signUp("13800000001");
    const Value bob = signUp("13800000002");

    // A token the microblog service did not issue to that account is refused.
    EXPECT_EQ(bind(alice, "1864001", "false", "stolen")["error_code"].toInt64(), LocalAccounts::kErrorMicroblogRefused);
    const Value bound = bind(alice, "1864001");
    ASSERT_TRUE(bound.isDictionary()) << bound.debugDescription();
    const Value& accounts = bound["bound_accounts"];
    ASSERT_EQ(accounts.array().size(), 2u);
    EXPECT_EQ(accounts[1]["weibo_type"].string(), "sina");
    EXPECT_EQ(accounts[1]["weibo_uid"].string(), "1864001");
    EXPECT_EQ(JSONValue(accounts[1]["auth_param"].string()).value()["oauth_token"].string(), "token-of-1864001");
    EXPECT_EQ(post("/account/get_bound_accounts", session(alice))["bound_accounts"].array().size(), 2u);

    // Bound to Alice: Bob takes it only by force, and Alice is told.
    EXPECT_EQ(bind(bob, "1864001")["error_code"].toInt64(), LocalAccounts::kErrorBoundToAnother);
    EXPECT_TRUE(bind(bob, "1864001", "true").isDictionary());
    EXPECT_EQ(updatesSent(), std::vector<std::string>{"13800000001 bound_accounts_change"});
    EXPECT_EQ(post("/account/get_bound_accounts", session(alice))["bound_accounts"].array().size(), 1u);
    // Alice's phone no longer reaches the list: the binding is not accepted.
    EXPECT_EQ(download(sina(alice, "1864001"), "")["error_code"].toInt64(), LocalAccounts::kErrorBindingNotAccepted);

    // Unbinding what is not bound says so; unbinding what is, unbinds.
    const Fields aliceUnbind = with(sina(alice, "1864001"), {{"force_unbound", "false"}});
    // The account now belongs to Bob, so Alice's unbind gets kErrorNotBound. Bob's unbind leaves
    // him only his address-book account.
    EXPECT_EQ(post("/setting/account_unbind", aliceUnbind)["error_code"].toInt64(), LocalAccounts::kErrorNotBound);
    const Value unbound = post("/setting/account_unbind", with(sina(bob, "1864001"), {{"force_unbound", "false"}}));
    EXPECT_EQ(unbound["bound_accounts"].array().size(), 1u);
}

// Microblog friends who do not use the service are listed with kv_id 0 and no push support. They
// become users of the service once someone binds their account.
TEST_F(LocalFriendsTest, MicroblogFriendsShowWhoUsesTheService) {
    const Value alice = signUp("13800000001");
    const Value bob = signUp("13800000002");
    bind(alice, "1864001");
    const Fields account = sina(alice, "1864001");
    const Array mutual = {added("sina", "1864003", "李四"), added("sina", "1864005", "赵六")};
    EXPECT_EQ(upload(account, mutual)["friend_version"].toInt64(), 1);
    Value page = download(account, "");
    ASSERT_EQ(page["friends"].array().size(), 2u);
    for (const Value& f : page["friends"].array()) {
        EXPECT_EQ(f["kv_id"].toInt64(), 0) << "nobody uses the service yet";
        EXPECT_FALSE(f["is_support_push"].boolean());
    }

    // Bob binds 李四's account: Alice's list shows his line, and her phone is told.
    bind(bob, "1864003");
    EXPECT_EQ(updatesSent(), std::vector<std::string>{"13800000001 community"});
    page = download(account, "1");
    ASSERT_EQ(page["friends"].array().size(), 1u) << page.debugDescription();
    EXPECT_EQ(page["friends"][0]["category"].string(), "updated");
    EXPECT_EQ(page["friends"][0]["kv_id"].toInt64(), bob["kv_id"].toInt64());
    EXPECT_EQ(page["friends"][0]["line_number"].string(), bob["line_number"].string());
}

// A remark name raises the version from 1 to 2. The same name again leaves it at 2, and the remark
// is kept next to the screen name.
TEST_F(LocalFriendsTest, RemarkNamesAreNewVersions) {
    const Value alice = signUp("13800000001");
    bind(alice, "1864001");
    const Fields account = sina(alice, "1864001");
    upload(account, {added("sina", "1864003", "李四")});
    const auto remark = [&](const std::string& type, const std::string& uid, const std::string& name) {
        return post("/friend/update_remark",
                    with(account, {{"friend_weibo_type", type}, {"friend_weibo_uid", uid}, {"remark_name", name}}));
    };
    EXPECT_EQ(remark("sina", "1864003", "老李")["friend_version"].toInt64(), 2);
    // The same name again is no change.
    EXPECT_EQ(remark("sina", "1864003", "老李")["friend_version"].toInt64(), 2);
    const Value page = download(account, "1");
    ASSERT_EQ(page["friends"].array().size(), 1u);
    EXPECT_EQ(page["friends"][0]["person_info"]["remark_name"].string(), "老李");
    EXPECT_EQ(page["friends"][0]["person_info"]["screen_name"].string(), "李四");

    // A uid that is not in the list gets kErrorNoSuchFriend. An addr friend type sent with a sina
    // account gets kErrorBadField.
    EXPECT_EQ(remark("sina", "1864099", "x")["error_code"].toInt64(), LocalAccounts::kErrorNoSuchFriend);
    EXPECT_EQ(remark("addr", "1864003", "x")["error_code"].toInt64(), LocalAccounts::kErrorBadField);
}

TEST_F(LocalFriendsTest, InvitationsAreRecorded) {
    const Value alice = signUp("13800000001");
    bind(alice, "1864001");
    const auto invite = [&](const std::string& data) {
        return post("/account/batch_send_invitation", with(sina(alice, "1864001"), {{"friends_data", data}}));
    };
    // The reply body is plain text, not JSON, so post wraps it as the string "OK".
    EXPECT_EQ(invite(R"([{"weibo_type":"sina","weibo_uids":["1864003","1864005"]}])"), Value("OK"));
    // The kv_id from the reply is narrowed to int to look up the stored user. The invitations are
    // kept as (type, uid) pairs in the order sent.
    const auto user = accounts_->user(static_cast<int>(alice["kv_id"].toInt64()));
    ASSERT_TRUE(user);
    EXPECT_EQ(user->invitations, (std::vector<std::pair<std::string, std::string>>{{"sina", "1864003"},
                                                                                  {"sina", "1864005"}}));
}

// Each case should be refused with its code. The label in what is printed when a check fails.
TEST_F(LocalFriendsTest, RequestsWithFieldsSentWrongAreRefused) {
    const Value alice = signUp("13800000001");
    bind(alice, "1864001");
    const Fields account = sina(alice, "1864001");
    upload(account, {added("sina", "1864003", "李四")});

    struct Case {
        const char* what;
        std::string path;
        Fields fields;
        int code;
    };
    const auto get = [&](const char* old, const char* position, const char* count) {
        return with(account, {{"old_version", old}, {"position", position}, {"count", count}});
    };
    const auto update = [&](const std::string& text) { return with(account, {{"update_friends", text}}); };
    const auto invite = [&](const std::string& text) { return with(account, {{"friends_data", text}}); };
    const Case cases[] = {
        {"old_version not a number", "/friend/get_friends", get("seven", "", "200"), 40000},
        {"negative position", "/friend/get_friends", get("", "-200", "200"), 40000},
        {"position not a number", "/friend/get_friends", get("", "x", "200"), 40000},
        {"count zero", "/friend/get_friends", get("", "", "0"), 40000},
        {"count too large", "/friend/get_friends", get("", "", "100000"), 40000},
        {"another user's account", "/friend/get_friends",
         with(sina(alice, "1864002"), {{"old_version", ""}, {"position", ""}, {"count", "200"}}), 40022},
        {"address book of another number", "/friend/get_friends",
         with(addrAs(alice, LocalAccounts::phoneKey("13800000009")),
              {{"old_version", ""}, {"position", ""}, {"count", "200"}}),
         40022},
        {"update not JSON", "/friend/update_friends", update("[{"), 40000},
        {"update not a list", "/friend/update_friends", update(R"({"action":"added"})"), 40000},
        {"unknown action", "/friend/update_friends",
         update(R"([{"action":"changed","weibo_type":"sina","weibo_uid":"1","person_info":{"screen_name":"a"}}])"),
         40000},
        {"wrong type", "/friend/update_friends",
         update(R"([{"action":"added","weibo_type":"addr","weibo_uid":"1","person_info":{"screen_name":"a"}}])"),
         40000},
        {"no uid", "/friend/update_friends",
         update(R"([{"action":"added","weibo_type":"sina","weibo_uid":"","person_info":{"screen_name":"a"}}])"), 40000},
        {"added without screen name", "/friend/update_friends",
         update(R"([{"action":"added","weibo_type":"sina","weibo_uid":"1","person_info":{"screen_name":""}}])"), 40000},
        {"removal with person_info", "/friend/update_friends",
         update(R"([{"action":"removed","weibo_type":"sina","weibo_uid":"1","person_info":{"screen_name":"a"}}])"),
         40000},
        {"bad gender", "/friend/update_friends",
         update(R"([{"action":"added","weibo_type":"sina","weibo_uid":"1","person_info":{"screen_name":"a","gender":"x"}}])"),
         40000},
        {"invitation not a list", "/account/batch_send_invitation", invite(R"({"weibo_type":"sina"})"), 40000},
        {"invitation of nobody", "/account/batch_send_invitation", invite(R"([{"weibo_type":"sina","weibo_uids":[]}])"),
         40000},
        {"invitation listing a uid twice", "/account/batch_send_invitation",
         invite(R"([{"weibo_type":"sina","weibo_uids":["1","1"]}])"), 40000},
        {"invitation of the wrong type", "/account/batch_send_invitation",
         invite(R"([{"weibo_type":"addr","weibo_uids":["1"]}])"), 40000},
    };
    // The cases run against the same account one after another, so each one must leave the stored
    // list as it was.
    for (const auto& c : cases)
        EXPECT_EQ(post(c.path, c.fields)["error_code"].toInt64(), c.code) << c.what;

    // A refused upload changed nothing, even where its first entries were good.
    EXPECT_EQ(upload(account, {removed("sina", "1864003"), Dictionary{{"action", "bogus"}}})["error_code"].toInt64(),
              40000);
    EXPECT_EQ(download(account, "")["friends"].array().size(), 1u);

    // force_bound is "true" in the first three calls, so the auth_param alone is what gets
    // refused.
    const auto bindWith = [&](const std::string& authParam, const std::string& force) {
        return post("/register/account_bind", {{"weibo_type", "sina"},
                                               {"weibo_uid", "1864001"},
                                               {"auth_param", authParam},
                                               {"kv_id", std::to_string(alice["kv_id"].toInt64())},
                                               {"check_token", alice["check_token"].string()},
                                               {"force_bound", force}})["error_code"]
            .toInt64();
    };
    // The three auth_params refused here are: one with no secret, one with an empty secret, and
    // one that is not JSON.
    EXPECT_EQ(bindWith(R"({"oauth_token":"token-of-1864001"})", "true"), 40000);
    EXPECT_EQ(bindWith(R"({"oauth_token":"token-of-1864001","oauth_token_secret":""})", "true"), 40000);
    EXPECT_EQ(bindWith("oauth_token=token-of-1864001", "true"), 40000);
    // A valid auth_param with force "yes" is refused too; force takes only "true" or "false".
    EXPECT_EQ(bindWith(R"({"oauth_token":"token-of-1864001","oauth_token_secret":"s"})", "yes"), 40000);
}

// After two uploads the list is at version 2. The reloaded server still reports the changes since
// version 1: 李四 removed and 赵六 added.
TEST_F(LocalFriendsTest, ListsAndTheirVersionsOutliveARestart) {
    TempHome dir;
    const auto file = dir.path() / "accounts.json";
    start(file);
    const Value alice = signUp("13800000001");
    bind(alice, "1864001");
    upload(sina(alice, "1864001"), {added("sina", "1864003", "李四")});
    upload(sina(alice, "1864001"), {removed("sina", "1864003"), added("sina", "1864005", "赵六")});

    start(file);
    const Value page = download(sina(alice, "1864001"), "1");
    EXPECT_EQ(page["friend_version"].toInt64(), 2);
    EXPECT_EQ(categories(page), (std::map<std::string, std::string>{{"1864003", "removed"}, {"1864005", "added"}}));
}

// The saved file is rewritten into the older form: the address-book friends become a dictionary
// from phone key to name, with version 41. The test takes users[0] to be Alice, since she signed
// up first.
TEST_F(LocalFriendsTest, AFileFromBeforeVersionedListsGoesOnFromItsVersion) {
    TempHome dir;
    const auto file = dir.path() / "accounts.json";
    start(file);
    const Value alice = signUp("13800000001");
    const Value bob = signUp("13800000002");
    // The old form: address-book friends as phone key -> name, and a version.
    Value saved = JSONValue(readFile(file)).value();
    Dictionary root = saved.dictionary();
    Array users = root["users"].array();
    Dictionary first = users[0].dictionary();
    first.remove("addr_uploaded");
    first.remove("addr_list");
    first.set("friends", Dictionary{{LocalAccounts::phoneKey("13800000002"), "Bob"}});
    first.set("friend_version", 41);
    users[0] = first;
    root.set("users", users);
    // value() requires the serialisation to succeed before the edited form is written.
    writeFile(file, JSONRepresentation(root).value());

    start(file);
    // The reloaded list goes on from 41: a download since 41 returns version 42, with Bob matched
    // as a user.
    const Value page = download(addr(alice), "41");
    EXPECT_EQ(page["friend_version"].toInt64(), 42);
    ASSERT_EQ(page["friends"].array().size(), 1u);
    EXPECT_EQ(page["friends"][0]["kv_id"].toInt64(), bob["kv_id"].toInt64());
}

}  // namespace
}  // namespace pv::test
