// Start-up, the sign-up screens or the tab bar, and the background
// teardown and foreground rebuild.
#include "app/call_view_controller.h"
#include "app/phone_view_controller.h"
#include "app/request_code_view_controller.h"
#include "app/sip_call_control.h"
#include "app/support/app_fixture.h"
#include "app/tabs/settings_fixture.h"
#include "chat/client/chtclt.h"
#include "db/init_database.h"
#include "db/support/account_rows.h"
#include "platform/services/user_defaults.h"
#include "ui/controllers/navigation_controller.h"
#include "screens/contact_list_view_controller.h"

namespace pv::test {
namespace {

class LifecycleTest : public AppFixture {};

TEST_F(LifecycleTest, FirstLaunchShowsOnlyTheSignUpScreens) {
    launch();
    auto* navigation = dynamic_cast<UINavigationController*>(window().rootViewController().get());
    ASSERT_NE(navigation, nullptr);
    EXPECT_NE(dynamic_cast<RequestCodeViewController*>(navigation->topViewController()), nullptr);
    EXPECT_TRUE(window().isKeyWindow());
    EXPECT_EQ(tabBar(), nullptr);
    EXPECT_EQ(app().callViewController(), nullptr);
    EXPECT_FALSE(sip_call::stackRunning());
    EXPECT_FALSE(app().chtclt()->isConnecting());
    EXPECT_EQ(application().enabledRemoteNotificationTypes(), 7u);
    EXPECT_TRUE(std::filesystem::exists(InitDatabase::databasePath()));
    EXPECT_EQ(app().softphoneVersion(), std::optional<std::string>("1.7.1.16"));

    // Coming back from the background starts nothing either.
    application().enterBackground();
    application().enterForeground();
    EXPECT_FALSE(sip_call::stackRunning());
    EXPECT_FALSE(app().chtclt()->isConnecting());
}

TEST_F(LifecycleTest, SignedInLaunchShowsTheContactsTabAndRegistersTheLine) {
    auto registrar = launchRegistered("register.xml", 1);
    ASSERT_NE(tabBar(), nullptr);
    EXPECT_EQ(window().rootViewController().get(), tabBar());
    EXPECT_EQ(tabBar()->selectedIndex(), 2u);
    std::vector<std::string> titles;
    for (const auto& c : tabBar()->viewControllers()) {
        auto* navigation = dynamic_cast<UINavigationController*>(c.get());
        titles.push_back(navigation ? navigation->topViewController()->title() : c->title());
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"通话记录", "拨号盘", "通讯录", "社区好友", "设置"}));
    EXPECT_NE(app().callViewController(), nullptr);
    EXPECT_TRUE(app().launchDefault());
    EXPECT_TRUE(waitFor([&] {
        for (const auto& n : notifications(PN_CHTCLT_EVENT_SERVER_CONNECT))
            if (n[PN_SERVER_CONNECT_CALLMANAGER].isNumber() && n[PN_SERVER_CONNECT_CALLMANAGER].toInt64() == 1)
                return true;
        return false;
    }));
    expectPassed(*registrar);
}

// On the sign-up screens the way back from the background registers the
// softphone's defaults and starts nothing: there is no line.
TEST_F(LifecycleTest, ASoftphoneWithoutALineStartsNothing) {
    launch();
    application().enterBackground();
    application().enterForeground();
    EXPECT_FALSE(app().launchDefault());
    EXPECT_EQ(app().callViewController(), nullptr);
    EXPECT_EQ(app().hostReach(), nullptr);
    EXPECT_FALSE(sip_call::stackRunning());
    // The defaults are registered all the same, and the chat resource made once.
    EXPECT_EQ(UserDefaults::standard().integerForKey("regTimeout"), 300);
    const auto resource = UserDefaults::standard().stringForKey("kv_xmpp_jid_resid");
    ASSERT_TRUE(resource);
    EXPECT_EQ(resource->rfind("mobile.ios.parlavox.", 0), 0u);
    app().registerSoftphone();
    EXPECT_EQ(UserDefaults::standard().stringForKey("kv_xmpp_jid_resid"), resource);
}

bool signUpShownAlone(KVParlavoxAppDelegate& app) {
    auto* navigation = dynamic_cast<UINavigationController*>(app.window()->rootViewController().get());
    return navigation && dynamic_cast<RequestCodeViewController*>(navigation->topViewController()) &&
           !app.tabBarController() && !app.callViewController() && !sip_call::stackRunning() &&
           !app.chtclt()->isConnecting();
}

using Settings = std::vector<std::pair<const char*, Value>>;

// Every key of the account, and the user's own settings that outlive it.
constexpr const char* kAccountKeys[] = {"kv_id", "kv_user", "kv_check_token", "kv_reg_mobile_number", "username",
                                        "password", "kv_addr_account", "kv_addr_auth_param", "addr_friend_version",
                                        "authData", "kv_community_account_info", "kv_community_account",
                                        "kv_community_auth_param", "buddy_friend_version"};
const Settings kUsersOwn = {{"device_token", "0a1b"},
                            {"kv_xmpp_jid_resid", "mobile.ios.parlavox.7"},
                            {"isPushFriendPresence", true},
                            {"setting_keypad_play_sound", false}};

// What an earlier account left in the database.
void leaveAccountRows() { ASSERT_TRUE(storeAccountRows(InitDatabase::openApplicationDatabase())); }

// What the next start finds: no key of the account, every one of the user's own.
void expectOnlyTheUsersOwnSettings() {
    UserDefaults::resetStandard();
    for (const char* key : kAccountKeys) EXPECT_TRUE(UserDefaults::standard().objectForKey(key).isNull()) << key;
    for (const auto& [key, value] : kUsersOwn) EXPECT_EQ(UserDefaults::standard().objectForKey(key), value) << key;
}

// Nobody signed up here: the sign-up screens, and no notice. Keys left
// without an account go too: an earlier account's friend version would
// skip the next account's friends.
struct NoAccount {
    const char* what;
    Settings left;
    bool rowsLeft;  // the database holds an earlier account's rows (its settings file was lost)
};
void PrintTo(const NoAccount& c, std::ostream* out) { *out << c.what; }

class NoAccountTest : public AppFixture, public ::testing::WithParamInterface<NoAccount> {};

TEST_P(NoAccountTest, ShowsTheSignUpScreensWithoutANotice) {
    for (const auto& [key, value] : kUsersOwn) setSetting(key, value);
    for (const auto& [key, value] : GetParam().left) setSetting(key, value);
    if (GetParam().rowsLeft) leaveAccountRows();
    launch();
    EXPECT_TRUE(signUpShownAlone(app()));
    EXPECT_EQ(topAlertTitle(), "");
    EXPECT_FALSE(logged("the stored account lacks"));
    EXPECT_EQ(accountRows(*app().appDb()), 0) << "the next account would find them";
    expectOnlyTheUsersOwnSettings();
}

INSTANTIATE_TEST_SUITE_P(
    LeftBehind, NoAccountTest,
    ::testing::Values(NoAccount{"AFreshHome", {}, false},
                      NoAccount{"ASignUpLeftAtItsCode", {{"kv_reg_mobile_number", "13800138000"}}, false},
                      NoAccount{"AnEarlierAccountsKeys",
                                {{"addr_friend_version", "9"}, {"buddy_friend_version", "4"},
                                 {"kv_community_account_info", "{}"}, {"authData", "t"}},
                                true},
                      NoAccount{"AnEarlierAccountsRows", {}, true}),
    [](const auto& info) { return std::string(info.param.what); });

// An account stored in part (a save cut short by an older version, a key
// emptied) would be refused at every start, or sign nobody in, without a
// word: the user signs up again, told why, and the whole account goes,
// friends and calls with it. A key held as white space alone (ASCII or
// Unicode blanks, tabs, line breaks), or a user info that does not read as
// one, is lacking as much as a missing key.
struct Lack {
    const char* key;
    const char* how;
    Value held;  // null: missing
};
void PrintTo(const Lack& c, std::ostream* out) { *out << c.key << " " << c.how; }

class StoredAccountFixture : public SettingsFixture {
protected:
    // A whole account, with what its screens keep beside it and the user's own settings.
    void storeAccount() {
        signInOutOfReach();
        // The address-book account is needed when the stored user info holds one.
        setSetting("kv_user", AccountServerDouble::fixture("user_info.json"));
        for (const auto& [key, value] :
             Settings{{"kv_addr_auth_param", "a"}, {"addr_friend_version", "9"}, {"authData", "t"},
                      {"kv_community_account_info", "{}"}, {"kv_community_account", "sina:1864001"},
                      {"kv_community_auth_param", "p"}, {"buddy_friend_version", "4"}})
            setSetting(key, value);
        for (const auto& [key, value] : kUsersOwn) setSetting(key, value);
    }
};

class IncompleteAccountTest : public StoredAccountFixture, public ::testing::WithParamInterface<Lack> {};

TEST_P(IncompleteAccountTest, GoesBackToTheSignUpScreensAndSaysSo) {
    storeAccount();
    leaveAccountRows();
    setSetting(GetParam().key, GetParam().held);
    launch();
    EXPECT_TRUE(signUpShownAlone(app()));
    EXPECT_EQ(topAlertTitle(), "账号信息不完整，请重新注册.");
    EXPECT_TRUE(logged(std::string("the stored account lacks ") + GetParam().key));
    EXPECT_EQ(accountRows(*app().appDb()), 0) << "the next account would find them";
    expectOnlyTheUsersOwnSettings();
    // The notice answered, the sign-up screen takes the number; nothing
    // starts on the way back from the background.
    ASSERT_TRUE(answerPanel("确认"));
    auto* nav = dynamic_cast<UINavigationController*>(window().rootViewController().get());
    auto* number = dynamic_cast<RequestCodeViewController*>(nav->topViewController());
    typeText(*number->txtEnterPhoneNumber(), "138");
    EXPECT_EQ(number->txtEnterPhoneNumber()->text(), "138");
    application().enterBackground();
    application().enterForeground();
    EXPECT_TRUE(signUpShownAlone(app()));
}

INSTANTIATE_TEST_SUITE_P(
    EachKeyItNeeds, IncompleteAccountTest,
    ::testing::Values(Lack{"kv_user", "Missing", Value()}, Lack{"kv_user", "Empty", ""},
                      Lack{"kv_user", "Blank", " "}, Lack{"kv_user", "NotJson", "not json"},
                      Lack{"kv_user", "AnArray", "[10001]"}, Lack{"kv_user", "WithoutServiceId", R"({"check_token":"t"})"},
                      Lack{"kv_id", "Missing", Value()}, Lack{"kv_id", "Empty", ""}, Lack{"kv_id", "LineBreak", "\n"},
                      Lack{"kv_check_token", "Missing", Value()}, Lack{"kv_check_token", "Empty", ""},
                      Lack{"kv_check_token", "Tab", "\t"}, Lack{"username", "Missing", Value()},
                      Lack{"username", "Empty", ""}, Lack{"username", "IdeographicSpace", "\u3000"},
                      Lack{"password", "Missing", Value()}, Lack{"password", "Empty", ""},
                      Lack{"password", "Spaces", "   "}, Lack{"password", "NoBreakSpace", "\u00a0"},
                      Lack{"kv_addr_account", "Missing", Value()}, Lack{"kv_addr_account", "Empty", ""},
                      Lack{"kv_addr_account", "Blank", " "}),
    [](const auto& info) { return std::string(info.param.key) + info.param.how; });

using AccountLeftInPartTest = StoredAccountFixture;

// The friends of an account found incomplete do not come back with the next
// account: the new user sees no old friend to call.
TEST_F(AccountLeftInPartTest, ItsFriendsAreGoneForTheNextAccount) {
    storeAccount();
    leaveAccountRows();
    setSetting("password", " ");
    launch();
    ASSERT_EQ(topAlertTitle(), "账号信息不完整，请重新注册.");
    ASSERT_TRUE(answerPanel("确认"));
    signUpAgain();
    ASSERT_TRUE(waitFor([&] { return !account_.requestsTo("/friend/get_friends").empty(); }));
    settle();
    WeiboBuddyMgr friends(app().appDb());
    EXPECT_FALSE(friends.queryWeiboBuddyListByLinenumber(std::string(kStoredFriendLine)));
    EXPECT_FALSE(CallLogMgr(app().appDb()).queryCallLogDetailListByLineNumber(kStoredFriendLine));
}

// The friend version of the account removed must not stand for the next
// one: its first friends download asks from no version.
TEST_F(AccountLeftInPartTest, TheNextAccountDownloadsItsFriendsWhole) {
    storeAccount();
    setSetting("kv_user", Value());
    launch();
    ASSERT_EQ(topAlertTitle(), "账号信息不完整，请重新注册.");
    ASSERT_TRUE(answerPanel("确认"));
    signUpAgain();
    ASSERT_TRUE(waitFor([&] { return !account_.requestsTo("/friend/get_friends").empty(); }));
    const auto first = account_.requestsTo("/friend/get_friends").front();
    const auto oldVersion = std::find_if(first.begin(), first.end(), [](const auto& f) { return f.first == "old_version"; });
    ASSERT_NE(oldVersion, first.end());
    EXPECT_EQ(oldVersion->second, "");
}

}  // namespace
}  // namespace pv::test
