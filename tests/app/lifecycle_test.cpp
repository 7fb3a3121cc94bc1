// Start-up, the sign-up screens or the tab bar, and the background
// teardown and foreground rebuild.
#include "app/call_view_controller.h"
#include "app/phone_view_controller.h"
#include "app/request_code_view_controller.h"
#include "app/sip_call_control.h"
#include "app/support/app_fixture.h"
#include "chat/client/chtclt.h"
#include "db/init_database.h"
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

TEST_F(LifecycleTest, AnEmptyLineNumberStartsNoSoftphone) {
    signIn();
    setSetting("username", "");
    launch();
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

// An account stored in part (a save cut short by an older version) would be
// refused at every start without a word: the user signs up again, told why.
class IncompleteAccountTest : public AppFixture, public ::testing::WithParamInterface<const char*> {};

TEST_P(IncompleteAccountTest, GoesBackToTheSignUpScreensAndSaysSo) {
    signIn();
    // The address-book account is needed when the stored user info holds one.
    setSetting("kv_user", AccountServerDouble::fixture("user_info.json"));
    setSetting(GetParam(), Value());
    launch();
    auto* navigation = dynamic_cast<UINavigationController*>(window().rootViewController().get());
    ASSERT_NE(navigation, nullptr);
    EXPECT_NE(dynamic_cast<RequestCodeViewController*>(navigation->topViewController()), nullptr);
    EXPECT_EQ(tabBar(), nullptr);
    EXPECT_EQ(topAlertTitle(), "账号信息不完整，请重新注册.");
    EXPECT_FALSE(sip_call::stackRunning());
    EXPECT_FALSE(app().chtclt()->isConnecting());
    EXPECT_TRUE(logged(std::string("the stored account lacks ") + GetParam()));
    // Gone for the next start too, and nothing starts on the way back from the background.
    UserDefaults::resetStandard();
    EXPECT_FALSE(UserDefaults::standard().objectForKey("kv_user").isString());
    application().enterBackground();
    application().enterForeground();
    EXPECT_FALSE(sip_call::stackRunning());
    EXPECT_FALSE(app().chtclt()->isConnecting());
}

INSTANTIATE_TEST_SUITE_P(EachKeyItNeeds, IncompleteAccountTest,
                         ::testing::Values("kv_id", "kv_check_token", "username", "password", "kv_addr_account"));

}  // namespace
}  // namespace pv::test
