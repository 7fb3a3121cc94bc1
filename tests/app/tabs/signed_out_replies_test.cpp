// Replies that come after the account they were asked for has signed out:
// a friend page answered after the logout stores nothing and keeps no
// version, the signed-out account's tabs go with the sign-up screens, and
// the next account's first download starts from no version.
#include "db/weibo_buddy_mgr.h"
#include "json/object_json_writing.h"
#include "platform/services/user_defaults.h"
#include "screens/contact_list_view_controller.h"
#include "settings_fixture.h"

namespace pv::test {
namespace {

using SignedOutRepliesTest = SettingsFixture;

TEST_F(SignedOutRepliesTest, AFriendPageAnsweredAfterTheLogoutStoresNothingAndTheNextAccountStartsAfresh) {
    // The contacts tab's first download is answered only once the user has logged out.
    const auto gate = std::make_shared<ReplyGate>();
    ScriptedReply late = accountServerJson(*JSONRepresentation(Value(Dictionary{
        {"friend_version", 9},
        {"next_position", 0},
        {"friends", Array{Dictionary{{"weibo_type", "addr"},
                                     {"weibo_uid", "a2V5MTM5MDAwMDAwMDE="},
                                     {"category", "added"},
                                     {"person_info", Dictionary{{"screen_name", "好友"}}},
                                     {"kv_id", 10002},
                                     {"line_number", "8001002"}}}}})));
    late.gate = gate;
    account_.answerOnce("/friend/get_friends", late);
    launchOnSettings();
    ASSERT_TRUE(waitFor([&] { return gate->reached(); }));
    const std::weak_ptr<UITabBarController> oldTabs = app().tabBarController();
    // Whatever still holds the old contacts screen, its late reply must change nothing.
    auto* contactsTab = dynamic_cast<UINavigationController*>(tabBar()->viewControllers()[2].get());
    const auto oldContacts = contactsTab->viewControllers().front();

    tapSetting("注销登录");
    confirm("是否确认注销登录？");
    ASSERT_TRUE(waitFor([&] { return signUpShown(); }));
    EXPECT_TRUE(oldTabs.expired()) << "the signed-out account's tabs go with the sign-up screens";

    gate->open();
    ASSERT_TRUE(waitFor([&] {
        return logged("a reply of the account server for an account no longer signed in is dropped") ||
               !UserDefaults::standard().objectForKey("addr_friend_version").isNull();
    }));
    settle();
    EXPECT_TRUE(WeiboBuddyMgr(app().appDb()).queryWeiboBuddyListByType(std::string("addr")).empty());
    EXPECT_TRUE(UserDefaults::standard().objectForKey("addr_friend_version").isNull());

    const std::size_t before = account_.requestsTo("/friend/get_friends").size();
    signUpAgain();
    ASSERT_TRUE(waitFor([&] { return account_.requestsTo("/friend/get_friends").size() > before; }));
    const auto first = account_.requestsTo("/friend/get_friends")[before];
    const auto oldVersion = std::find_if(first.begin(), first.end(), [](const auto& f) { return f.first == "old_version"; });
    ASSERT_NE(oldVersion, first.end());
    EXPECT_EQ(oldVersion->second, "");
}

}  // namespace
}  // namespace pv::test
