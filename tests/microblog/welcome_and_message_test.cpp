// The welcome screen's sign-in button and hand-over to the tab bar, and the
// message screen's list of private messages, against the double.
#include <gtest/gtest.h>

#include "microblog/message_view_controller.h"
#include "microblog/welcome_view_controller.h"
#include "ui/controllers/tab_bar_controller.h"
#include "microblog_fixture.h"
#include "support/log_capture.h"
#include "support/ui/ui_driver.h"

namespace pv::test {
namespace {

// Gives the screens the engine each test sets, and creates the tab bar controller on first
// request, keeping it so later calls and the test see the same instance.
class TestAppDelegate : public UIApplicationDelegate, public MicroblogAppDelegate {
public:
    const std::shared_ptr<OAuthEngine>& oAuthEngine() const override { return engine; }
    std::shared_ptr<UITabBarController> getMainFrameViewController() override {
        if (!tabs) tabs = std::make_shared<UITabBarController>();
        return tabs;
    }
    std::shared_ptr<OAuthEngine> engine;
    std::shared_ptr<UITabBarController> tabs;
};

class MicroblogScreensTest : public MicroblogTest {
protected:
    void SetUp() override {
        MicroblogTest::SetUp();
        // The delegate is installed after the base set-up and removed before the base tear-down,
        // so the application never points at app_ once the fixture is gone.
        UIApplication::sharedApplication().setDelegate(&app_);
    }
    void TearDown() override {
        UIApplication::sharedApplication().setDelegate(nullptr);
        MicroblogTest::TearDown();
    }
    UIHarness ui_;
    TestAppDelegate app_;
};

TEST_F(MicroblogScreensTest, WelcomeSignsInThroughItsButton) {
    app_.engine = newEngine();
    auto welcome = std::make_shared<WelcomeViewController>();
    ui_.show(welcome);
    EXPECT_FALSE(welcome->view()->isHidden());
    // Tapping the button stores the service type and presents an OAuth screen modally, whose first
    // request to the double asks for a request token.
    ASSERT_TRUE(tapText(*welcome->view(), "新浪微博帐号登录"));
    EXPECT_EQ(UserDefaults::standard().stringForKey("Weibo_Type"), "sina");
    auto screen = std::dynamic_pointer_cast<OAuthController>(welcome->modalViewController());
    ASSERT_TRUE(screen);
    EXPECT_EQ(server_.requests().at(0).target, "/oauth/request_token");
}

TEST_F(MicroblogScreensTest, WelcomeWithAKeptSignInHandsTheWindowToTheTabBar) {
    app_.engine = signedInEngine();
    auto welcome = std::make_shared<WelcomeViewController>();
    ui_.show(welcome);
    // Settling lets the welcome screen notice the kept sign-in, hide itself and make the
    // delegate's tab bar the window's root.
    ui_.settle();
    EXPECT_TRUE(welcome->view()->isHidden());
    EXPECT_EQ(ui_.window().rootViewController(), app_.tabs);
    // Its sign-in button left the screen with it: nothing to tap, nothing shown.
    EXPECT_FALSE(welcome->btnSina()->window());
    EXPECT_FALSE(welcome->modalViewController());
}

TEST_F(MicroblogScreensTest, MessagesAreListedAndAddedAgainOnEachAppearance) {
    app_.engine = signedInEngine();
    auto messages = std::make_shared<MessageViewController>();
    EXPECT_EQ(messages->title(), "消息");
    // Beside another tab, to leave the screen and come back to it.
    auto other = std::make_shared<UIViewController>();
    other->tabBarItem().title = "其他";
    auto tabs = std::make_shared<UITabBarController>();
    tabs->setViewControllers({messages, other});
    ui_.show(tabs);
    // Advancing lets the screen's appearance start the fetch; the double holds three messages.
    ui_.advance(0.5);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return messages->dmArray().size() == 3; }, std::chrono::seconds(20)));
    const auto rows = rowTexts(*messages->messageTableView());
    ASSERT_FALSE(rows.empty());
    EXPECT_NE(rows[0].find("私信 0"), std::string::npos);
    const auto cell = cellAt(*messages->messageTableView(), 0, 0);
    // The detail line starts with the sender's name, the id in parentheses, two tabs and a space.
    EXPECT_EQ(cell->detailTextLabel()->text().rfind("李四(1864003)\t\t ", 0), 0u);

    const auto comeBack = [&] {
        ASSERT_TRUE(selectTab(ui_.window(), "其他"));
        ASSERT_TRUE(selectTab(ui_.window(), "消息"));
    };
    comeBack();
    ui_.advance(0.5);
    // Coming back to the tab fetches again and appends the same three messages rather than
    // replacing them, giving six.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return messages->dmArray().size() == 6; }, std::chrono::seconds(20)));

    ScriptedReply wrongShape;
    // The top level of this reply is an object, not a list.
    wrongShape.body = R"({"messages":[]})";
    server_.answer("/direct_messages.json", wrongShape);
    LogCapture log;
    comeBack();
    ui_.advance(0.5);
    // The reply has been handled once the screen has said it was no list.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return log.contains("data format error"); }, std::chrono::seconds(20)));
    // The rejected reply leaves the six entries untouched.
    EXPECT_EQ(messages->dmArray().size(), 6u);
}

}  // namespace
}  // namespace pv::test
