// The settings tab: its rows, the microblog account's unbinding, the way to
// the option and about screens, and the logout against the account-server
// double (what it wipes, what it keeps, the errors it handles).
#include "app/bottom_bar.h"
#include "app/call_view_controller.h"
#include "app/lcd_view.h"
#include "app/sip_call_control.h"
#include "chat/client/chtclt.h"
#include "db/ab_mgr.h"
#include "db/call_log_mgr.h"
#include "db/weibo_buddy_mgr.h"
#include "platform/services/user_defaults.h"
#include "screens/setting_about_view_controller.h"
#include "screens/setting_base_options_view_controller.h"
#include "screens/setting_msg_notification_options_view_controller.h"
#include "settings_fixture.h"
#include "support/reserved_port.h"
#include "support/write_block.h"
#include "ui/controllers/front_screen.h"
#include "voip/sip_notifications.h"

namespace pv::test {
namespace {

constexpr const char* kBoundUser = R"({"id":1864001,"screen_name":"微博用户","description":"我的简介"})";

bool has(const char* key) { return !UserDefaults::standard().objectForKey(key).isNull(); }

class SettingViewControllerTest : public SettingsFixture {
protected:
    std::vector<std::string> texts(int section) {
        std::vector<std::string> out;
        for (int r = 0; r < table().numberOfRowsInSection(section); ++r)
            out.push_back(cellAt(table(), section, r)->textLabel()->text());
        return out;
    }
    // A row in each of the four tables the logout empties.
    void fillTables() {
        ABRegisterStatus status;
        status.kvId = 10002;
        status.linenumber = "8001002";
        status.phoneNumber = "13900001111";
        ABMgr(app().appDb()).insertABRegisterStatus(status);
        CommunityBuddy buddy;
        buddy.wType = "addr";
        buddy.wUid = "13900001111";
        WeiboBuddyMgr(app().appDb()).insertWeiboBuddy(buddy);
        CallLog call;
        call.phoneNumber = "8001002";
        call.type = CallLog::kTypeOutgoing;
        CallLogMgr(app().appDb()).createCallLog(call);
    }
    bool tablesEmpty() {
        CallLogMgr calls(app().appDb());
        return ABMgr(app().appDb()).queryABRegisterStatusList().empty() &&
               WeiboBuddyMgr(app().appDb()).queryWeiboBuddyListByType(std::string("addr")).empty() &&
               calls.queryAllCallLogList().empty() && calls.queryCallLogDetailListByParentPk(1).empty();
    }
    void logout() {
        tapSetting("注销登录");
        confirm("是否确认注销登录？");
    }
    // Chat logins tried against the chat port nobody listens on.
    int chatConnectAttempts() {
        int n = 0;
        for (const auto& line : logLines()) n += line.find("Unable to connect to server") != std::string::npos;
        return n;
    }
};

TEST_F(SettingViewControllerTest, TheRowsShowTheAccountAndLeadOn) {
    launchOnSettings();
    EXPECT_EQ(settings().title(), "设置");
    EXPECT_EQ(table().numberOfSections(), 5);
    EXPECT_EQ(texts(0), std::vector<std::string>{"注册手机号码"});
    EXPECT_EQ(cellAt(table(), 0, 0)->detailTextLabel()->text(), "13800138000");
    EXPECT_EQ(cellAt(table(), 0, 0)->accessoryView(), nullptr);
    EXPECT_EQ(texts(1), std::vector<std::string>{"评价Parlavox，你的意见很重要."});
    EXPECT_EQ(texts(2), (std::vector<std::string>{"基本设置", "消息提醒设置"}));
    EXPECT_EQ(texts(3), (std::vector<std::string>{"隐私协议", "关于Parlavox"}));
    EXPECT_EQ(texts(4), std::vector<std::string>{"注销登录"});
    EXPECT_EQ(settings().heightForRowAtIndexPath(table(), NSIndexPath::indexPathForRow(0, 0)), 50.0);
    EXPECT_EQ(settings().heightForRowAtIndexPath(table(), NSIndexPath::indexPathForRow(0, 2)), 44.0);
    EXPECT_EQ(settings().titleForHeaderInSection(table(), 0), std::optional<std::string>(" "));
    EXPECT_EQ(settings().heightForHeaderInSection(table(), 3), 0.0);

    // Rows that lead nowhere.
    tapSetting("隐私协议");
    tapSetting("评价Parlavox，你的意见很重要.");
    settle();
    EXPECT_EQ(settingsTab().viewControllers().size(), 1u);

    // The option and about screens are pushed with the tab bar hidden.
    tapSetting("基本设置");
    advance(1);
    ASSERT_NE(top<SettingBaseOptionsViewController>(), nullptr);
    EXPECT_TRUE(settingsTab().topHidesBottomBar());
    EXPECT_FALSE(settings().hidesBottomBarWhenPushed()) << "the settings screen itself keeps the bar";
    ASSERT_TRUE(tapBack(window()));
    tapSetting("消息提醒设置");
    advance(1);
    EXPECT_NE(top<SettingMsgNotificationOptionsViewController>(), nullptr);
    ASSERT_TRUE(tapBack(window()));
    tapSetting("关于Parlavox");
    advance(1);
    EXPECT_NE(top<SettingAboutViewController>(), nullptr);
}

TEST_F(SettingViewControllerTest, ABoundMicroblogAccountShowsWithItsUnbindButton) {
    setSetting("kv_community_account_info", kBoundUser);
    launchOnSettings();
    ASSERT_EQ(table().numberOfRowsInSection(0), 2);
    auto row = cellAt(table(), 0, 1);
    EXPECT_EQ(row->textLabel()->text(), "微博用户");
    EXPECT_EQ(row->detailTextLabel()->text(), "我的简介");
    ASSERT_NE(row->accessoryView(), nullptr);
    EXPECT_EQ(row->accessoryView()->frame().size, (CGSize{80, 27}));

    // A kept profile that does not parse leaves the texts empty, the button stays.
    setSetting("kv_community_account_info", "not json");
    showSettingsAgain();
    row = cellAt(table(), 0, 1);
    EXPECT_EQ(row->textLabel()->text(), "");
    EXPECT_EQ(row->detailTextLabel()->text(), "");
    EXPECT_NE(row->accessoryView(), nullptr);
}

TEST_F(SettingViewControllerTest, UnbindingRemovesTheAccountRowOnlyWhenTheServerHasNoBinding) {
    struct Case {
        std::optional<int> error;
        bool removed;
    };
    int round = 0;
    for (const Case& c : {Case{std::nullopt, true}, Case{40021, true}, Case{40022, true}, Case{40102, true},
                          Case{50000, false}}) {
        SCOPED_TRACE(c.error ? std::to_string(*c.error) : "success");
        // After an error saying it has no binding, the phone asks again: the
        // server then holds only the mobile-number account, under a number of
        // this round's own, so the test sees when that answer has been taken in
        // (a late one would otherwise unbind the next round's account).
        const std::string mobile = "1380013800" + std::to_string(++round);
        account_.answer("/account/get_bound_accounts",
                        accountServerJson(R"({"kv_id":10001,"check_token":"token-abc","bound_accounts":[{"weibo_uid":")" +
                                          mobile + R"(","weibo_type":"addr","account_name":")" + mobile + R"("}]})"));
        setSetting("kv_community_account_info", kBoundUser);
        setSetting("kv_community_account", "sina:1864001");
        if (!delegate_) launchOnSettings();
        showSettingsAgain();
        if (c.error)
            account_.answer("/setting/account_unbind", accountServerError(*c.error, "no"));
        else
            account_.answer("/setting/account_unbind",
                            accountServerJson(R"({"kv_id":10001,"check_token":"token-abc","bound_accounts":[]})"));
        const auto before = account_.requests().size();
        const auto sentSince = [&](const std::string& path) {
            const auto all = account_.requests();
            for (std::size_t i = before; i < all.size(); ++i)
                if (all[i].target == path) return true;
            return false;
        };
        ASSERT_EQ(table().numberOfRowsInSection(0), 2);
        tap(*cellAt(table(), 0, 1)->accessoryView());
        confirm("是否确认解除绑定？");
        ASSERT_TRUE(waitFor([&] { return sentSince("/setting/account_unbind"); }));
        ASSERT_TRUE(waitFor([&] { return findAllOfClass<PVProgressHUD>(*window().rootViewController()->view()).empty(); }));
        // An error saying there is no binding makes the phone ask for its accounts again.
        if (c.error && c.removed) {
            ASSERT_TRUE(waitFor([&] { return UserDefaults::standard().stringForKey("kv_addr_account") == "addr:" + mobile; }));
        }
        settle();
        EXPECT_EQ(table().numberOfRowsInSection(0), c.removed ? 1 : 2);
        EXPECT_EQ(has("kv_community_account"), !c.removed);
    }
}

TEST_F(SettingViewControllerTest, LogoutStopsPushWipesTheAccountAndShowsTheSignUpScreens) {
    setSetting("kv_community_account_info", kBoundUser);
    for (const auto& [key, value] : std::initializer_list<std::pair<const char*, Value>>{
             {"kv_addr_auth_param", "a"}, {"addr_friend_version", "3"}, {"authData", "t"},
             {"kv_community_account", "sina:1"}, {"kv_community_auth_param", "p"}, {"buddy_friend_version", "4"},
             {"device_token", "0a1b"}, {"isPushFriendPresence", true}, {"setting_keypad_play_sound", false},
             {"overEDGE", true}, {"setting_enable_push_notification", true}})
        setSetting(key, value);
    launchOnSettings();
    fillTables();
    const auto resource = UserDefaults::standard().stringForKey("kv_xmpp_jid_resid");
    ASSERT_TRUE(resource);

    logout();
    ASSERT_TRUE(waitFor([&] { return signUpShown(); }));
    const auto sent = account_.requestsTo("/setting/notification_setting");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent.back().back(), (std::pair<std::string, std::string>{"notification_flag", "false"}));
    for (const char* key : {"kv_id", "kv_user", "kv_check_token", "kv_reg_mobile_number", "username", "password",
                            "kv_addr_account", "kv_addr_auth_param", "addr_friend_version", "authData",
                            "kv_community_account_info", "kv_community_account", "kv_community_auth_param",
                            "buddy_friend_version"})
        EXPECT_FALSE(has(key)) << key;
    for (const char* key : {"device_token", "isPushFriendPresence", "setting_keypad_play_sound", "overEDGE",
                            "setting_enable_push_notification", "cmServer"})
        EXPECT_TRUE(has(key)) << key;
    EXPECT_EQ(UserDefaults::standard().stringForKey("kv_xmpp_jid_resid"), resource);
    EXPECT_TRUE(tablesEmpty());
    EXPECT_TRUE(findAllOfClass<PVProgressHUD>(*window().rootViewController()->view()).empty());
    EXPECT_FALSE(app().chtclt()->isConnecting());
}

// A logout the server does not confirm leaves the user signed in, told so,
// with the line and the chat brought back: the teardown before the request
// must not leave a phone nobody can call. The session gone (40102) signs
// the phone out all the same.
TEST_F(SettingViewControllerTest, ALogoutTheServerDoesNotConfirmLeavesTheUserSignedInAndConnected) {
    struct Case {
        const char* what;
        std::optional<ScriptedReply> reply;  // none: nobody answers at the server's address
        bool signedOut;
    };
    ScriptedReply httpError;
    httpError.status = 500;
    httpError.body = "busy";
    ScriptedReply dropped;
    dropped.dropWithoutAnswer = true;
    const ReservedPort nobody;
    const std::string server = account_.baseAddress();
    for (const Case& c : {Case{"session gone", accountServerError(40102, "session gone"), true},
                          Case{"refused", accountServerError(40101, "session expired"), false},
                          Case{"no flag", accountServerJson(R"({"other":1})"), false},
                          Case{"plain text", accountServerText("OK"), false},
                          Case{"unreadable", accountServerJson("{\"notification_flag\""), false},
                          Case{"HTTP error", httpError, false},
                          Case{"connection dropped", dropped, false},
                          Case{"unreachable", std::nullopt, false}}) {
        SCOPED_TRACE(c.what);
        setSetting("accountServer", server);
        relaunchOnSettings();
        fillTables();
        if (c.reply)
            account_.answer("/setting/notification_setting", *c.reply);
        else
            setSetting("accountServer", "http://127.0.0.1:" + std::to_string(nobody.port()));
        const int chatAttempts = chatConnectAttempts();
        logout();
        ASSERT_TRUE(waitFor([&] { return signUpShown() || topAlertTitle() == "注销失败"; }));
        settle();
        EXPECT_TRUE(findAllOfClass<PVProgressHUD>(*window().rootViewController()->view()).empty());
        EXPECT_EQ(signUpShown(), c.signedOut);
        EXPECT_EQ(has("kv_user"), !c.signedOut);
        EXPECT_EQ(tablesEmpty(), c.signedOut);
        if (c.signedOut) {
            EXPECT_FALSE(sip_call::stackRunning());
            continue;
        }
        // The line and the chat as at start: the stack, the in-call screen,
        // the call manager watched, the chat tried again at once.
        EXPECT_TRUE(sip_call::stackRunning());
        EXPECT_NE(app().callViewController(), nullptr);
        EXPECT_NE(app().hostReach(), nullptr);
        EXPECT_TRUE(waitFor([&] { return chatConnectAttempts() > chatAttempts; }));
        ASSERT_TRUE(answerPanel("确认"));
    }
    EXPECT_TRUE(logged("notificationSettingReceive error!!!, errorCode:40101"));
    EXPECT_TRUE(logged("notificationSettingReceive data format error."));
}

// The server answers only after the application went to the background:
// nothing comes up while it is there, a return while the server is asked
// brings the line back for the user still signed in, and the answer decides
// what stays: a confirmed logout leaves nothing connected.
struct AroundTheBackground {
    const char* name;
    bool confirmed;
    bool answeredInBackground;
};
void PrintTo(const AroundTheBackground& c, std::ostream* out) { *out << c.name; }

class LogoutAroundTheBackgroundTest : public SettingViewControllerTest,
                                      public ::testing::WithParamInterface<AroundTheBackground> {};

TEST_P(LogoutAroundTheBackgroundTest, TheAnswerDecidesWhatIsConnected) {
    const AroundTheBackground& c = GetParam();
    launchOnSettings();
    const auto gate = std::make_shared<ReplyGate>();
    ScriptedReply reply = c.confirmed ? accountServerJson(R"({"notification_flag":false})")
                                      : accountServerError(40101, "session expired");
    reply.gate = gate;
    account_.answer("/setting/notification_setting", reply);
    logout();
    ASSERT_TRUE(waitFor([&] { return gate->reached(); }));
    EXPECT_FALSE(sip_call::stackRunning()) << "torn down while the server is asked";
    application().enterBackground();
    if (!c.answeredInBackground) {
        application().enterForeground();
        EXPECT_TRUE(sip_call::stackRunning()) << "a user still signed in can be called";
    }
    gate->open();
    ASSERT_TRUE(waitFor([&] { return signUpShown() || topAlertTitle() == "注销失败"; }));
    settle();
    if (c.answeredInBackground) {
        EXPECT_FALSE(sip_call::stackRunning()) << "nothing comes up in the background";
        application().enterForeground();
    }
    EXPECT_EQ(signUpShown(), c.confirmed);
    EXPECT_EQ(sip_call::stackRunning(), !c.confirmed);
    EXPECT_EQ(app().callViewController() != nullptr, !c.confirmed);
    if (c.confirmed) EXPECT_FALSE(app().chtclt()->isConnecting() || app().chtclt()->isOpen());
    else
        EXPECT_EQ(topAlertTitle(), "注销失败");
}

INSTANTIATE_TEST_SUITE_P(
    Answers, LogoutAroundTheBackgroundTest,
    ::testing::Values(AroundTheBackground{"ConfirmedAfterTheReturn", true, false},
                      AroundTheBackground{"ConfirmedInTheBackground", true, true},
                      AroundTheBackground{"RefusedAfterTheReturn", false, false},
                      AroundTheBackground{"RefusedInTheBackground", false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// On a phone whose line is registered and whose chat is open, a logout the
// server does not confirm ends with the line registered again, the chat
// logged in again and a call to the phone ringing on its in-call screen.
struct NotConfirmed {
    const char* name;
    bool unreachable;  // else the server refuses
};
void PrintTo(const NotConfirmed& c, std::ostream* out) { *out << c.name; }

class LogoutNotConfirmedTest : public SettingViewControllerTest, public ::testing::WithParamInterface<NotConfirmed> {};

TEST_P(LogoutNotConfirmedTest, TheLineRegistersAgainAndACallRings) {
    auto prosody = startChatServer();
    // The registration, its end at the logout's teardown and the one after.
    auto registrar = startManager("register.xml", 3);
    signIn();
    launch();
    ASSERT_TRUE(waitFor([&] { return app().isConnected() && app().chtclt()->isOpen(); }))
        << registrar->diagnostics() << prosody->log();
    ASSERT_TRUE(selectTab(window(), "设置"));
    settle();
    const ReservedPort nobody;
    if (GetParam().unreachable)
        setSetting("accountServer", "http://127.0.0.1:" + std::to_string(nobody.port()));
    else
        account_.answer("/setting/notification_setting", accountServerError(40101, "session expired"));

    logout();
    ASSERT_TRUE(waitFor([&] { return topAlertTitle() == "注销失败"; }));
    EXPECT_FALSE(signUpShown());
    ASSERT_TRUE(waitFor([&] { return app().isConnected() && app().chtclt()->isOpen(); }))
        << registrar->diagnostics() << prosody->log();
    expectPassed(*registrar);
    ASSERT_TRUE(answerPanel("确认"));
    settle();

    // Seen as the application takes the call in: a caller may give up soon.
    bool rang = false;
    auto token = NotificationCenter::defaultCenter().addObserver(kSIPCallState, nullptr, [&](const Notification& n) {
        auto* screen = app().callViewController().get();
        if (n.userInfo["State"].toInt64() == PJSIP_INV_STATE_INCOMING && screen)
            rang = rang || (frontLayerController(window()) == screen && screen->lcd()->label() == "振铃中...");
    });
    auto caller = startCaller("incoming_declined.xml");
    ASSERT_TRUE(waitFor([&] { return rang; })) << caller->diagnostics();
    tap(*app().callViewController()->dualBottomBar()->button());
    expectPassed(*caller);
}

INSTANTIATE_TEST_SUITE_P(Servers, LogoutNotConfirmedTest,
                         ::testing::Values(NotConfirmed{"Refusing", false}, NotConfirmed{"Unreachable", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A logout cut short must not leave a session without its line: the
// account's keys go in one save, and a save that fails (neither the file
// nor its folder takes a write) leaves the user signed in, told so.
TEST_F(SettingViewControllerTest, ALogoutWhoseSettingsCannotBeSavedLeavesTheUserSignedInAndSaysSo) {
    launchOnSettings();
    auto blocked = std::make_optional<test::FileWriteBlock>(UserDefaults::standard().file());
    ASSERT_TRUE(blocked->holds());
    logout();
    ASSERT_TRUE(waitFor([&] { return topAlertTitle() == "注销失败"; }));
    EXPECT_TRUE(findAllOfClass<PVProgressHUD>(*window().rootViewController()->view()).empty());
    EXPECT_FALSE(signUpShown());
    for (const char* key : {"kv_user", "kv_id", "kv_check_token", "password", "kv_addr_account"})
        EXPECT_TRUE(has(key)) << key;
    EXPECT_TRUE(sip_call::stackRunning()) << "a user still signed in can be called";
    ASSERT_TRUE(answerPanel("确认"));
    settle();

    blocked.reset();
    logout();
    ASSERT_TRUE(waitFor([&] { return signUpShown(); }));
    UserDefaults::resetStandard();
    EXPECT_FALSE(has("kv_user"));
    EXPECT_FALSE(has("password"));
}

// A logout that cannot empty the tables would hand this user's friends and
// calls to the next one: the user stays signed in and is told so.
TEST_F(SettingViewControllerTest, ALogoutWhoseTablesDoNotEmptyLeavesTheUserSignedInAndSaysSo) {
    launchOnSettings();
    fillTables();
    ASSERT_TRUE(app().appDb()->executeUpdate(
        "CREATE TRIGGER refuse BEFORE DELETE ON community_buddy BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    logout();
    ASSERT_TRUE(waitFor([&] { return topAlertTitle() == "注销失败"; }));
    EXPECT_TRUE(findAllOfClass<PVProgressHUD>(*window().rootViewController()->view()).empty());
    EXPECT_FALSE(signUpShown());
    EXPECT_TRUE(has("kv_user"));
    EXPECT_TRUE(has("kv_check_token"));
    EXPECT_FALSE(WeiboBuddyMgr(app().appDb()).queryWeiboBuddyListByType(std::string("addr")).empty());
    EXPECT_TRUE(sip_call::stackRunning()) << "a user still signed in can be called";
    ASSERT_TRUE(answerPanel("确认"));
    settle();

    ASSERT_TRUE(app().appDb()->executeUpdate("DROP TRIGGER refuse"));
    logout();
    ASSERT_TRUE(waitFor([&] { return signUpShown(); }));
    EXPECT_FALSE(has("kv_user"));
    EXPECT_TRUE(tablesEmpty());
}

TEST_F(SettingViewControllerTest, AfterLogoutANewSignUpRetriesAFailingChatEveryThirtySeconds) {
    // The chat server is unreachable throughout (nobody listens on its port).
    auto registrar = startManager("register.xml", 1);
    launchOnSettings();
    logout();
    ASSERT_TRUE(waitFor([&] { return signUpShown(); }));
    const auto attempts = [&] {
        int n = 0;
        for (const auto& line : logLines()) n += line.find("Unable to connect to server") != std::string::npos;
        return n;
    };
    settle();
    const int beforeSignUp = attempts();

    // The next account's line registers with the call manager.
    setSetting("cmServer", "127.0.0.1:" + std::to_string(relay_.phoneSidePort()));
    signUpAgain();

    ASSERT_TRUE(waitFor([&] { return attempts() > beforeSignUp; }));
    const int failed = attempts();
    advance(29);
    settle();
    EXPECT_EQ(attempts(), failed);
    advance(1);
    ASSERT_TRUE(waitFor([&] { return attempts() == failed + 1; })) << "the chat is tried again after 30 s";
    advance(30);
    ASSERT_TRUE(waitFor([&] { return attempts() == failed + 2; })) << "and every 30 s after that";
    expectPassed(*registrar);
}

}  // namespace
}  // namespace pv::test
