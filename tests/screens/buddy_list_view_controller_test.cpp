// The buddies tab on its own, bound and with stored buddies: the order by
// presence and name, which rows can call, calls from the list and from the
// search results, the buddy's details and remark editor, the chat server's
// pushes, and the return to the signed-out state on unbinding.
#include "chat/client/chtclt.h"
#include "db/weibo_buddy_mgr.h"
#include "platform/services/user_defaults.h"
#include "screens/buddy_detail_view_controller.h"
#include "screens/buddy_list_view_controller.h"
#include "screens/buddy_modify_remark_view_controller.h"
#include "screens/support/microblog_buddy.h"
#include "screens/support/screen_fixture.h"
#include "support/window/qt_app.h"
#include "support/window/qt_input.h"
#include "ui/window/phone_window.h"
#include "ui/extensions/call_button_extend.h"
#include "ui/views/label.h"

namespace pv::test {
namespace {

// A shell whose microblog engines keep their sign-in in the user defaults
// under "authData", as the application's do.
class MicroblogShell : public StandInShell, public OAuthEngineDelegate {
public:
    using StandInShell::StandInShell;
    // Each call makes a new engine, with this shell as its delegate, and replaces the one held
    // before. oAuthEngine() then returns that same engine.
    std::shared_ptr<OAuthEngine> initOAuthEngine() override {
        engine_ = std::make_shared<OAuthEngine>(this);
        engine_->setConsumerKey("4725190386");
        engine_->setConsumerSecret("7cb64fc3ac15e6bec39a109b3037fe75");
        return engine_;
    }
    const std::shared_ptr<OAuthEngine>& oAuthEngine() const override { return engine_; }
    // The username argument is ignored. Only one sign-in is kept, under "authData", so each store
    // overwrites the last, and a read returns whatever the fixture or the engine put there most
    // recently.
    void storeCachedOAuthData(const std::string& data, const std::string&) override {
        UserDefaults::standard().setObject("authData", data);
    }
    // Gives nullopt once "authData" is removed, as in the unbinding test.
    std::optional<std::string> cachedOAuthDataForUsername(const std::string&) override {
        return UserDefaults::standard().stringForKey("authData");
    }

private:
    std::shared_ptr<OAuthEngine> engine_;
};

class BuddyListTest : public ScreenFixture {
protected:
    BuddyListTest() {
        shell_ = std::make_unique<MicroblogShell>(db_);
        // Making the shell the application delegate is how the screen reaches the online map, the
        // presence-push flag and the dial log that the tests read through shell_.
        UIApplication::sharedApplication().setDelegate(shell_.get());
        UserDefaults& defaults = UserDefaults::standard();
        // The sign-in is preset in the form the engine reads back. Its user_id 1864001 is the
        // account that shows up as "sina:1864001" in the meta of every dial.
        defaults.setObject("authData", "oauth_token=tok&oauth_token_secret=sec&user_id=1864001");
        defaults.setObject("kv_community_account_info", R"({"id":1864001,"screen_name":"tester"})");
        // Whatever reaches the microblog service stays on loopback.
        defaults.setObject("microblogServer", account_.baseAddress());
        // The first download answers version 1 with no friends, so opening stores nothing new and
        // the rows come from the buddies inserted below.
        account_.answer("/friend/get_friends", accountServerJson(R"({"friend_version":1,"next_position":0,"friends":[]})"));
        // Four buddies: 张三 with remark 阿三, 李四 with a line, 王五 whose line is blanks, and 赵六 with kv
        // id 0 and no line.
        WeiboBuddyMgr(db_).insertWeiboBuddyList({microblogBuddy("1864003", "张三", 10003, "8001003", "阿三"),
                                                 microblogBuddy("1864004", "李四", 10004, "8001004"),
                                                 microblogBuddy("1864005", "王五", 10005, "  "),
                                                 microblogBuddy("1864006", "赵六", 0, "")});
        // 10004 is 李四, so it alone starts online and heads the list.
        shell_->online[10004] = true;
    }
    // Waits for the first download to end, so row assertions see the settled list. A failed ASSERT
    // returns from open only, not from the test.
    void open() {
        screen_ = std::make_shared<BuddyListViewController>();
        navigation_ = showInNavigation(screen_);
        ASSERT_TRUE(waitFor([&] { return !screen_->isDownloading(); }));
    }
    UITableView& table() { return *screen_->buddyListTableView(); }
    UITableView& results() { return *screen_->searchDisplayController()->searchResultsTableView(); }
    // Returns nullptr both when the row has no cell and when its accessory is not a call button,
    // as for a buddy whose line is blank.
    static UICallButtonExtend* callButton(UITableView& table, int row) {
        auto cell = cellAt(table, 0, row);
        return cell ? dynamic_cast<UICallButtonExtend*>(cell->accessoryView().get()) : nullptr;
    }
    // Returns "" when the footer is not a label.
    std::string footerText() {
        auto* footer = dynamic_cast<UILabel*>(table().tableFooterView().get());
        return footer ? footer->text() : "";
    }

    std::shared_ptr<BuddyListViewController> screen_;
    std::shared_ptr<UINavigationController> navigation_;
};

// With 钱七 added there are five stored buddies and four rows. 李四 is online for the shell, 钱七 counts
// as online through push, and the offline buddies follow by name. The footer counts the rows.
TEST_F(BuddyListTest, OnlineBuddiesComeFirstThenByNameAndOnlyBuddiesWithALineCanBeCalled) {
    // 钱七's client takes push: online with no presence of its own.
    CommunityBuddy qian = microblogBuddy("1864007", "钱七", 10007, "8001007");
    qian.isSupportPush = 1;
    WeiboBuddyMgr(db_).insertWeiboBuddyList({qian});
    open();
    // 赵六 does not use the service; the remark name 阿三 stands for 张三.
    EXPECT_EQ(rowTexts(table()), (std::vector<std::string>{"李四", "钱七", "阿三", "王五"}));
    EXPECT_EQ(footerText(), "4 位联系人");
    // Rows 0 and 1 are online with a line, so their buttons are enabled and use the normal dial
    // image. Row 2 (阿三) is offline and disabled, and row 3 (王五) has no button.
    for (int row : {0, 1}) {
        ASSERT_NE(callButton(table(), row), nullptr) << row;
        EXPECT_TRUE(callButton(table(), row)->isEnabled()) << row;
        EXPECT_NE(findByImage(*cellAt(table(), 0, row), "dial_normal.png"), nullptr) << row;
    }
    ASSERT_NE(callButton(table(), 2), nullptr);
    EXPECT_FALSE(callButton(table(), 2)->isEnabled());
    EXPECT_NE(findByImage(*cellAt(table(), 0, 2), "dial_disable.png"), nullptr);
    EXPECT_EQ(callButton(table(), 3), nullptr);  // a blank line number

    // Online buddies are ordered by name.
    postPresence(10003, true);
    EXPECT_EQ(rowTexts(table()), (std::vector<std::string>{"阿三", "李四", "钱七", "王五"}));
    tap(*callButton(table(), 0));
    ASSERT_EQ(shell_->dials.calls.size(), 1u);
    EXPECT_EQ(shell_->dials.calls[0].number, "8001003");
    EXPECT_EQ(shell_->dials.calls[0].meta, std::optional<std::string>("sina:1864001"));
}

TEST_F(BuddyListTest, OnlyPresenceOfABuddyOrPresencePushSwitchedOffReloads) {
    open();
    const std::vector<std::string> onlineFirst{"李四", "阿三", "王五"}, byName{"阿三", "李四", "王五"};
    ASSERT_EQ(rowTexts(table()), onlineFirst);
    // 阿三 is online for the shell already; the list shows it once a presence concerns a buddy.
    shell_->online[10003] = true;
    postPresence(10077, true);
    EXPECT_EQ(rowTexts(table()), onlineFirst);
    EXPECT_FALSE(callButton(table(), 1)->isEnabled());
    postPresence(10003, true);
    EXPECT_EQ(rowTexts(table()), byName);
    EXPECT_TRUE(callButton(table(), 0)->isEnabled());
    postPresence(10003, false);
    ASSERT_EQ(rowTexts(table()), onlineFirst);
    // Friend-presence push switched off: everybody counts as online.
    shell_->presencePush = false;
    shell_->online.clear();
    // The presence event carries only the push flag, not a buddy's id.
    NotificationCenter::defaultCenter().post(PN_CHTCLT_EVENT_PRESENCE, nullptr,
                                             Dictionary{{"isPushFriendPresence", false}});
    EXPECT_EQ(rowTexts(table()), byName);
    EXPECT_TRUE(callButton(table(), 0)->isEnabled() && callButton(table(), 1)->isEnabled());
}

TEST_F(BuddyListTest, ACallFromTheSearchResultsDialsTheBuddyFound) {
    shell_->online[10003] = true;
    open();
    // 阿三 is first, so the single result row 0 for "ls" is 李四, who is not row 0 of the list. The
    // dial must use the buddy that was found, 8001004.
    ASSERT_EQ(rowTexts(table()).front(), "阿三");
    search(*screen_->buddySearchBar(), "ls");
    ASSERT_EQ(rowTexts(results()), std::vector<std::string>{"李四"});
    tap(*callButton(results(), 0));
    ASSERT_EQ(shell_->dials.calls.size(), 1u);
    EXPECT_EQ(shell_->dials.calls[0].number, "8001004");
    EXPECT_EQ(shell_->dials.calls[0].meta, std::optional<std::string>("sina:1864001"));
}

TEST_F(BuddyListTest, TypingInTheSearchBarFiltersTheBuddiesUntilTheSearchIsCancelled) {
    open();
    const auto everyone = rowTexts(table());
    UISearchBar& bar = *screen_->buddySearchBar();
    // The search bar's placeholder "搜索" is found on its text field.
    EXPECT_EQ(findByText(bar, "搜索"), &bar.textField());
    tap(bar.textField());
    // "zzz" matches nobody, yet the results table is already in a window, showing no rows.
    EXPECT_TRUE(typeKeys("zzz"));
    EXPECT_TRUE(results().window());
    EXPECT_TRUE(rowTexts(results()).empty());
    search(bar, "ls");  // the pinyin initials of 李四
    EXPECT_EQ(rowTexts(results()), std::vector<std::string>{"李四"});
    // Cancelling takes the results table out of its window and leaves the main list as it was.
    ASSERT_TRUE(cancelSearch(bar));
    EXPECT_FALSE(results().window());
    EXPECT_EQ(rowTexts(table()), everyone);
}

// The same filtering, driven by Qt events in the phone window. The click lands on the search bar's
// centre to focus it, and settle lets the UI handle the keys before the rows are read.
TEST_F(BuddyListTest, InTheDesktopWindowTypedInitialsFilterTheBuddies) {
    open();
    ensureQtApplication();
    PhoneWindow phone{PhoneWindow::Actions{}};
    qtClick(phone, windowCentreOf(*screen_->buddySearchBar()));
    qtType(phone, "ls");
    ui_->settle();
    EXPECT_EQ(rowTexts(results()), std::vector<std::string>{"李四"});
    // "ls" followed by "z" becomes "lsz", which matches nobody. Escape then cancels the search.
    qtType(phone, "z");
    ui_->settle();
    EXPECT_TRUE(rowTexts(results()).empty());
    qtKey(phone, Qt::Key_Escape);
    EXPECT_FALSE(results().window());
}

TEST_F(BuddyListTest, ABuddysDetailsOpenWithTheRemarkEditorAndCalls) {
    open();
    // Row 1 is 阿三, since 李四 is online and first. advance(1) lets the push animation finish.
    tapRow(table(), 0, 1);
    ui_->advance(1);
    auto* detail = dynamic_cast<BuddyDetailViewController*>(navigation_->topViewController());
    ASSERT_NE(detail, nullptr);
    // The details open in editing mode with calling allowed and the list as their delegate. They
    // carry the stored line and kv id.
    EXPECT_TRUE(detail->isEditing());
    EXPECT_TRUE(detail->isAllowMakeCall());
    EXPECT_EQ(detail->buddyDelegate(), screen_.get());
    EXPECT_EQ(detail->wbFriend().lineNumber, Value("8001003"));
    EXPECT_EQ(detail->wbFriend().kvId, 10003);

    // Section 1, row 0 opens the remark editor, filled with the current remark.
    tapRow(*detail->tableView(), 1, 0);
    ui_->advance(1);
    auto* editor = dynamic_cast<BuddyModifyRemarkViewController*>(navigation_->topViewController());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->remarkTextField()->text(), "阿三");
}

TEST_F(BuddyListTest, AFriendsUpdatePushDownloadsAgain) {
    open();
    const std::size_t downloads = requestsTo("/friend/get_friends").size();
    // One push of each kind leads to exactly one more download, which is asked for as type sina.
    NotificationCenter::defaultCenter().post(PN_CHTCLT_EVENT_MESSAGE, nullptr, Dictionary{{"friends_update_addr", "1"}});
    NotificationCenter::defaultCenter().post(PN_CHTCLT_EVENT_MESSAGE, nullptr,
                                             Dictionary{{"friends_update_community", "1"}});
    ASSERT_TRUE(waitFor([&] { return !screen_->isDownloading(); }));
    const auto asked = requestsTo("/friend/get_friends");
    ASSERT_EQ(asked.size(), downloads + 1);
    EXPECT_EQ(asked.back().at("weibo_type"), "sina");
}

TEST_F(BuddyListTest, BuddiesTheServerRemovesLeaveTheListEvenTheLastOne) {
    open();
    ASSERT_EQ(rowTexts(table()).size(), 3u);
    // The second answer, at version 2, removes all four stored buddies, including the last three
    // that are listed.
    account_.answer("/friend/get_friends", accountServerJson(R"({"friend_version":2,"next_position":0,"friends":[
        {"weibo_type":"sina","weibo_uid":"1864003","category":"removed"},
        {"weibo_type":"sina","weibo_uid":"1864004","category":"removed"},
        {"weibo_type":"sina","weibo_uid":"1864005","category":"removed"},
        {"weibo_type":"sina","weibo_uid":"1864006","category":"removed"}]})"));
    NotificationCenter::defaultCenter().post(PN_CHTCLT_EVENT_MESSAGE, nullptr,
                                             Dictionary{{"friends_update_community", "1"}});
    // Waiting for the stored version "2" makes sure the removals were applied, not only that the
    // download ended.
    ASSERT_TRUE(waitFor([&] {
        return !screen_->isDownloading() && UserDefaults::standard().stringForKey("buddy_friend_version") == "2";
    }));
    ui_->settle();
    EXPECT_TRUE(rowTexts(table()).empty());
    EXPECT_TRUE(screen_->buddyList().empty());
    EXPECT_TRUE(screen_->localAttachedBuddyDic().empty());
}

TEST_F(BuddyListTest, AMicroblogReplyForAnAccountSignedOutMeanwhileChangesNothingAndEndsThePass) {
    open();
    // The forced pass of the refresh button begins with the user's profile, answered late.
    const auto gate = std::make_shared<ReplyGate>();
    ScriptedReply me = accountServerJson(R"({"id":1864001,"screen_name":"later","friends_count":1,"followers_count":1})");
    me.gate = gate;
    account_.answer("/users/show.json", me);
    UserDefaults::standard().setObject("microblogAllowPlainHTTP", true);
    tap(*findById(*navigation_->view(), "left"));
    ASSERT_TRUE(waitFor([&] { return gate->reached(); }));
    for (const char* key : {"kv_id", "kv_check_token", "kv_community_account"})
        UserDefaults::standard().removeObjectForKey(key);

    gate->open();
    // Waits for either outcome, the drop being logged or the late profile being applied. The test
    // therefore ends in both cases, and the expectations below tell which one happened.
    ASSERT_TRUE(waitFor([&] {
        return log_.contains("a reply of the microblog service for an account no longer signed in is dropped") ||
               UserDefaults::standard().stringForKey("kv_community_account_info")->find("later") != std::string::npos;
    }));
    // The account info still names "tester". The pass has ended without asking for followers or
    // friends.
    EXPECT_EQ(UserDefaults::standard().stringForKey("kv_community_account_info"),
              std::optional<std::string>(R"({"id":1864001,"screen_name":"tester"})"));
    EXPECT_FALSE(screen_->isFollowerPassRunning());
    EXPECT_TRUE(requestsTo("/statuses/followers.json").empty() && requestsTo("/friends.json").empty());
}

TEST_F(BuddyListTest, UnbindingReturnsToTheSignedOutStateAndPopsPushedScreens) {
    open();
    // Row 0 pushes the details, so two controllers are on the stack.
    tapRow(table(), 0, 0);
    ui_->advance(1);
    ASSERT_EQ(navigation_->viewControllers().size(), 2u);
    // The sign-in keys go before the notification, so the refresh finds no account.
    UserDefaults::standard().removeObjectForKey("authData");
    UserDefaults::standard().removeObjectForKey("kv_community_account");
    NotificationCenter::defaultCenter().post(PN_UNBOUND_BUDDY_LIST_REFRESH, nullptr,
                                             Dictionary{{PN_EVENT_TYPE, PN_UNBOUND_BUDDY_LIST_REFRESH}});
    // Waits for the pop back to the list alone. The list is then empty, the table hidden, the
    // sign-in button shown and the right bar button gone.
    ASSERT_TRUE(waitFor([&] { return navigation_->viewControllers().size() == 1; }));
    EXPECT_TRUE(screen_->buddyList().empty());
    EXPECT_TRUE(table().isHidden());
    EXPECT_FALSE(screen_->btnLoginBySina()->isHidden());
    EXPECT_EQ(screen_->navigationItem().rightBarButtonItem(), nullptr);
    // An empty list keeps the footer it had.
    EXPECT_EQ(footerText(), "3 位联系人");
}

}  // namespace
}  // namespace pv::test
