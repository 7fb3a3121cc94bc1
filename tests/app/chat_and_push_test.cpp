// The chat connection and presence, the start-up report, remote
// notifications and the microblog account's glue.
#include "app/support/app_fixture.h"
#include "chat/client/chtclt.h"
#include "chat/core/xmpp_element.h"
#include "peers/prosody/prosody_server.h"
#include "db/call_log_mgr.h"
#include "db/weibo_buddy_mgr.h"
#include "json/string_json_parsing.h"
#include "microblog/oauth_engine.h"
#include "platform/services/user_defaults.h"

namespace pv::test {
namespace {

constexpr const char* kChatDomain = "127.0.0.1:5222";

// Returns the value of the first field with the given name, or an empty string when the request
// has none, so a missing field fails the comparison instead of throwing.
std::string field(const AccountServerDouble::Fields& fields, const std::string& name) {
    for (const auto& [n, v] : fields)
        if (n == name) return v;
    return {};
}

// Fixture for tests that run a local Prosody server and a second chat client acting as the user's
// friend. The helpers below need startChat to have run first.
class ChatAndPushTest : public AppFixture {
protected:
    // Starts Prosody with the application's account and a friend's, and
    // points the application at it.
    void startChat() {
        // prosody_ stays null until this runs, and friendConfiguration dereferences it.
        prosody_ = startChatServer();
        // A fatal failure inside startChatServer only leaves that helper, so it is checked again
        // here; a failure here likewise only leaves startChat.
        ASSERT_FALSE(HasFailure());
    }
    // Settings for a second client that connects to the same Prosody, on whatever port the server
    // was started with.
    ChtcltConfiguration friendConfiguration() {
        ChtcltConfiguration c;
        c.chatServerHost = "127.0.0.1";
        c.chatServerPort = prosody_->port();
        return c;
    }
    // A presence of the type ("available": none) to the address.
    static void send(Chtclt& client, const std::string& type, const std::string& to) {
        // An available presence carries no type attribute in XMPP, so "available" becomes nullopt;
        // any other string is sent as the type.
        client.xmppStream()->sendElement(XMPPPresence::presenceWithType(
            type == "available" ? std::nullopt : std::optional<std::string>(type), XMPPJID::jidWithString(to)));
    }
    // The user and the friend (10002) subscribe to each other's presence.
    void shareFriendsPresence(Chtclt& peer) {
        // Order matters: the user asks, the friend grants, the friend asks, the user grants. This
        // leaves a two-way subscription, so each side receives the other's presence.
        send(*app().chtclt(), "subscribe", std::string("10002@") + kChatDomain);
        send(peer, "subscribed", std::string("10001@") + kChatDomain);
        send(peer, "subscribe", std::string("10001@") + kChatDomain);
        send(*app().chtclt(), "subscribed", std::string("10002@") + kChatDomain);
    }
    // Scans every server-connect notification recorded so far, reading a non-zero number under the
    // key as true and skipping non-numbers. An earlier match still counts after a later, different
    // announcement.
    bool announced(const char* key, bool value) {
        for (const auto& n : notifications(PN_CHTCLT_EVENT_SERVER_CONNECT))
            if (n[key].isNumber() && (n[key].toInt64() != 0) == value) return true;
        return false;
    }

    std::unique_ptr<ProsodyServer> prosody_;
};

TEST_F(ChatAndPushTest, TheChatAddressNamesTheServiceIdTheHostWithItsPortAndTheResource) {
    setSetting("kv_id", "12345");
    setSetting("chatServer", "chat.example");
    setSetting("kv_xmpp_jid_resid", "mobile.ios.parlavox.77");
    EXPECT_EQ(KVParlavoxAppDelegate::chatAddress(), "12345@chat.example:5222/mobile.ios.parlavox.77");
}

TEST_F(ChatAndPushTest, ALoginSendsTheStartUpReportAndFriendsPresenceArrives) {
    startChat();
    setSetting("isPushFriendPresence", true);
    // The count is the number of exchanges the registrar's script expects; expectPassed at the end
    // checks them. Only the login's registration happens within this test.
    auto registrar = launchRegistered("register.xml", 1);
    // On a timeout the server's log is printed beside the failure.
    ASSERT_TRUE(waitFor([&] { return app().chtclt()->isOpen(); })) << prosody_->log();
    EXPECT_TRUE(announced(PN_SERVER_CONNECT_CHATSVR, true));

    // One second after the login the versions go to the account server.
    advance(1.0);
    // The report goes out asynchronously after the clock moves, so the test polls for the request
    // rather than checking it at once.
    ASSERT_TRUE(waitFor([&] { return !account_.requestsTo("/account/send_client_startupinfo").empty(); }));
    // back() reads the most recent report, in case more than one was sent.
    const auto fields = account_.requestsTo("/account/send_client_startupinfo").back();
    EXPECT_EQ(field(fields, "jid"), KVParlavoxAppDelegate::chatAddress());
    // Both sides are parsed as JSON, so key order and spacing do not affect the comparison.
    EXPECT_EQ(JSONValue(field(fields, "plugin_version")), JSONValue(R"({"app":"1.7.1","tessaro":"1.7.1.16"})"));

    // A friend who logs in and shares presence with the user shows online.
    EXPECT_FALSE(app().getOnlineStatus(10002, false));
    Chtclt peer(friendConfiguration());
    // The friend logs in as 10002 with its own resource and a separate token.
    peer.initWithAcount(std::string("10002@") + kChatDomain + "/peer", "token-b");
    ASSERT_TRUE(waitFor([&] { return peer.isOpen(); })) << prosody_->log();
    shareFriendsPresence(peer);
    // Presence addressed to the user (Prosody leaves the recipient out of
    // its broadcasts, and a presence without one names no state).
    send(peer, "available", std::string("10001@") + kChatDomain);
    // count() comes before at() so the lookup cannot throw while the friend's entry is still
    // missing; the value is the friend's online state.
    ASSERT_TRUE(waitFor([&] {
        const auto& map = app().rosterPresence();
        return map.count("10002") && map.at("10002");
    })) << prosody_->log();
    EXPECT_TRUE(app().getOnlineStatus(10002, false));

    send(peer, "unavailable", std::string("10001@") + kChatDomain);
    // at() is safe here because the earlier wait proved the entry exists.
    ASSERT_TRUE(waitFor([&] { return !app().rosterPresence().at("10002"); }));
    EXPECT_FALSE(app().getOnlineStatus(10002, false));
    // The second argument asks about a friend with push support; with it, a friend who has gone
    // offline is still reported online.
    EXPECT_TRUE(app().getOnlineStatus(10002, true)) << "a friend with push support shows online";

    // Presence push switched off: every friend shows online, the map empties and lists are told.
    const auto before = notifications(PN_CHTCLT_EVENT_PRESENCE).size();
    app().goOnline(false);
    EXPECT_TRUE(app().rosterPresence().empty());
    EXPECT_TRUE(app().getOnlineStatus(10002, false));
    ASSERT_GT(notifications(PN_CHTCLT_EVENT_PRESENCE).size(), before);
    // The latest presence notification tells listeners that presence push is now off.
    EXPECT_EQ(notifications(PN_CHTCLT_EVENT_PRESENCE).back()["isPushFriendPresence"], Value(false));
    // Checks that the registrar saw every exchange its script expected.
    expectPassed(*registrar);
}

// A list that redraws on each presence reads the friend's new state, even
// after the chat reconnected (the application went to the background and
// came back) and so logged in again after the list began to listen.
TEST_F(ChatAndPushTest, AfterAReconnectEachPresenceIsStoredBeforeTheListsHearOfIt) {
    startChat();
    setSetting("isPushFriendPresence", true);
    // The registration, its end at the teardown and the one after.
    auto registrar = launchRegistered("register.xml", 3);
    ASSERT_TRUE(waitFor([&] { return app().chtclt()->isOpen(); })) << prosody_->log();
    Chtclt peer(friendConfiguration());
    peer.initWithAcount(std::string("10002@") + kChatDomain + "/peer", "token-b");
    ASSERT_TRUE(waitFor([&] { return peer.isOpen(); })) << prosody_->log();
    shareFriendsPresence(peer);

    // What the list shows as it hears of each presence, beside what the presence says.
    std::vector<std::pair<bool, bool>> shown;
    // Each of the friend's presence notifications that carries a numeric isOnline records two
    // things: what getOnlineStatus returns at that moment, and what the notification says. The
    // observer stays registered while list is alive.
    auto list = NotificationCenter::defaultCenter().addObserver(PN_CHTCLT_EVENT_PRESENCE, nullptr, [&](const Notification& n) {
        if (n.userInfo["fromUsr"] == Value("10002") && n.userInfo["isOnline"].isNumber())
            shown.emplace_back(app().getOnlineStatus(10002, false), n.userInfo["isOnline"].toInt64() != 0);
    });
    // Going to the background and back makes the chat log in again, after the observer was added.
    application().enterBackground();
    application().enterForeground();
    // Both checks are needed: the stream being open and the application reporting itself
    // connected.
    ASSERT_TRUE(waitFor([&] { return app().chtclt()->isOpen() && app().isConnected(); })) << prosody_->log();
    expectPassed(*registrar);

    // Each state differs from the one before, so every step needs a new presence. Waiting for the
    // recorded state before sending the next keeps the notifications in order.
    for (bool online : {true, false, true}) {
        send(peer, online ? "available" : "unavailable", std::string("10001@") + kChatDomain);
        ASSERT_TRUE(waitFor([&] { return !shown.empty() && shown.back().second == online; })) << prosody_->log();
    }
    // A pair that disagrees means the notification was posted before the new state was stored.
    for (const auto& [showsOnline, isOnline] : shown)
        EXPECT_EQ(showsOnline, isOnline) << "a list redrew from the presence before the one it heard of";
}

TEST_F(ChatAndPushTest, AnUnregisteredLineShowsEveryFriendOffline) {
    startChat();
    signInOutOfReach();
    launch();
    ASSERT_TRUE(waitFor([&] { return app().chtclt()->isOpen(); }));
    // Both answers are false, whether or not the friend has push support.
    EXPECT_FALSE(app().getOnlineStatus(10002, true));
    EXPECT_FALSE(app().getOnlineStatus(10002, false));
}

TEST_F(ChatAndPushTest, ARefusedChatLoginIsRetriedEveryThirtySeconds) {
    startChat();
    signInOutOfReach();
    // A wrong check token makes the chat server refuse the login.
    setSetting("kv_check_token", "wrong");
    launch();
    ASSERT_TRUE(waitFor([&] { return announced(PN_SERVER_CONNECT_CHATSVR, false); }));
    EXPECT_FALSE(app().chtclt()->isOpen());
    // Counts the log lines that contain the refusal marker; each retry adds one.
    const auto refusals = [&] {
        int n = 0;
        for (const auto& line : logLines()) n += line.find("chtsvr校验失败") != std::string::npos;
        return n;
    };
    EXPECT_EQ(refusals(), 1);

    // The call manager's form of the notification schedules nothing.
    NotificationCenter::defaultCenter().post(PN_CHTCLT_EVENT_SERVER_CONNECT, nullptr,
                                             Value(Dictionary{{PN_SERVER_CONNECT_CALLMANAGER, false}}));
    advance(29);
    // Lets queued work run, so a retry due at 29 seconds would already be in the log.
    settle();
    EXPECT_EQ(refusals(), 1);
    advance(1);
    // Only the thirtieth second brings the second refusal.
    ASSERT_TRUE(waitFor([&] { return refusals() == 2; })) << prosody_->log();
}

TEST_F(ChatAndPushTest, AMissedCallPushSetsTheCallLogBadgeAndAnotherTabClearsIt) {
    signInOutOfReach();
    launch();
    // The badge number 3 from aps becomes the string "3" on the call-log tab, which is at index 0.
    application().deliverRemoteNotification(Value(Dictionary{{"pn_type", "PN_TYPE_MISSED"},
                                                             {"aps", Value(Dictionary{{"badge", 3}, {"alert", "未接来电"}})}}));
    EXPECT_EQ(tabBar()->viewControllers()[0]->tabBarItem().badgeValue, std::optional<std::string>("3"));
    EXPECT_EQ(tabBar()->selectedIndex(), 0u);
    // Showing the tab fetches the missed calls.
    ASSERT_TRUE(waitFor([&] { return !account_.requestsTo("/callrecord/remove_missed_call").empty(); }));
    // The call log holds two entries once the fetch that follows showing the tab has finished.
    EXPECT_EQ(CallLogMgr(app().appDb()).queryAllCallLogList().size(), 2u);

    // Selecting the call-log tab again keeps the badge; moving to another tab clears it.
    EXPECT_TRUE(selectTab(window(), "通话记录"));
    EXPECT_EQ(tabBar()->viewControllers()[0]->tabBarItem().badgeValue, std::optional<std::string>("3"));
    EXPECT_TRUE(selectTab(window(), "社区好友"));
    EXPECT_EQ(tabBar()->viewControllers()[0]->tabBarItem().badgeValue, std::nullopt);
}

TEST_F(ChatAndPushTest, OtherOrMalformedPushesChangeNothing) {
    signInOutOfReach();
    launch();
    // Cases: another push type, a missed call without aps, a non-string pn_type, aps that is not a
    // dictionary, a payload that is not a dictionary, and an empty value.
    for (const Value& payload : {Value(Dictionary{{"pn_type", "PN_TYPE_FRIEND"}, {"aps", Value(Dictionary{{"badge", 1}})}}),
                                 Value(Dictionary{{"pn_type", "PN_TYPE_MISSED"}}),
                                 Value(Dictionary{{"pn_type", 7}, {"aps", Value(Dictionary{{"badge", 1}})}}),
                                 Value(Dictionary{{"aps", "badge"}}), Value("not a dictionary"), Value()}) {
        application().deliverRemoteNotification(payload);
        // Index 2 is the tab shown after launch; the payload's description names the failing case.
        EXPECT_EQ(tabBar()->selectedIndex(), 2u) << payload.debugDescription();
        EXPECT_EQ(tabBar()->viewControllers()[0]->tabBarItem().badgeValue, std::nullopt);
    }
}

TEST_F(ChatAndPushTest, TheDeviceTokenIsKeptAsHexAndARefusalIsShownOnce) {
    launch();
    // Nine bytes become eighteen lowercase hex digits, each byte written as two digits with its
    // leading zero, so 0x0a gives "0a".
    application().deliverDeviceToken(Data{0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f, 0x60, 0x71, 0x82});
    EXPECT_EQ(UserDefaults::standard().stringForKey("device_token"), std::optional<std::string>("0a1b2c3d4e5f607182"));
    // Logged, but masked: whoever reads the log cannot push to the phone.
    EXPECT_TRUE(logged("device_token=***"));
    // The full token must appear nowhere in the log.
    EXPECT_FALSE(logged("0a1b2c3d4e5f607182"));
    application().failRemoteNotificationRegistration(Error::make("push", 1, "no push service"));
    EXPECT_EQ(topAlertTitle(), "提示");
    EXPECT_EQ(topAlert()->message(), "设备不支持推送服务.");
    // The log line carries the error's description.
    EXPECT_TRUE(logged("Error in registration. Error: no push service"));
}

TEST_F(ChatAndPushTest, UnbindingAnAccountTheServerNoLongerHasRemovesTheLocalCommunityData) {
    signInOutOfReach();
    // All five community keys are set to a string; the later checks expect none of them to hold a
    // string afterwards.
    for (const char* key : {"kv_community_account_info", "authData", "kv_community_account", "kv_community_auth_param",
                            "buddy_friend_version"})
        setSetting(key, "sina:1864001");
    launch();
    CommunityBuddy sina;
    sina.wType = "sina";
    sina.wUid = "1864002";
    WeiboBuddyMgr(app().appDb()).insertWeiboBuddy(sina);

    ScriptedReply gone;
    gone.body = R"({"error_code":40022,"error_message":"not bound"})";
    // The unbind request gets error 40022, which the application logs and then follows by asking
    // which accounts are still bound.
    account_.answer("/setting/account_unbind", gone);
    // The server holds only the mobile-number account.
    ScriptedReply bound;
    // Only an "addr" account is bound, so the local sina binding has no match on the server.
    bound.body = R"({"kv_id":10001,"check_token":"token-abc","bound_accounts":[{"weibo_uid":"13800138000",)"
                 R"("weibo_type":"addr","account_name":"13800138000","auth_param":"{\"auth_token\":\"a\"}"}]})";
    account_.answer("/account/get_bound_accounts", bound);
    // Counted beforehand so the wait below sees a request sent by the unbind, not one from launch.
    const auto asked = account_.requestsTo("/account/get_bound_accounts").size();
    app().unboundCommAccount();
    // The progress indicator appears as soon as the unbind starts and is gone once the
    // bound-accounts reply has been handled.
    EXPECT_FALSE(findAllOfClass<PVProgressHUD>(*window().rootViewController()->view()).empty());
    ASSERT_TRUE(waitFor([&] { return account_.requestsTo("/account/get_bound_accounts").size() > asked; }));
    EXPECT_TRUE(findAllOfClass<PVProgressHUD>(*window().rootViewController()->view()).empty());
    for (const char* key : {"kv_community_account_info", "authData", "kv_community_account", "kv_community_auth_param",
                            "buddy_friend_version"})
        EXPECT_FALSE(UserDefaults::standard().objectForKey(key).isString()) << key;
    EXPECT_TRUE(WeiboBuddyMgr(app().appDb()).queryWeiboBuddyListByType(std::string("sina")).empty());
    ASSERT_EQ(notifications(PN_UNBOUND_BUDDY_REFRESH_SETTING).size(), 1u);
    // The notification's event-type field repeats the notification's own name.
    EXPECT_EQ(notifications(PN_UNBOUND_BUDDY_REFRESH_SETTING)[0][PN_EVENT_TYPE], Value(PN_UNBOUND_BUDDY_REFRESH_SETTING));
    EXPECT_EQ(notifications(PN_UNBOUND_BUDDY_LIST_REFRESH).size(), 1u);
    EXPECT_TRUE(logged("accountUnbindDidReceive error!!!, errorCode:40022"));
}

// Community rows that could not go are said in the log and keep the
// binding's keys with them (a later binding must not find the old friends);
// both go at the next check that finds no binding.
TEST_F(ChatAndPushTest, CommunityRowsThatCannotBeRemovedAreLoggedAndGoAtTheNextCheck) {
    signInOutOfReach();
    setSetting("kv_community_account", "sina:1864001");
    launch();
    CommunityBuddy sina;
    sina.wType = "sina";
    sina.wUid = "1864002";
    WeiboBuddyMgr(app().appDb()).insertWeiboBuddy(sina);
    CallLog call;
    call.phoneNumber = "8001002";
    call.type = CallLog::kTypeOutgoing;
    call.wType = "sina";
    CallLogMgr(app().appDb()).createCallLog(call);
    // Each trigger aborts every delete on its table, so removing the sina friend and the sina call
    // both fail.
    for (const char* table : {"community_buddy", "kv_call_log"})
        ASSERT_TRUE(app().appDb()->executeUpdate(std::string("CREATE TRIGGER refuse_") + table + " BEFORE DELETE ON " +
                                                 table + " BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    app().removeCommunityLocalData();
    EXPECT_TRUE(logged("the microblog account's friends and calls could not all be removed; its keys stay"));
    // Because the rows stayed, the binding's key stays too.
    EXPECT_EQ(UserDefaults::standard().stringForKey("kv_community_account"), "sina:1864001");

    // With the triggers dropped, deletes succeed again for the next check.
    for (const char* table : {"community_buddy", "kv_call_log"})
        ASSERT_TRUE(app().appDb()->executeUpdate(std::string("DROP TRIGGER refuse_") + table));
    // The server holds the mobile-number account alone.
    account_.answer("/account/get_bound_accounts",
                    accountServerJson(R"({"kv_id":10001,"check_token":"token-abc","line_number":"8001001",)"
                                      R"("line_password":"line-secret","bound_accounts":[{"weibo_uid":"13800138000",)"
                                      R"("weibo_type":"addr","account_name":"13800138000"}]})"));
    const auto asked = account_.requestsTo("/account/get_bound_accounts").size();
    // A chat message flagged with bound_accounts_change starts a new bound-accounts check.
    NotificationCenter::defaultCenter().post(PN_CHTCLT_EVENT_MESSAGE, nullptr,
                                             Value(Dictionary{{"bound_accounts_change", "1"}}));
    ASSERT_TRUE(waitFor([&] { return account_.requestsTo("/account/get_bound_accounts").size() > asked; }));
    // Removal happens after the reply arrives, so the test polls for the empty list.
    ASSERT_TRUE(waitFor([&] { return WeiboBuddyMgr(app().appDb()).queryWeiboBuddyListByType(std::string("sina")).empty(); }));
    // The only call log, the sina call, goes with the friends.
    EXPECT_TRUE(CallLogMgr(app().appDb()).queryAllCallLogList().empty());
    EXPECT_FALSE(UserDefaults::standard().objectForKey("kv_community_account").isString());
}

TEST_F(ChatAndPushTest, ABoundAccountChangeKeepsAMatchingBindingAndDropsAnother) {
    signInOutOfReach();
    setSetting("kv_community_account", "sina:1864001");
    launch();
    const auto asked = account_.requestsTo("/account/get_bound_accounts").size();
    NotificationCenter::defaultCenter().post(PN_CHTCLT_EVENT_MESSAGE, nullptr,
                                             Value(Dictionary{{"bound_accounts_change", "1"}}));
    ASSERT_TRUE(waitFor([&] { return account_.requestsTo("/account/get_bound_accounts").size() > asked; }));
    // Lets any refresh the reply might cause be posted before checking that none was.
    settle();
    // With the fixture's default reply, the stored sina binding still matches, so no list is told
    // to refresh.
    EXPECT_TRUE(notifications(PN_UNBOUND_BUDDY_LIST_REFRESH).empty()) << "the binding still matches";

    // A uid the server does not report, so this check must drop the binding.
    setSetting("kv_community_account", "sina:999");
    const auto before = account_.requests().size();
    NotificationCenter::defaultCenter().post(PN_CHTCLT_EVENT_MESSAGE, nullptr,
                                             Value(Dictionary{{"bound_accounts_change", "1"}}));
    // Exactly one list refresh follows, and new requests went to the account server.
    ASSERT_TRUE(waitFor([&] { return notifications(PN_UNBOUND_BUDDY_LIST_REFRESH).size() == 1; }));
    EXPECT_GT(account_.requests().size(), before);
}

TEST_F(ChatAndPushTest, TheMicroblogEngineKeepsItsTokenInTheSettings) {
    launch();
    auto engine = app().initOAuthEngine();
    EXPECT_EQ(engine->consumerKey(), "4725190386");
    EXPECT_EQ(engine->consumerSecret(), "7cb64fc3ac15e6bec39a109b3037fe75");
    // The engine is kept on the application, and later calls return the same object.
    EXPECT_EQ(app().oAuthEngine(), engine);
    // The microblog screens reach the same engine through the application.
    ASSERT_TRUE(microblogAppDelegate());
    EXPECT_EQ(microblogAppDelegate()->oAuthEngine(), engine);
    EXPECT_FALSE(engine->isAuthorized());
    // The username comes from user_id in the cached data, not from the second argument.
    app().storeCachedOAuthData("oauth_token=t&oauth_token_secret=s&user_id=1864001", "anyone");
    EXPECT_TRUE(engine->isAuthorized());
    EXPECT_EQ(engine->username(), std::optional<std::string>("1864001"));
    app().removeCommunityLocalData();
    // Removing the community data also removes the stored token, so a new engine starts
    // unauthorized.
    EXPECT_FALSE(app().initOAuthEngine()->isAuthorized());
}

}  // namespace
}  // namespace pv::test
