// The sign-up screens against the account-server double: the number, the
// SMS code, the account and its push setting, then the tab bar.
#include "account/parlavox_api.h"
#include "app/activation_account_view_controller.h"
#include "app/request_code_view_controller.h"
#include "app/support/app_fixture.h"
#include "chat/client/chtclt.h"
#include "platform/services/user_defaults.h"
#include "ui/controllers/navigation_controller.h"
#include "support/write_block.h"

namespace pv::test {
namespace {

// Builds a reply whose body carries the given error code and a fixed message; serverError(40105)
// gives {"error_code":40105,"error_message":"refused"}, and every other reply field keeps its
// default.
ScriptedReply serverError(int code) {
    ScriptedReply r;
    r.body = R"({"error_code":)" + std::to_string(code) + R"(,"error_message":"refused"})";
    return r;
}

// Wraps a raw body as the reply, which need not be JSON: the "NO" case below relies on that.
ScriptedReply text(std::string body) {
    ScriptedReply r;
    r.body = std::move(body);
    return r;
}

// Each test starts with a registrar scenario that expects one registration and a launched app with
// nobody signed in, so the root is the navigation stack with the number screen on top.
class SignUpTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        // The manager is started before launch so the relay already sends to it when the softphone
        // first registers after sign-up.
        registrar_ = startManager("register.xml", 1);
        launch();
    }

    UINavigationController& navigation() {
        return *dynamic_cast<UINavigationController*>(window().rootViewController().get());
    }
    // Returns null while the root is not a navigation controller (once the tab bar has replaced
    // it) or the top screen is another class, so tests can poll it inside waitFor.
    template <class T>
    T* top() {
        auto* nav = dynamic_cast<UINavigationController*>(window().rootViewController().get());
        return nav ? dynamic_cast<T*>(nav->topViewController()) : nullptr;
    }
    // Types the number and presses "下一步".
    void requestCode(const std::string& number) {
        auto* screen = top<RequestCodeViewController>();
        ASSERT_NE(screen, nullptr);
        retypeText(*screen->txtEnterPhoneNumber(), number);
        tap(*screen->btnNext());
    }
    void commitCode(const std::string& code) {
        auto* screen = top<ActivationAccoutViewController>();
        ASSERT_NE(screen, nullptr);
        retypeText(*screen->txtCode(), code);
        tap(*screen->btnFinish());
    }
    // The number is accepted and the code screen is up.
    void reachCodeScreen() {
        // A number that passes isMobileNumber, so the request reaches the account double and its
        // get_code reply brings up the code screen.
        requestCode("13800138000");
        ASSERT_TRUE(waitFor([&] { return top<ActivationAccoutViewController>() != nullptr; }));
    }
    // The overlay counts as shown while a PVProgressHUD lies anywhere under the root view.
    bool overlayShown() { return !findAllOfClass<PVProgressHUD>(*window().rootViewController()->view()).empty(); }
    bool waitForAlert(const std::string& title) { return waitFor([&] { return topAlertTitle() == title; }); }

    std::unique_ptr<Sipp> registrar_;
};

// A mobile number is eleven ASCII digits beginning with 1: a leading 2, ten or twelve digits, a
// letter, the empty string and a plus prefix all fail. A code is exactly four ASCII digits, so
// full-width digits fail too.
TEST(SignUpInput, MobileNumbersAreOneAndTenDigitsAndCodesFourDigits) {
    for (const char* good : {"13800138000", "10000000000"}) EXPECT_TRUE(isMobileNumber(good)) << good;
    for (const char* bad : {"23800138000", "1380013800", "138001380001", "1380013800a", "", "+8613800138"})
        EXPECT_FALSE(isMobileNumber(bad)) << bad;
    for (const char* good : {"0123", "9999"}) EXPECT_TRUE(isActivationCode(good)) << good;
    for (const char* bad : {"123", "12345", "12a4", "", "１２３４"}) EXPECT_FALSE(isActivationCode(bad)) << bad;
}

// The check is local: after settle the account double has seen no request and no number was stored
// under kv_reg_mobile_number.
TEST_F(SignUpTest, AWrongNumberIsRefusedWithoutARequest) {
    requestCode("2380013800");
    EXPECT_EQ(topAlertTitle(), "输入号码不正确，请检查.");
    settle();
    EXPECT_TRUE(account_.requests().empty());
    EXPECT_FALSE(UserDefaults::standard().stringForKey("kv_reg_mobile_number"));
}

// Each case scripts a get_code reply, then expects its alert title and message, no overlay and the
// number screen still on top; "确认" closes the alert so the next case starts clean.
TEST_F(SignUpTest, CodeRequestFailuresShowTheirMessages) {
    struct Case {
        ScriptedReply reply;
        std::string title, message;
    };
    for (const Case& c : std::vector<Case>{
             {serverError(40105), "提示.", "你的内测申请已提交，内测资格审核中，感谢您的支持！"},
             {serverError(40001), "提示.", "请求超时，请再次尝试！"},
             {text("NO"), "请求激活失败.", ""},
         }) {
        // The path is scripted again on every pass, so each request meets only its own case's
        // reply.
        account_.answer("/auth/get_code", c.reply);
        requestCode("13800138000");
        ASSERT_TRUE(waitForAlert(c.title)) << c.title;
        EXPECT_EQ(topAlert()->message(), c.message);
        EXPECT_FALSE(overlayShown());
        EXPECT_NE(top<RequestCodeViewController>(), nullptr);
        answerPanel("确认");
    }
    // A reply of the wrong kind is only logged.
    account_.answer("/auth/get_code", text(R"({"unexpected":true})"));
    requestCode("13800138000");
    // A reply that parses but lacks the expected fields brings up no alert and no overlay, only
    // this log line.
    ASSERT_TRUE(waitFor([&] { return logged("getCodeDidReceive data format error."); }));
    EXPECT_EQ(topAlert(), nullptr);
    EXPECT_FALSE(overlayShown());
}

// The number is stored and handed to the code screen, a malformed code is refused locally, and a
// valid one replaces the navigation root with the tab bar on index 2, stores the account and line
// credentials, turns push on and registers the softphone.
TEST_F(SignUpTest, TheWholeFlowEndsOnTheContactsTabWithTheSoftphoneAndTheChatStarted) {
    reachCodeScreen();
    EXPECT_EQ(account_.lastPath(), "/auth/get_code");
    EXPECT_EQ(UserDefaults::standard().stringForKey("kv_reg_mobile_number"), std::optional<std::string>("13800138000"));
    EXPECT_EQ(top<ActivationAccoutViewController>()->phoneNumber(), std::optional<std::string>("13800138000"));
    EXPECT_EQ(top<ActivationAccoutViewController>()->title(), "完成注册");

    // "12a4" fails isActivationCode, so the alert comes up without waiting for the server.
    commitCode("12a4");
    EXPECT_EQ(topAlertTitle(), "激活码格式不正确，请再次输入.");
    answerPanel("确认");

    commitCode("0123");
    ASSERT_TRUE(waitFor([&] { return tabBar() != nullptr; }));
    EXPECT_EQ(window().rootViewController().get(), tabBar());
    EXPECT_EQ(tabBar()->selectedIndex(), 2u);
    EXPECT_TRUE(UserDefaults::standard().objectForKey("kv_user").isString());
    // The stored SIP username is kLineNumber, the same value the registrar scenario is given as
    // its user.
    EXPECT_EQ(UserDefaults::standard().stringForKey("username"), std::optional<std::string>(kLineNumber));
    EXPECT_TRUE(UserDefaults::standard().boolForKey("setting_enable_push_notification"));
    EXPECT_FALSE(overlayShown());
    // The softphone registers with the line the account server gave, and the chat starts.
    ASSERT_TRUE(waitFor([&] { return app().isConnected(); })) << registrar_->diagnostics();
    // The chat client tries its server (none listens in this test).
    EXPECT_TRUE(waitFor([&] { return logged("Unable to connect to server"); }));
    expectPassed(*registrar_);
}

// The flag must be stored as a real false: the isBool check tells it apart from a missing key,
// which boolForKey alone could not.
TEST_F(SignUpTest, APushSettingOfFalseStillCompletesTheSignUp) {
    account_.answer("/setting/notification_setting", text(R"({"notification_flag":false})"));
    reachCodeScreen();
    commitCode("0123");
    ASSERT_TRUE(waitFor([&] { return tabBar() != nullptr; }));
    EXPECT_FALSE(UserDefaults::standard().boolForKey("setting_enable_push_notification"));
    EXPECT_TRUE(UserDefaults::standard().objectForKey("setting_enable_push_notification").isBool());
}

// Each case breaks one server step, expects its alert with the code screen still on top, then
// restores that path's fixture reply; the third case can only reach notification_setting because
// verify_and_bind was restored by then.
TEST_F(SignUpTest, BindingFailuresKeepTheUserOnTheCodeScreen) {
    reachCodeScreen();
    struct Case {
        const char* path;
        ScriptedReply reply;
        std::string title;
    };
    for (const Case& c : std::vector<Case>{
             {"/auth/verify_and_bind", serverError(40002), "请求超时，请重新尝试."},
             {"/auth/verify_and_bind", text(R"({"check_token":"x"})"), "激活失效或无法激活，请重新申请注册."},
             {"/setting/notification_setting", text(R"({"other":1})"), "激活失效或无法激活，请重新申请注册."},
         }) {
        account_.answer(c.path, c.reply);
        commitCode("0123");
        ASSERT_TRUE(waitForAlert(c.title)) << c.path;
        EXPECT_FALSE(overlayShown());
        EXPECT_NE(top<ActivationAccoutViewController>(), nullptr);
        answerPanel("确认");
        account_.answer(c.path, text(c.path == std::string("/auth/verify_and_bind")
                                         ? AccountServerDouble::fixture("user_info.json")
                                         : AccountServerDouble::fixture("notification_setting.json")));
    }
}

// The code was right but the settings file cannot be written (neither the
// file nor its folder takes a write): nobody is signed in, on disk or in the
// running program, and the user hears why.
TEST_F(SignUpTest, AnAccountThatCannotBeStoredSignsNobodyInAndSaysSo) {
    reachCodeScreen();
    // Held in an optional so the block can be lifted halfway through the test by reset.
    auto blocked = std::make_optional<test::FileWriteBlock>(UserDefaults::standard().file());
    ASSERT_TRUE(blocked->holds());
    commitCode("0123");
    ASSERT_TRUE(waitForAlert("无法保存账号信息，请检查存储空间后重新注册."));
    EXPECT_FALSE(overlayShown());
    EXPECT_NE(top<ActivationAccoutViewController>(), nullptr);
    EXPECT_EQ(tabBar(), nullptr);
    EXPECT_FALSE(UserDefaults::standard().objectForKey("kv_user").isString());
    EXPECT_FALSE(UserDefaults::standard().objectForKey("kv_id").isString());
    // No push-setting request went out, so the account is stored before that request is sent.
    EXPECT_TRUE(account_.requestsTo("/setting/notification_setting").empty());

    // Once the file can be written, the same screen signs the user in.
    answerPanel("确认");
    blocked.reset();
    commitCode("0123");
    ASSERT_TRUE(waitFor([&] { return tabBar() != nullptr; }));
    // Reloading the defaults from the file shows the account reached the disk, not only memory.
    UserDefaults::resetStandard();
    EXPECT_TRUE(ParlavoxApi::missingAccountKeys().empty());
    EXPECT_TRUE(UserDefaults::standard().objectForKey("kv_user").isString());
}

// A 500 on the push setting is only logged; sign-up still ends on the tab bar with no overlay.
TEST_F(SignUpTest, AFailedPushSettingLetsTheUserIntoTheApplication) {
    ScriptedReply broken;
    broken.status = 500;
    account_.answer("/setting/notification_setting", broken);
    reachCodeScreen();
    commitCode("0123");
    ASSERT_TRUE(waitFor([&] { return tabBar() != nullptr; }));
    EXPECT_FALSE(overlayShown());
    EXPECT_TRUE(logged("notificationSettingReceive error!!!"));
}

}  // namespace
}  // namespace pv::test
