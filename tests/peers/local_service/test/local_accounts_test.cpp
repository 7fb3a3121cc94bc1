// The local account server over HTTP: sign-up by code, sessions, friends,
// missed calls, and users kept across restarts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "local_accounts_fixture.h"
#include "support/temp_home.h"

namespace pv::test {
namespace {

// Alice is signed up before Bob, so issued_ must list their lines in that order. A second sign-up
// of Alice must not ask for another line, and issued_ stays at two.
TEST_F(LocalAccountsTest, SignsUpWithTheCodeSentAndIssuesOneLinePerUser) {
    const Value alice = signUp("13800000001");
    const Value bob = signUp("13800000002");
    ASSERT_TRUE(alice.isDictionary()) << alice.debugDescription();
    EXPECT_TRUE(alice["is_new_user"].boolean());
    EXPECT_NE(alice["kv_id"].toInt64(), bob["kv_id"].toInt64());
    EXPECT_NE(alice["line_number"].string(), bob["line_number"].string());
    EXPECT_FALSE(alice["line_password"].string().empty());
    EXPECT_EQ(issued_, (std::vector<std::string>{alice["line_number"].string(), bob["line_number"].string()}));

    // Signing up again keeps the user and the line.
    const Value again = signUp("13800000001");
    EXPECT_FALSE(again["is_new_user"].boolean());
    EXPECT_EQ(again["line_number"].string(), alice["line_number"].string());
    EXPECT_EQ(issued_.size(), 2u);
}

// The same code is refused when it is wrong and again after it has been used once; both cases give
// 40103.
TEST_F(LocalAccountsTest, RefusesWrongOrUsedCodesAndForeignSessions) {
    post("/auth/get_code", {{"app_key", AccountServerDouble::kAppKey},
                            {"login_account", "13800000001"},
                            {"signature", AccountServerDouble::md5Hex(std::string(AccountServerDouble::kAppKey) +
                                                                      ":13800000001:" + AccountServerDouble::kAppSecret)}});
    const std::string code = accounts_->lastCode("13800000001").value_or("");
    // Whatever the real code is, the wrong one differs from it: if the real code happens to be
    // "000000", "111111" is sent instead.
    const std::string wrong = code == "000000" ? "111111" : "000000";
    EXPECT_EQ(post("/auth/verify_and_bind", {{"login_account", "13800000001"}, {"auth_code", wrong}})["error_code"]
                  .toInt64(),
              40103);
    EXPECT_TRUE(post("/auth/verify_and_bind", {{"login_account", "13800000001"}, {"auth_code", code}}).isDictionary());
    // A code serves once.
    EXPECT_EQ(post("/auth/verify_and_bind", {{"login_account", "13800000001"}, {"auth_code", code}})["error_code"]
                  .toInt64(),
              40103);

    // A check_token that was never issued is refused with 40101.
    EXPECT_EQ(post("/account/get_bound_accounts", {{"kv_id", "10001"}, {"version", "1.3"}, {"check_token", "guess"}})
                  ["error_code"].toInt64(),
              40101);
}

TEST_F(LocalAccountsTest, TestsCanSignUpAUserWithoutTheScreens) {
    // Sign-up called directly, with a 64-character device token, still goes through issueLine just
    // as a sign-up by form does.
    const auto carol = accounts_->signUp("13800000003", std::string(64, 'c'));
    ASSERT_TRUE(carol);
    EXPECT_EQ(issued_, std::vector<std::string>{carol->lineNumber});
    // The same user as a sign-up through the code gives.
    const Value again = signUp("13800000003");
    EXPECT_EQ(again["kv_id"].toInt64(), carol->kvId);
    EXPECT_EQ(again["check_token"].string(), carol->checkToken);
}

// With the line refused, the sign-up fails as a whole and no user is kept.
TEST_F(LocalAccountsTest, NoUserWhenTheLineCannotBeIssued) {
    refuseLines_ = true;
    EXPECT_EQ(signUp("13800000001")["error_code"].toInt64(), 50001);
    EXPECT_TRUE(accounts_->users().empty());
}

// Of the two numbers in Alice's address book only Bob has signed up, so her list has one friend
// and its version goes from 0 to 1.
TEST_F(LocalAccountsTest, FriendsAreTheUsersAmongTheAddressBookNumbers) {
    const Value alice = signUp("13800000001");
    const Value bob = signUp("13800000002");
    // The upload entries are written out by hand as JSON, keyed by phoneKey of each number.
    const std::string update = "[{\"action\":\"added\",\"weibo_type\":\"addr\",\"weibo_uid\":\"" +
                               LocalAccounts::phoneKey("13800000002") +
                               "\",\"person_info\":{\"screen_name\":\"Bob\"}},{\"action\":\"added\",\"weibo_type\":"
                               "\"addr\",\"weibo_uid\":\"" + LocalAccounts::phoneKey("13900000009") +
                               "\",\"person_info\":{\"screen_name\":\"Stranger\"}}]";
    const Fields account = {{"weibo_type", "addr"}, {"weibo_uid", addrUidOf(alice)}};
    EXPECT_EQ(post("/friend/update_friends", with(with(session(alice), account), {{"update_friends", update}}))
                  ["friend_version"].toInt64(),
              1);
    const Value page = post("/friend/get_friends", with(with(session(alice), account),
                                                        {{"old_version", ""}, {"position", ""}, {"count", "200"}}));
    ASSERT_EQ(page["friends"].array().size(), 1u) << page.debugDescription();
    const Value& friendBob = page["friends"][0];
    EXPECT_EQ(friendBob["kv_id"].toInt64(), bob["kv_id"].toInt64());
    EXPECT_EQ(friendBob["line_number"].string(), bob["line_number"].string());
    EXPECT_EQ(friendBob["person_info"]["screen_name"].string(), "Bob");
}

// Bob is signed up with a device token and Alice without one, so the pushes checked below go to
// Bob's mobile.
TEST_F(LocalAccountsTest, MissedCallsAreListedPushedAndRemoved) {
    const Value alice = signUp("13800000001");
    const Value bob = signUp("13800000002", std::string(64, 'b'));
    // Bob is called at his line, at his mobile number, and at either with 1081 before it.
    for (const std::string& dialled : {bob["line_number"].string(), std::string("13800000002"),
                                       "1081" + bob["line_number"].string(), std::string("108113800000002")})
        accounts_->recordMissedCall(dialled, alice["line_number"].string());
    // This number matches no line or mobile, so it adds neither a call nor a push; that is why
    // four pushes are expected for the five calls.
    accounts_->recordMissedCall("9999999", alice["line_number"].string());  // no such line: nothing

    ASSERT_EQ(pushes_.size(), 4u);
    EXPECT_EQ(pushes_[3].first, "13800000002");
    EXPECT_EQ(pushes_[3].second["pn_type"].string(), "PN_TYPE_MISSED");
    // The fourth push carries badge 4, which matches the four missed calls recorded so far.
    EXPECT_EQ(pushes_[3].second["aps"]["badge"].toInt64(), 4);

    const Value list = post("/callrecord/missed_call_list", session(bob));
    ASSERT_EQ(list.array().size(), 4u) << list.debugDescription();
    EXPECT_EQ(list[0]["caller_line_number"].string(), alice["line_number"].string());
    // The caller's own address-book account: the key Bob's friends list it by.
    EXPECT_EQ(list[0]["caller_weibo_uid"].string(), addrUidOf(alice));

    // call_ids is a JSON array of call_id strings. Removing one leaves three of the four.
    post("/callrecord/remove_missed_call",
         with(session(bob), {{"call_ids", "[\"" + list[0]["call_id"].string() + "\"]"}}));
    EXPECT_EQ(post("/callrecord/missed_call_list", session(bob)).array().size(), 3u);
}

// The notification flag accepts only "true" or "false"; "no" gets 40000. While the flag is false,
// a missed call is recorded but sends no push.
TEST_F(LocalAccountsTest, PushOffAtLogoutStopsMissedCallPushesAndFlagsAreTrueOrFalse) {
    const Value alice = signUp("13800000001");
    const Value bob = signUp("13800000002", std::string(64, 'b'));
    const auto setting = [&](const std::string& flag) {
        return post("/setting/notification_setting", with(session(bob), {{"notification_flag", flag}}));
    };
    EXPECT_EQ(setting("no")["error_code"].toInt64(), 40000);
    EXPECT_EQ(setting("false")["notification_flag"], Value(false));
    accounts_->recordMissedCall(bob["line_number"].string(), alice["line_number"].string());
    EXPECT_TRUE(pushes_.empty()) << "a phone logged out gets no push";
    EXPECT_EQ(setting("true")["notification_flag"], Value(true));
    accounts_->recordMissedCall(bob["line_number"].string(), alice["line_number"].string());
    EXPECT_EQ(pushes_.size(), 1u);

    // Unbinding sends its flag the same way.
    const Fields unbind = with(session(bob), {{"weibo_type", "sina"}, {"weibo_uid", "1864001"}});
    // "1" is refused for force_unbound, just as "no" was refused for the notification flag.
    EXPECT_EQ(post("/setting/account_unbind", with(unbind, {{"force_unbound", "1"}}))["error_code"].toInt64(), 40000);
    EXPECT_TRUE(post("/setting/account_unbind", with(unbind, {{"force_unbound", "true"}})).isDictionary());
    const Fields none = with(session(bob), {{"weibo_type", ""}, {"weibo_uid", ""}, {"force_unbound", "true"}});
    // An empty account type and uid are refused with 40022, even when the flag is valid.
    EXPECT_EQ(post("/setting/account_unbind", none)["error_code"].toInt64(), 40022);
}

// Users are saved to a file that only its owner can read or write (mode 0600), and they are loaded
// again on the next start.
TEST_F(LocalAccountsTest, UsersAndLinesOutliveARestart) {
    TempHome dir;
    const auto file = dir.path() / "accounts.json";
    start(file);
    const Value alice = signUp("13800000001");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Cleared so that only the lines issued while reloading are counted.
    issued_.clear();
    start(file);
    // The line goes to the new call manager again, and the session still holds.
    EXPECT_EQ(issued_, std::vector<std::string>{alice["line_number"].string()});
    EXPECT_EQ(post("/account/get_bound_accounts", session(alice))["line_number"].string(),
              alice["line_number"].string());
}

}  // namespace
}  // namespace pv::test
