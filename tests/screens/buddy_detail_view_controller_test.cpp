// The community-friend detail screen: its sections from the friend's
// details, the free-call row with presence and the account meta of each
// kind of friend, the invitation post, and the return to the root when the
// microblog account is unbound.
#include "json/string_json_parsing.h"
#include "screens/app_shell.h"
#include "screens/buddy_detail_view_controller.h"
#include "screens/buddy_modify_remark_view_controller.h"
#include "screens/builtin_assistant.h"
#include "screens/support/screen_fixture.h"

namespace pv::test {
namespace {

// The kv id 10002 is what postPresence targets, and the line number 8001002 is what a call dials.
WBFriend microblogFriend(Dictionary personInfo) {
    return WBFriend::friendWithJsonDictionary(Dictionary{{"weibo_type", "sina"},
                                                         {"weibo_uid", "1864002"},
                                                         {"person_info", std::move(personInfo)},
                                                         {"kv_id", 10002},
                                                         {"line_number", "8001002"},
                                                         {"is_support_push", false}});
}

// A delegate that says it can post and records each post.
class PostRecorder : public BuddyDelegate {
public:
    bool respondsToSendWeiboMessage() const override { return true; }
    void sendWeiboMessage(const std::string& message) override { posts.push_back(message); }
    std::vector<std::string> posts;
};

class BuddyDetailScreenTest : public ScreenFixture {
protected:
    // Replaces any earlier screen and navigation. The flags are set before the push, and settle
    // lets the table load.
    std::shared_ptr<BuddyDetailViewController> open(WBFriend f, bool allowCall, bool editing = false) {
        screen_ = std::make_shared<BuddyDetailViewController>(std::move(f));
        screen_->setIsAllowMakeCall(allowCall);
        screen_->setIsEditing(editing);
        navigation_ = showInNavigation(std::make_shared<UIViewController>());
        navigation_->pushViewController(screen_, false);
        ui_->settle();
        return screen_;
    }
    // The row count of each section, including sections with no rows.
    std::vector<int> rowCounts() {
        std::vector<int> counts;
        for (int s = 0; s < screen_->tableView()->numberOfSections(); ++s)
            counts.push_back(screen_->tableView()->numberOfRowsInSection(s));
        return counts;
    }
    std::shared_ptr<BuddyDetailViewController> screen_;
    std::shared_ptr<UINavigationController> navigation_;
};

TEST_F(BuddyDetailScreenTest, SectionsFollowTheFriendsDetails) {
    struct Case {
        Dictionary info;
        std::vector<int> counts;
        std::vector<std::string> texts;
    };
    // In the first case an empty remark shows "-" and gender "x" shows "未知". In the second, with
    // no remark or location, those rows go, but the empty sections stay with zero rows.
    for (const Case& c : std::vector<Case>{
             {Dictionary{{"screen_name", "李四"}, {"remark_name", ""}, {"gender", "x"}, {"location", "北京"},
                         {"home_page", "http://t.example/li"}, {"description", "你好"}},
              {1, 2, 1, 2},
              {"Parlavox", "免费通话", "备注", "-", "性别", "未知", "所在地", "北京", "主页", "http://t.example/li", "简介",
               "你好"}},
             {Dictionary{{"screen_name", "李四"}, {"gender", "f"}}, {1, 1, 0, 0}, {"Parlavox", "免费通话", "性别", "女"}},
         }) {
        WBFriend f = microblogFriend(c.info);
        // The second case expects no remark row, so remarkName is made a null Value when
        // remark_name is absent.
        if (!c.info.contains("remark_name")) f.personInfo->remarkName = Value();
        open(f, true);
        EXPECT_EQ(rowCounts(), c.counts);
        std::vector<std::string> texts;
        for (int s = 0; s < screen_->tableView()->numberOfSections(); ++s)
            for (int r = 0; r < screen_->tableView()->numberOfRowsInSection(s); ++r) {
                auto cell = cellAt(*screen_->tableView(), s, r);
                texts.push_back(cell->textLabel()->text());
                // A cell without a detail label adds "".
                texts.push_back(cell->detailTextLabel() ? cell->detailTextLabel()->text() : "");
            }
        EXPECT_EQ(texts, c.texts);
        EXPECT_EQ(screen_->headerView()->personName(), "李四");
        EXPECT_EQ(screen_->title(), "简介");
    }
}

TEST_F(BuddyDetailScreenTest, TheFreeCallRowCarriesTheAccountMetaOfTheFriendsKind) {
    open(microblogFriend({{"screen_name", "李四"}}), true);
    // The row stays gray until a presence for kv id 10002 arrives, and tapping it then dials
    // nothing.
    EXPECT_NE(findByImage(*cellAt(*screen_->tableView(), 0, 0), "free_call_gray.png"), nullptr);
    tapRow(*screen_->tableView(), 0, 0);
    EXPECT_TRUE(shell_->dials.calls.empty());
    postPresence(10002, true);
    EXPECT_NE(findByImage(*cellAt(*screen_->tableView(), 0, 0), "free_call_green.png"), nullptr);
    tapRow(*screen_->tableView(), 0, 0);

    // The assistant's client takes push: it is online with no presence of its own.
    open(builtinAssistantFriend(kAssistantNumber), true);
    tapRow(*screen_->tableView(), 0, 0);
    ASSERT_EQ(shell_->dials.calls.size(), 2u);
    EXPECT_EQ(shell_->dials.calls[0].number, "8001002");
    EXPECT_EQ(shell_->dials.calls[0].meta, std::optional<std::string>("sina:1864001"));
    EXPECT_EQ(shell_->dials.calls[1].number, kAssistantNumber);
    EXPECT_EQ(shell_->dials.calls[1].meta, std::optional<std::string>(kOwnAddrAccount));
}

TEST_F(BuddyDetailScreenTest, WithoutCallingTheButtonPostsAnInvitationMentioningTheFriend) {
    PostRecorder posts;
    open(microblogFriend({{"screen_name", "李四"}}), false);
    // With calls not allowed, the first row holds the invitation button instead of the free-call
    // row.
    UIView* button = findByText(*cellAt(*screen_->tableView(), 0, 0), "发@微博邀请");
    ASSERT_NE(button, nullptr);
    tap(*button);
    // With no delegate set, tapping posts nothing.
    EXPECT_TRUE(posts.posts.empty());  // no delegate able to post
    screen_->setBuddyDelegate(&posts);
    tap(*button);
    ASSERT_EQ(posts.posts.size(), 1u);
    // rfind at 0 checks a prefix: the post starts by mentioning the friend.
    EXPECT_EQ(posts.posts[0].rfind("//@李四 :你好, 我正在使用\"Parlavox\"", 0), 0u);
}

TEST_F(BuddyDetailScreenTest, ReloadsReuseTheButtonFreeCallAndDescriptionCellsAndNoOtherRowGetsTheButton) {
    for (const bool allowCall : {false, true}) {
        SCOPED_TRACE(allowCall ? "free call" : "invitation button");
        open(microblogFriend({{"screen_name", "李四"}, {"remark_name", "老李"}, {"gender", "m"}, {"description", "你好"}}),
             allowCall);
        UITableView& table = *screen_->tableView();
        // Without a location or homepage, the description is the first row of section 3.
        const std::vector<std::pair<int, int>> kept = {{0, 0}, {3, 0}};  // the first row, the description
        // Weak references let the test compare identity without keeping the cells alive itself. A
        // dropped cell locks to null and fails the check.
        std::vector<std::weak_ptr<UITableViewCell>> before;
        for (const auto& [section, row] : kept) before.push_back(cellAt(table, section, row));
        // Alternating online and offline presence reloads the table three times.
        for (int i = 0; i < 3; ++i) postPresence(10002, i % 2 == 0);
        for (std::size_t i = 0; i < kept.size(); ++i)
            EXPECT_EQ(before[i].lock(), cellAt(table, kept[i].first, kept[i].second)) << "a cell kept aside on reload";
        // Only the first row may hold the invitation button after the reloads, and none does when
        // calls are allowed.
        const auto buttons = findAll(table, [](UIView& v) {
            return dynamic_cast<UIButton*>(&v) && visibleText(v) == "发@微博邀请";
        });
        EXPECT_EQ(buttons.size(), allowCall ? 0u : 1u);
    }
}

TEST_F(BuddyDetailScreenTest, TheRemarkRowOpensTheRemarkEditorOnlyWhileEditing) {
    open(microblogFriend({{"screen_name", "李四"}, {"remark_name", "老李"}}), true);
    // Outside editing, tapping the remark row pushes nothing.
    tapRow(*screen_->tableView(), 1, 0);
    ui_->advance(1);
    EXPECT_EQ(navigation_->topViewController(), screen_.get());

    // Editing shows the edit image, and the tap opens the remark editor prefilled with the remark
    // and the same friend.
    open(microblogFriend({{"screen_name", "李四"}, {"remark_name", "老李"}}), true, true);
    EXPECT_NE(findByImage(*cellAt(*screen_->tableView(), 1, 0), "buddy_remark_edit.png"), nullptr);
    tapRow(*screen_->tableView(), 1, 0);
    ui_->advance(1);
    auto* editor = dynamic_cast<BuddyModifyRemarkViewController*>(navigation_->topViewController());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->remarkTextField()->text(), "老李");
    EXPECT_EQ(editor->wbFriend()->weiboUid, Value("1864002"));
}

TEST_F(BuddyDetailScreenTest, OnlyTheFriendsOwnPresenceReloadsAndUnbindingReturnsToTheRoot) {
    open(microblogFriend({{"screen_name", "李四"}}), true);
    const auto freeCallShows = [&](const char* image) {
        return findByImage(*cellAt(*screen_->tableView(), 0, 0), image) != nullptr;
    };
    // The friend is online for the shell already; the row shows it once a presence of the friend's own comes.
    shell_->online[10002] = true;
    // A presence for another kv id leaves the row gray.
    postPresence(10077, true);
    EXPECT_TRUE(freeCallShows("free_call_gray.png"));
    postPresence(10002, true);
    EXPECT_TRUE(freeCallShows("free_call_green.png"));
    // The unbind notification pops back to the root, leaving one controller.
    NotificationCenter::defaultCenter().post(PN_UNBOUND_BUDDY_LIST_POPTOROOT);
    ui_->advance(1);
    EXPECT_EQ(navigation_->viewControllers().size(), 1u);
}

// A friend with only a kv id has no details, so there are no sections and the header name is
// empty.
TEST_F(BuddyDetailScreenTest, AFriendWithoutDetailsShowsAnEmptyTable) {
    WBFriend f;
    f.kvId = 10002;
    open(f, true);
    EXPECT_EQ(screen_->tableView()->numberOfSections(), 0);
    EXPECT_EQ(screen_->headerView()->personName(), "");
}

}  // namespace
}  // namespace pv::test
