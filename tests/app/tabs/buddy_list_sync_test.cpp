// The buddy list's synchronisation inside the launched phone, against the
// local account server and the microblog double on loopback: binding, the
// download page by page, the mutual-follower pass, and what bad replies,
// failures midway and a binding the server no longer accepts do to the
// stored buddies.
#include <sstream>

#include "app/support/app_fixture.h"
#include "db/weibo_buddy_mgr.h"
#include "json/object_json_writing.h"
#include "json/string_json_parsing.h"
#include "peers/local_service/local_accounts.h"
#include "peers/local_service/test/form_post.h"
#include "peers/microblog_server/microblog_server_double.h"
#include "platform/services/user_defaults.h"
#include "screens/buddy_list_view_controller.h"
#include "ui/controllers/navigation_controller.h"

namespace pv::test {
namespace {

constexpr const char* kMobile = "13800138000";

// Each test signs up its own user at a local account service built over the account server double,
// and the phone signs in with that user's kv_id and check token; the hook lets a binding succeed
// only when the microblog double maps the given token and secret to the uid being bound.
class BuddySyncTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        LocalAccounts::Hooks hooks;
        hooks.microblogTokenValid = [this](const std::string& uid, const std::string& token, const std::string& secret) {
            return microblog_.accessTokenUser(token, secret) == uid;
        };
        accounts_ = std::make_unique<LocalAccounts>(account_, hooks);
        me_ = *accounts_->signUp(kMobile);
        signIn();
        setSetting("kv_id", std::to_string(me_.kvId));
        setSetting("kv_check_token", me_.checkToken);
        setSetting("microblogServer", microblog_.baseAddress());
        setSetting("microblogAllowPlainHTTP", "YES");
        // Signed in to the microblog service already: the tab binds at once.
        setSetting("authData", microblog_.issueAccessToken());
    }

    // Posts a form to the account server double; a reply that is not JSON comes back as a string
    // value, so the caller can print it.
    Value post(const std::string& path, const std::vector<std::pair<std::string, std::string>>& fields) {
        const auto reply = postForm(account_.baseAddress(), path, fields);
        return JSONValue(reply.body).value_or(Value(reply.body));
    }
    // The fields that authenticate a request as the tester's own user.
    std::vector<std::pair<std::string, std::string>> mySession() const {
        return {{"kv_id", std::to_string(me_.kvId)}, {"version", "1.3"}, {"check_token", me_.checkToken}};
    }
    // Another user of the service, bound to the microblog account uid.
    LocalUser boundUser(const std::string& mobile, const std::string& uid) {
        const LocalUser user = *accounts_->signUp(mobile);
        std::map<std::string, std::string> token;
        // The double's token reply is form-encoded: it is split on '&' and then at the first '=',
        // so "oauth_token=a&oauth_token_secret=b" gives two entries.
        std::stringstream reply(microblog_.issueAccessToken(uid));
        for (std::string pair; std::getline(reply, pair, '&');)
            token[pair.substr(0, pair.find('='))] = pair.substr(pair.find('=') + 1);
        // force_bound is true, so the binding goes through even when the microblog account is
        // already bound to someone else, as the unbinding test needs.
        post("/register/account_bind", {{"weibo_type", "sina"},
                                        {"weibo_uid", uid},
                                        {"auth_param", "{\"oauth_token\":\"" + token["oauth_token"] +
                                                           "\",\"oauth_token_secret\":\"" + token["oauth_token_secret"] +
                                                           "\"}"},
                                        {"kv_id", std::to_string(user.kvId)},
                                        {"check_token", user.checkToken},
                                        {"force_bound", "true"}});
        return user;
    }

    // The phone opens the buddies tab and finishes its first synchronisation:
    // bound, the three mutual followers of the tester uploaded and
    // downloaded again (version 1).
    BuddyListViewController& openTab(std::size_t buddies) {
        launch();
        EXPECT_TRUE(selectTab(window(), "社区好友"));
        auto* nav = dynamic_cast<UINavigationController*>(tabBar()->viewControllers()[3].get());
        auto* tab = dynamic_cast<BuddyListViewController*>(nav->viewControllers().front().get());
        EXPECT_TRUE(waitFor([&] { return version() == "1" && idle(*tab) && tab->buddyList().size() == buddies; },
                            std::chrono::seconds(30)))
            << tab->buddyList().size();
        return *tab;
    }
    // The tab counts as idle only when neither the friend download nor the mutual-follower pass is
    // running.
    static bool idle(const BuddyListViewController& tab) {
        return !tab.isDownloading() && !tab.isFollowerPassRunning();
    }
    std::vector<CommunityBuddy> stored() { return WeiboBuddyMgr(app().appDb()).queryWeiboBuddyListByType(std::string("sina")); }
    // An empty string when no version has been stored yet.
    std::string version() { return UserDefaults::standard().stringForKey("buddy_friend_version").value_or(""); }

    MicroblogServerDouble microblog_;
    std::unique_ptr<LocalAccounts> accounts_;
    LocalUser me_;
};

TEST_F(BuddySyncTest, BindsUploadsTheMutualFollowersAndDownloadsThemByVersion) {
    // Binding another user to 1864005 makes one of the tester's three mutual followers a user of
    // the service, hence one buddy in the list.
    const LocalUser friendUser = boundUser("13800000002", "1864005");
    BuddyListViewController& tab = openTab(1);
    EXPECT_EQ(UserDefaults::standard().stringForKey("kv_community_account"), std::optional<std::string>("sina:1864001"));
    // The tester follows 7 people and has 4 followers: the followers are read
    // as profiles, 100 a page, the friends as ids, 2000 a page.
    std::vector<std::string> asked;
    // The query string is cut off, so the path alone is compared.
    for (const auto& r : microblog_.requests()) asked.push_back(r.target.substr(0, r.target.find('?')));
    EXPECT_NE(std::find(asked.begin(), asked.end(), "/statuses/followers.json"), asked.end());
    EXPECT_NE(std::find(asked.begin(), asked.end(), "/friends/ids.json"), asked.end());
    for (const auto& r : microblog_.requests()) {
        if (r.target.rfind("/statuses/followers.json", 0) == 0) {
            EXPECT_NE(r.target.find("count=100"), std::string::npos);
        }
        if (r.target.rfind("/friends/ids.json", 0) == 0) {
            EXPECT_NE(r.target.find("count=2000"), std::string::npos);
        }
    }
    // All three mutual followers are stored; only the one who uses the service is shown.
    EXPECT_EQ(stored().size(), 3u);
    EXPECT_EQ(tab.buddyList()[0].kvId, friendUser.kvId);
    EXPECT_EQ(tab.buddyList()[0].showName(), "赵六");
    EXPECT_EQ(version(), "1");
    // The profile of the signed-in user is kept.
    EXPECT_TRUE(UserDefaults::standard().objectForKey("kv_community_account_info").isString());

    // A pass that finds nothing new uploads nothing; a refresh downloads nothing new.
    const std::size_t uploadsBefore = [&] {
        std::size_t n = 0;
        for (const auto& r : account_.requests()) n += r.target == "/friend/update_friends";
        return n;
    }();
    // The left bar item starts a refresh: the pass finds the same mutual followers and the
    // download finds the same version, so neither the upload count nor the version changes.
    ASSERT_TRUE(tapBarItem(window(), *tab.navigationItem().leftBarButtonItem()));
    ASSERT_TRUE(waitFor([&] { return idle(tab); }));
    std::size_t uploads = 0;
    for (const auto& r : account_.requests()) uploads += r.target == "/friend/update_friends";
    EXPECT_EQ(uploads, uploadsBefore);
    EXPECT_EQ(version(), "1");
}

TEST_F(BuddySyncTest, BadDownloadRepliesChangeNeitherTheBuddiesNorTheVersion) {
    boundUser("13800000002", "1864005");
    BuddyListViewController& tab = openTab(1);
    const auto before = stored().size();
    // Each case scripts one or more replies for the download, to be used in order.
    struct Case {
        const char* what;
        std::vector<ScriptedReply> replies;
    };
    const Case cases[] = {
        {"a list", {accountServerJson("[]")}},
        {"plain text", {accountServerText("busy")}},
        {"not JSON", {accountServerJson("{\"friend_version\":")}},
        {"friends of the wrong type", {accountServerJson(R"({"friend_version":9,"next_position":0,"friends":"x"})")}},
        {"a server error", {accountServerError(50000, "down")}},
        {"a page that points back",
         {accountServerJson(R"({"friend_version":9,"next_position":200,"friends":[]})"),
          accountServerJson(R"({"friend_version":9,"next_position":200,"friends":[]})")}},
    };
    for (const auto& c : cases) {
        for (const auto& reply : c.replies) account_.answerOnce("/friend/get_friends", reply);
        // Counting the requests before each case lets the check below see how many pages that case
        // asked for.
        const std::size_t pages = account_.requestsTo("/friend/get_friends").size();
        tab.getParlavoxFriends("");
        ASSERT_TRUE(waitFor([&] { return idle(tab); })) << c.what;
        // The download may ask only for the scripted pages: for the page that points back, the
        // first request gets next_position 200, the second asks for 200 and is told 200 again, and
        // the download stops there instead of repeating.
        EXPECT_EQ(account_.requestsTo("/friend/get_friends").size() - pages, c.replies.size())
            << c.what << ": no page beyond the scripted ones";
        EXPECT_EQ(stored().size(), before) << c.what;
        EXPECT_EQ(version(), "1") << c.what;
    }
    EXPECT_EQ(tab.buddyList().size(), 1u);
}

TEST_F(BuddySyncTest, ADownloadThatFailsMidwayKeepsTheBuddiesAndTheVersion) {
    boundUser("13800000002", "1864005");
    BuddyListViewController& tab = openTab(1);
    // 450 more friends at the server: three pages of 200.
    Array many;
    for (int i = 0; i < 450; ++i)
        many.push_back(Dictionary{{"action", "added"},
                                  {"weibo_type", "sina"},
                                  {"weibo_uid", std::to_string(5000000 + i)},
                                  {"person_info", Dictionary{{"screen_name", "朋友" + std::to_string(i)}}}});
    auto fields = mySession();
    fields.insert(fields.end(), {{"weibo_type", "sina"}, {"weibo_uid", "1864001"},
                                 {"update_friends", JSONRepresentation(Value(many)).value()}});
    // Uploading as the tester moves the server's friend version from 1 to 2.
    ASSERT_EQ(post("/friend/update_friends", fields)["friend_version"].toInt64(), 2);

    // The server error is scripted to hit the download partway through its pages.
    account_.answerOnce("/friend/get_friends", accountServerError(50000, "down"), /*after=*/1);
    tab.getParlavoxFriends("");
    ASSERT_TRUE(waitFor([&] { return idle(tab); }));
    // Nothing from the pages already received is kept: still the three first stored, and still
    // version 1.
    EXPECT_EQ(stored().size(), 3u);
    EXPECT_EQ(version(), "1");

    // The next download takes every page and stores them at once.
    tab.getParlavoxFriends("");
    ASSERT_TRUE(waitFor([&] { return idle(tab) && version() == "2"; }, std::chrono::seconds(30)));
    // 453 is the three stored at the first synchronisation plus the 450 new ones.
    EXPECT_EQ(stored().size(), 453u);
    std::vector<std::string> positions;
    for (const auto& r : account_.requests())
        if (r.target == "/friend/get_friends") {
            for (const auto& [k, v] : AccountServerDouble::decodeForm(r.body))
                if (k == "position") positions.push_back(v);
        }
    // Only the last three requests belong to the full download; earlier ones come from the first
    // synchronisation and the failed attempt.
    ASSERT_GE(positions.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(positions.end() - 3, positions.end()),
              (std::vector<std::string>{"", "200", "400"}));
}

TEST_F(BuddySyncTest, OddFriendEntriesAreStoredAsTheyCanBe) {
    // No other user is bound, so none of the mutual followers uses the service and the list starts
    // empty.
    BuddyListViewController& tab = openTab(0);
    const std::string page = R"({"friend_version":7,"next_position":0,"friends":[
        {"weibo_type":"sina","weibo_uid":"11","category":"added","person_info":{"screen_name":""},"kv_id":10009,"line_number":"8009"},
        {"weibo_type":"sina","weibo_uid":"12","category":"added","person_info":{"screen_name":"😀 表情"},"kv_id":10012,"line_number":"8012"},
        {"weibo_type":"sina","weibo_uid":"13","category":"added","person_info":{"screen_name":"first"},"kv_id":10013,"line_number":"8013"},
        {"weibo_type":"sina","weibo_uid":"13","category":"updated","person_info":{"screen_name":"second"},"kv_id":10013,"line_number":"8013"},
        {"weibo_type":"sina","weibo_uid":"14","category":"moved","person_info":{"screen_name":"odd"}},
        {"weibo_type":"sina","weibo_uid":"","category":"added","person_info":{"screen_name":"nobody"}},
        "not a friend"]})";
    account_.answerOnce("/friend/get_friends", accountServerJson(page));
    tab.getParlavoxFriends("");
    // The wait for version 7 shows the odd page was taken as a whole, despite its bad entries.
    ASSERT_TRUE(waitFor([&] { return idle(tab) && version() == "7"; }));
    std::vector<std::string> names;
    for (const auto& b : tab.buddyList()) names.push_back(b.showName());
    std::sort(names.begin(), names.end());
    // No screen name, no user id, an unknown category: left out; a later entry replaces an earlier one.
    EXPECT_EQ(names, (std::vector<std::string>{"second", "😀 表情"}));

    // A version that goes backwards is taken (and logged).
    account_.answerOnce("/friend/get_friends", accountServerJson(R"({"friend_version":3,"next_position":0,"friends":[]})"));
    // The download stores whatever version the server names, even a lower one.
    tab.getParlavoxFriends("");
    ASSERT_TRUE(waitFor([&] { return idle(tab) && version() == "3"; }));
    EXPECT_TRUE(logged("buddy version went back from 7 to 3"));
}

// The followers are scripted to name cursor 100 on every page, so a pass would loop without its
// guard against a cursor it has already asked for.
TEST_F(BuddySyncTest, APassWhoseCursorComesBackEndsAndTheNextForcedPassRuns) {
    boundUser("13800000002", "1864005");
    BuddyListViewController& tab = openTab(1);
    const auto asked = [&](const std::string& path) {
        std::size_t n = 0;
        for (const auto& r : microblog_.requests()) n += r.target.rfind(path, 0) == 0;
        return n;
    };
    // The followers are read as profiles; their pages keep naming cursor 100.
    microblog_.answer("/statuses/followers.json", ScriptedReply{200, "", {{"Content-Type", "application/json"}},
                                                                R"({"users":[],"next_cursor":100,"previous_cursor":0})"});
    // Each forced pass asks for the signed-in user's profile once, so the profile requests count
    // passes.
    const std::size_t passesBefore = asked("/users/show.json");
    const std::size_t pagesBefore = asked("/statuses/followers.json");
    // The view with id "left" is the refresh button.
    UIView& refresh = *findById(*window().rootViewController()->view(), "left");
    tap(refresh);
    ASSERT_TRUE(waitFor([&] { return logged("next_cursor 100 was asked for already; the pass stops"); }));
    ASSERT_TRUE(waitFor([&] { return idle(tab); }));
    // Two follower pages for the pass: the first cursor, -1, then 100 once, after which the pass
    // stops.
    EXPECT_EQ(asked("/statuses/followers.json") - pagesBefore, 2u) << "cursor -1, then 100 once";

    tap(*findById(*window().rootViewController()->view(), "left"));
    // Two more profile requests than before the first tap: the stopped pass did not block the next
    // forced pass.
    ASSERT_TRUE(waitFor([&] { return asked("/users/show.json") == passesBefore + 2; })) << "a forced pass runs again";
    // Four follower pages in all, two for each pass.
    ASSERT_TRUE(waitFor([&] { return idle(tab) && asked("/statuses/followers.json") - pagesBefore == 4; }));
}

TEST_F(BuddySyncTest, TenThousandFriendsArriveInPagesAndAreStored) {
    // One buddy uses the service, so no pass over the mutual followers follows the download.
    boundUser("13800000002", "1864005");
    BuddyListViewController& tab = openTab(1);
    Array many;
    for (int i = 0; i < 10000; ++i)
        many.push_back(Dictionary{{"action", "added"},
                                  {"weibo_type", "sina"},
                                  {"weibo_uid", std::to_string(7000000 + i)},
                                  {"person_info", Dictionary{{"screen_name", "好友" + std::to_string(i)}}}});
    auto fields = mySession();
    fields.insert(fields.end(), {{"weibo_type", "sina"}, {"weibo_uid", "1864001"},
                                 {"update_friends", JSONRepresentation(Value(many)).value()}});
    // The new version comes from the server's reply, so the wait below needs no assumption about
    // how far the version moved.
    const auto newVersion = std::to_string(post("/friend/update_friends", fields)["friend_version"].toInt64());
    tab.getParlavoxFriends("");
    // The longer timeout covers the many pages that 10,000 entries need.
    ASSERT_TRUE(waitFor([&] { return idle(tab) && version() == newVersion; }, std::chrono::seconds(120)));
    // The 10,000 and the mutual followers of the first pass.
    EXPECT_EQ(stored().size(), 10003u);
    EXPECT_EQ(tab.buddyList().size(), 1u);
}

TEST_F(BuddySyncTest, ABindingTheServerNoLongerAcceptsUnbindsTheMicroblogAccount) {
    boundUser("13800000002", "1864005");
    BuddyListViewController& tab = openTab(1);
    // Another phone takes the microblog account over.
    boundUser("13800000003", "1864001");
    // A second download asked for meanwhile would be refused the same way.
    tab.getParlavoxFriends("");
    tab.getParlavoxFriends("");
    // The refused download unbinds the microblog account, which clears the stored community
    // account.
    ASSERT_TRUE(waitFor([&] { return !UserDefaults::standard().stringForKey("kv_community_account").has_value(); }))
        << "40022 unbinds";
    ASSERT_TRUE(waitFor([&] { return idle(tab); }));
    settle();
    // Although both downloads are refused, the phone asks the server to unbind only once.
    EXPECT_EQ(account_.requestsTo("/setting/account_unbind").size(), 1u) << "once";
    // Unbinding also clears the stored buddies and the microblog sign-in, and the tab offers the
    // sign-in button again.
    EXPECT_TRUE(stored().empty());
    EXPECT_FALSE(UserDefaults::standard().objectForKey("authData").isString());
    ASSERT_TRUE(waitFor([&] { return !tab.btnLoginBySina()->isHidden(); }));
    EXPECT_TRUE(tab.buddyList().empty());
}

}  // namespace
}  // namespace pv::test
