// The invitation of mutual followers: who is listed, choosing one by one or
// all, the confirmation, the posts handed to the buddy list and the one
// report to the account server.
#include "app/support/app_fixture.h"
#include "http/http_request.h"
#include "json/object_json_writing.h"
#include "json/string_json_parsing.h"
#include "screens/buddy_invite_list_view_controller.h"
#include "screens/invitation_texts.h"
#include "ui/controllers/navigation_controller.h"
#include "support/window/qt_app.h"
#include "support/window/qt_input.h"
#include "ui/window/phone_window.h"

namespace pv::test {
namespace {

// Stands in as the buddy list: each invitation post and each pass request is recorded, with its
// force flag, for the tests to check.
class RecordingBuddies : public BuddyDelegate {
public:
    bool respondsToSendWeiboMessage() const override { return true; }
    void sendWeiboMessage(const std::string& message) override { posts.push_back(message); }
    void getRemoteAttachedBuddyList(bool force) override { passes.push_back(force); }
    std::vector<std::string> posts;
    std::vector<bool> passes;
};

// A stored sina buddy whose info holds a screen name and a description; the tests give kvId 0 to
// people who are to be invited and a real id to people who already use the service.
CommunityBuddy stored(const std::string& uid, const std::string& name, int kvId) {
    CommunityBuddy b;
    b.wType = "sina";
    b.wUid = uid;
    b.kvId = kvId;
    b.buddyInfo = JSONRepresentation(Value(Dictionary{
        {"weibo_type", "sina"},
        {"weibo_uid", uid},
        {"person_info", Dictionary{{"screen_name", name}, {"description", "关于" + name}}}}));
    return b;
}

// The controller sits inside a navigation controller that is shown at once; settling lets it
// appear, which is when it asks its delegate for a forced pass.
class InviteListTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        signIn();
        setSetting("kv_community_account", "sina:1864001");
        invite_ = std::make_shared<BuddyInviteListViewController>();
        invite_->setBuddyDelegate(&buddies_);
        nav_ = std::make_shared<UINavigationController>(invite_);
        ui_->show(nav_);
        settle();
    }
    // Feeds the controller a finished download, as the buddy list would; the map is keyed by uid,
    // so rows follow key order ("0", "1", "3"), and settling lets the table reload.
    void report(const std::map<std::string, CommunityBuddy>& buddies) {
        invite_->notifyGetRemoteAttachedBuddyListDidReceive(buddies);
        settle();
    }
    // The row's tick button is its accessory view; null when the row has no cell.
    UIButton* checkButton(int row) {
        auto cell = cellAt(*invite_->tableView(), 0, row);
        return cell ? dynamic_cast<UIButton*>(cell->accessoryView().get()) : nullptr;
    }
    UIBarButtonItem& sendButton() { return *invite_->navigationItem().rightBarButtonItem(); }
    // Once every request queued so far has been answered, the server has seen them all.
    bool requestsAnswered() {
        return waitFor([] { return PVHTTPRequest::sharedQueue().operationCount() == 0; });
    }
    // Counts the invitation reports the account server double has received.
    std::size_t invitationReports() const {
        std::size_t n = 0;
        for (const auto& r : account_.requests()) n += r.target == "/account/batch_send_invitation";
        return n;
    }

    RecordingBuddies buddies_;
    std::shared_ptr<BuddyInviteListViewController> invite_;
    std::shared_ptr<UINavigationController> nav_;
};

// 李四 has a kvId and so is not listed; the header counts the two who are.
TEST_F(InviteListTest, ListsTheMutualFollowersWhoDoNotUseTheService) {
    EXPECT_EQ(invite_->title(), "邀请Sina互粉好友");
    EXPECT_EQ(buddies_.passes, std::vector<bool>{true}) << "appearing asks for a forced pass";
    EXPECT_TRUE(invite_->headView()->isHidden());
    EXPECT_FALSE(sendButton().isEnabled());

    report({{"1", stored("1", "赵六", 0)}, {"2", stored("2", "李四", 10002)}, {"3", stored("3", "周八", 0)}});
    EXPECT_EQ(rowTexts(*invite_->tableView()), (std::vector<std::string>{"赵六", "周八"}));
    EXPECT_FALSE(invite_->headView()->isHidden());
    EXPECT_EQ(invite_->headView()->titleLabel()->text(), "选择互粉好友（2）");
    EXPECT_FALSE(invite_->headView()->selectAllButton()->isHidden());

    // With nobody left to invite, the header says so and the select-all button is hidden.
    report({{"2", stored("2", "李四", 10002)}});
    EXPECT_TRUE(rowTexts(*invite_->tableView()).empty());
    EXPECT_EQ(invite_->headView()->titleLabel()->text(), "无待邀请的互粉好友.");
    EXPECT_TRUE(invite_->headView()->selectAllButton()->isHidden());
}

// Select-all follows the ticks: it turns on when both rows are ticked by hand and off when either
// is unticked, and send is enabled only while at least one row is ticked.
TEST_F(InviteListTest, ChoosingEveryRowByHandMarksSelectAll) {
    report({{"1", stored("1", "赵六", 0)}, {"3", stored("3", "周八", 0)}});
    tap(*checkButton(0));
    EXPECT_TRUE(sendButton().isEnabled());
    EXPECT_FALSE(invite_->headView()->selectAllButton()->isSelected());
    tap(*checkButton(1));
    EXPECT_TRUE(invite_->headView()->selectAllButton()->isSelected());
    tap(*checkButton(0));
    EXPECT_FALSE(invite_->headView()->selectAllButton()->isSelected());
    tap(*checkButton(1));
    EXPECT_FALSE(sendButton().isEnabled());

    tap(*invite_->headView()->selectAllButton());
    EXPECT_EQ(invite_->selectedRows(), (std::vector<int>{0, 1}));
    EXPECT_TRUE(checkButton(0)->isSelected() && checkButton(1)->isSelected());
    tap(*invite_->headView()->selectAllButton());
    EXPECT_TRUE(invite_->selectedRows().empty());
}

// A tick belongs to a person, not a row: when 新人 is inserted first, 周八's tick moves from row 1 to
// row 2.
TEST_F(InviteListTest, TicksStayWithThePeopleWhenTheListIsFilledAgain) {
    report({{"1", stored("1", "赵六", 0)}, {"3", stored("3", "周八", 0)}});
    tap(*checkButton(1));  // 周八
    // A new mutual follower comes first in the next report.
    report({{"0", stored("0", "新人", 0)}, {"1", stored("1", "赵六", 0)}, {"3", stored("3", "周八", 0)}});
    ASSERT_EQ(rowTexts(*invite_->tableView()), (std::vector<std::string>{"新人", "赵六", "周八"}));
    EXPECT_FALSE(checkButton(1)->isSelected());
    EXPECT_TRUE(checkButton(2)->isSelected());
    // One who is gone loses the tick.
    report({{"0", stored("0", "新人", 0)}, {"1", stored("1", "赵六", 0)}});
    // With 周八 gone nobody is ticked, so send is disabled; when 周八 returns the tick does not come
    // back.
    EXPECT_FALSE(sendButton().isEnabled());
    report({{"0", stored("0", "新人", 0)}, {"1", stored("1", "赵六", 0)}, {"3", stored("3", "周八", 0)}});
    EXPECT_FALSE(checkButton(2)->isSelected());

    tap(*checkButton(2));
    ASSERT_TRUE(tapBarItem(ui_->window(), sendButton()));
    ASSERT_TRUE(answerPanel("确认"));
    settle();
    // The post mentions each chosen person as "//@name", then a space and the invitation text.
    EXPECT_EQ(buddies_.posts, std::vector<std::string>{"//@周八 " + weiboInvitationText()});
}

// Each tap on select-all reloads the table; the rows must keep a single avatar frame rather than
// gaining one per reload.
TEST_F(InviteListTest, EachRowHasOneAvatarFrameHoweverOftenTheListReloads) {
    report({{"1", stored("1", "赵六", 0)}, {"3", stored("3", "周八", 0)}});
    for (int i = 0; i < 3; ++i) tap(*invite_->headView()->selectAllButton());
    for (int row = 0; row < 2; ++row) {
        auto cell = cellAt(*invite_->tableView(), 0, row);
        const auto frames = findAll(*cell->imageView(), [](UIView& v) {
            auto* image = dynamic_cast<UIImageView*>(&v);
            return image && image->image() && image->image()->name() == "user_pic_frame.png";
        });
        EXPECT_EQ(frames.size(), 1u) << row;
    }
}

// The confirmation is needed before anything is sent: cancelling posts nothing and reports
// nothing, while confirming posts once, naming the people in row order, and reports once with
// their uids.
TEST_F(InviteListTest, CancellingSendsNothingAndConfirmingPostsAndReportsOnce) {
    report({{"1", stored("1", "赵六", 0)}, {"3", stored("3", "周八", 0)}});
    tap(*invite_->headView()->selectAllButton());
    ASSERT_TRUE(tapBarItem(ui_->window(), sendButton()));
    EXPECT_EQ(topAlertTitle(), "是否确认发送开通邀请？");
    ASSERT_TRUE(answerPanel("取消"));
    settle();
    EXPECT_TRUE(buddies_.posts.empty());
    // Waiting for the queue to drain makes the zero count mean that no report was sent, not that
    // one is still in flight.
    ASSERT_TRUE(requestsAnswered());
    EXPECT_EQ(invitationReports(), 0u);

    ASSERT_TRUE(tapBarItem(ui_->window(), sendButton()));
    ASSERT_TRUE(answerPanel("确认"));
    settle();
    ASSERT_EQ(buddies_.posts.size(), 1u);
    EXPECT_EQ(buddies_.posts[0], "//@赵六//@周八 " + weiboInvitationText());
    ASSERT_TRUE(requestsAnswered());
    ASSERT_EQ(invitationReports(), 1u);
    const auto fields = account_.lastFields();
    // The report's last form field is friends_data: one entry per microblog type, listing the
    // chosen uids.
    ASSERT_EQ(fields.back().first, "friends_data");
    EXPECT_EQ(JSONValue(fields.back().second).value(),
              Value(Array{Dictionary{{"weibo_type", "sina"}, {"weibo_uids", Array{"1", "3"}}}}));
}

// The same behaviour through real mouse clicks in the desktop window: clicking send while nothing
// is ticked opens no confirmation.
TEST_F(InviteListTest, InTheWindowSendLightsUpOnceAFriendIsTicked) {
    ensureQtApplication();
    PhoneWindow window{PhoneWindow::Actions{}};
    report({{"1", stored("1", "赵六", 0)}, {"3", stored("3", "周八", 0)}});
    // Looked up again on each use, since the bar's right-hand view can be replaced when its
    // enabled state changes.
    auto send = [&] { return findById(nav_->navigationBar(), "right"); };
    qtClick(window, windowCentreOf(*send()));
    settle();
    EXPECT_EQ(topAlert(), nullptr);

    qtClick(window, windowCentreOf(*checkButton(1)));
    settle();
    ASSERT_NE(send(), nullptr);
    EXPECT_TRUE(dynamic_cast<UIButton&>(*send()).isEnabled());
    qtClick(window, windowCentreOf(*send()));
    settle();
    EXPECT_EQ(topAlertTitle(), "是否确认发送开通邀请？");
}

}  // namespace
}  // namespace pv::test
