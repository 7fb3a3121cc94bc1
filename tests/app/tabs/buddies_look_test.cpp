// What the buddies tab, the invitation list and the remark editor look like
// in the desktop window, each compared with its committed picture.
#include "app/support/app_fixture.h"
#include "db/weibo_buddy_mgr.h"
#include "peers/microblog_server/microblog_server_double.h"
#include "screens/buddy_invite_list_view_controller.h"
#include "screens/buddy_list_view_controller.h"
#include "screens/buddy_modify_remark_view_controller.h"
#include "screens/support/microblog_buddy.h"
#include "support/window/screenshot.h"
#include "ui/controllers/navigation_controller.h"

namespace pv::test {
namespace {

// Builds a stored sina buddy; a positive kvId marks someone who uses the service and gets a line
// number of "800" followed by the id (10002 gives "80010002"), while 0 gives an empty line number.
CommunityBuddy buddy(const std::string& uid, const std::string& name, const std::string& remark, int kvId) {
    return microblogBuddy(uid, name, kvId, kvId > 0 ? "800" + std::to_string(kvId) : "", remark, "朋友");
}

// Each test starts signed in, with the microblog setting pointed at the local double over plain
// HTTP and the account server answering every friend download with an empty last page at version
// 1, so the tab's own download adds nobody to the stored buddies.
class BuddiesLook : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        signIn();
        setSetting("microblogServer", microblog_.baseAddress());
        setSetting("microblogAllowPlainHTTP", "YES");
        account_.answer("/friend/get_friends", accountServerJson(R"({"friend_version":1,"next_position":0,"friends":[]})"));
    }
    // Settles pending work and layout before rendering, so the screen is compared with the
    // committed picture of that name only once it has stopped changing.
    void look(const std::string& name) {
        settle();
        window().layoutIfNeeded();
        expectLooksLike(renderScreen(), "app", name);
    }
    // Launches with whatever settings the test has made so far; the buddies tab is the fourth tab,
    // a navigation controller whose root is the buddy list.
    BuddyListViewController& openTab() {
        launch();
        EXPECT_TRUE(selectTab(window(), "社区好友"));
        settle();
        return *dynamic_cast<BuddyListViewController*>(nav()->viewControllers().front().get());
    }
    UINavigationController* nav() { return dynamic_cast<UINavigationController*>(tabBar()->viewControllers()[3].get()); }

    MicroblogServerDouble microblog_;
};

TEST_F(BuddiesLook, SignedOut) {
    BuddyListViewController& tab = openTab();
    ASSERT_FALSE(tab.btnLoginBySina()->isHidden());
    look("buddy-list-signed-out");
}

TEST_F(BuddiesLook, TheBuddiesTheInvitationListAndTheRemarkEditor) {
    // Settings made before launch: the tab starts signed in to the double, bound to sina:1864001
    // and already at friend version 1.
    setSetting("authData", microblog_.issueAccessToken());
    setSetting("kv_community_account", "sina:1864001");
    setSetting("buddy_friend_version", "1");
    launch();
    // Of the four stored buddies, the two with a kvId use the service and fill the list; the two
    // with 0 are the ones left to invite.
    WeiboBuddyMgr(app().appDb())
        .insertWeiboBuddyList({buddy("1864003", "李四", "", 10002), buddy("1864005", "赵六", "老赵", 10003),
                               buddy("1864007", "周八", "", 0), buddy("1864009", "郑十", "", 0)});
    EXPECT_TRUE(selectTab(window(), "社区好友"));
    auto& tab = *dynamic_cast<BuddyListViewController*>(nav()->viewControllers().front().get());
    // Waiting until no download runs keeps a half-finished reload out of the picture.
    ASSERT_TRUE(waitFor([&] { return tab.buddyList().size() == 2 && !tab.isDownloading(); }));
    look("buddy-list");

    ASSERT_TRUE(tapBarItem(window(), *tab.navigationItem().rightBarButtonItem()));
    auto* invite = dynamic_cast<BuddyInviteListViewController*>(nav()->topViewController());
    ASSERT_NE(invite, nullptr);
    // The forced pass ends with an upload; the stored friends reach the list at the next local load.
    ASSERT_TRUE(waitFor([&] { return !tab.isFollowerPassRunning() && !tab.isDownloading(); }));
    // Reloads the stored buddies, which hands the invitation list its two candidates.
    tab.queryWeiboBuddyListLocal();
    ASSERT_EQ(invite->inviteBuddyList().size(), 2u);
    // Ticks every row, so the picture shows the checked state.
    tap(*invite->headView()->selectAllButton());
    look("buddy-invite-list");

    // Built by hand and pushed without animation, so the editor's field already shows the remark
    // 老赵 when the picture is taken.
    auto editor = std::make_shared<BuddyModifyRemarkViewController>();
    WBFriend f;
    f.weiboType = "sina";
    f.weiboUid = "1864005";
    f.personInfo = WBPersonInfo{};
    f.personInfo->remarkName = "老赵";
    editor->setWbFriend(std::make_shared<WBFriend>(f));
    nav()->pushViewController(editor, false);
    look("buddy-remark");
}

}  // namespace
}  // namespace pv::test
