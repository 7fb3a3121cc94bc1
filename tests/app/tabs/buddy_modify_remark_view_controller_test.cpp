// The remark editor: what it sends, what it refuses, and how it leaves.
#include "app/support/app_fixture.h"
#include "core/notification_center.h"
#include "screens/app_shell.h"
#include "screens/buddy_modify_remark_view_controller.h"
#include "ui/controllers/navigation_controller.h"

namespace pv::test {
namespace {

// Each test starts on the remark editor, pushed over a plain root_ controller. A finished save
// shows up as the navigation controller popping back to that root. The edited friend is
// sina:1864003, whose current remark is 老李.
class RemarkEditorTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        signIn();
        setSetting("kv_community_account", "sina:1864001");
        root_ = std::make_shared<UIViewController>();
        nav_ = std::make_shared<UINavigationController>(root_);
        ui_->show(nav_);
        editor_ = std::make_shared<BuddyModifyRemarkViewController>();
        WBFriend f;
        f.weiboType = "sina";
        f.weiboUid = "1864003";
        f.personInfo = WBPersonInfo{};
        f.personInfo->remarkName = "老李";
        editor_->setWbFriend(std::make_shared<WBFriend>(f));
        // The editor is pushed without animation, so it is already the top controller when SetUp
        // returns, as the first test's checks rely on.
        nav_->pushViewController(editor_, false);
    }
    // An ASSERT failing inside this void helper returns only from the helper, not from the calling
    // test.
    void save(const std::string& name) {
        retypeText(*editor_->remarkTextField(), name);
        ASSERT_TRUE(tapBarItem(ui_->window(), *editor_->navigationItem().rightBarButtonItem()));
    }
    // Counts every recorded request to /friend/update_remark, not just the last one. Tests compare
    // the count before and after a save, which stays correct across the loop's rounds.
    std::size_t remarkRequests() const {
        std::size_t n = 0;
        for (const auto& r : account_.requests()) n += r.target == "/friend/update_remark";
        return n;
    }

    std::shared_ptr<UIViewController> root_;
    std::shared_ptr<UINavigationController> nav_;
    std::shared_ptr<BuddyModifyRemarkViewController> editor_;
};

TEST_F(RemarkEditorTest, StartsWithTheRemarkAndSendsTheNewOneWithoutBlanks) {
    EXPECT_EQ(editor_->title(), "修改备注");
    EXPECT_EQ(editor_->remarkTextField()->text(), "老李");
    // Outer and inner spaces are both dropped: " 小 李 " is sent as "小李", as field 7 shows.
    save(" 小 李 ");
    ASSERT_TRUE(waitFor([&] { return nav_->topViewController() == root_.get(); }));
    EXPECT_EQ(account_.lastPath(), "/friend/update_remark");
    const auto fields = account_.lastFields();
    // Only fields 3, 5, 6 and 7 are pinned; the other four of the eight are left unchecked.
    ASSERT_EQ(fields.size(), 8u);
    EXPECT_EQ(fields[3], (std::pair<std::string, std::string>{"weibo_type", "sina"}));
    EXPECT_EQ(fields[5], (std::pair<std::string, std::string>{"friend_weibo_type", "sina"}));
    EXPECT_EQ(fields[6], (std::pair<std::string, std::string>{"friend_weibo_uid", "1864003"}));
    EXPECT_EQ(fields[7], (std::pair<std::string, std::string>{"remark_name", "小李"}));
}

TEST_F(RemarkEditorTest, LongNamesAreRefusedWithAnAlert) {
    struct Case {
        std::string name;
        bool accepted;
    };
    // The limit is a weight of 20, so 20 is accepted and 21 refused. An ASCII letter weighs 1, so
    // 20 'a' pass and 21 do not.
    const Case cases[] = {
        // A character weighs the non-zero bytes of its UTF-16 form.
        {"二三四五六七八九十壹", true},     // ten Chinese characters of two each: 20
        {"一二三四五六七八九十壹", false},  // U+4E00 weighs 1: 21
        {"一一二三四五六七八九十", true},   // so these eleven weigh 20
        {std::string(20, 'a'), true},
        {std::string(21, 'a'), false},
        {"", true},  // an empty name is sent too
    };
    for (const auto& c : cases) {
        // An accepted save pops the editor, so the next case pushes it again; a refused one leaves
        // it on top.
        if (nav_->topViewController() != editor_.get()) nav_->pushViewController(editor_, false);
        const std::size_t before = remarkRequests();
        save(c.name);
        if (c.accepted) {
            ASSERT_TRUE(waitFor([&] { return remarkRequests() == before + 1; })) << c.name;
            EXPECT_EQ(topAlert(), nullptr) << c.name;
        } else {
            EXPECT_EQ(topAlertTitle(), "提示") << c.name;
            EXPECT_EQ(topAlert()->message(), "新的备注名称长度超过限定（10个汉字/20个英文字符/10个全角字符）");
            // The alert is dismissed so the next case starts with no panel showing.
            ASSERT_TRUE(answerPanel("确认"));
            settle();
            EXPECT_EQ(remarkRequests(), before) << c.name;
            EXPECT_EQ(nav_->topViewController(), editor_.get());
        }
        // For an accepted case this waits until the pop has happened; for a refused case it passes
        // at once.
        ASSERT_TRUE(waitFor([&] { return nav_->topViewController() != editor_.get() || !c.accepted; }));
    }
}

TEST_F(RemarkEditorTest, AServerErrorLeavesTheEditorWithTheText) {
    // Each scripted reply is paired with the log line the editor writes on handling it: a server
    // error code, or a plain-text body that is not JSON.
    const std::pair<ScriptedReply, const char*> replies[] = {
        {accountServerError(40024, "no such friend"), "saveRemarkNameDidReceive error!!!, errorCode:40024"},
        {accountServerText("OK"), "saveRemarkNameDidReceive data format error."}};
    for (const auto& [reply, handled] : replies) {
        account_.answerOnce("/friend/update_remark", reply);
        save("小李");
        // Waiting for the log line ensures the reply was handled before the test checks that the
        // editor stayed put.
        ASSERT_TRUE(waitFor([&] { return logged(handled); })) << handled;
        settle();
        EXPECT_EQ(nav_->topViewController(), editor_.get());
        EXPECT_EQ(editor_->remarkTextField()->text(), "小李");
    }
}

TEST_F(RemarkEditorTest, UnbindingTheMicroblogAccountClosesIt) {
    // After the post, settle() lets the editor react; it pops back to the root.
    NotificationCenter::defaultCenter().post(PN_UNBOUND_BUDDY_LIST_POPTOROOT);
    settle();
    EXPECT_EQ(nav_->topViewController(), root_.get());
}

}  // namespace
}  // namespace pv::test
