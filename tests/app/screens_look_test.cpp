// What the phone's main screens look like in the desktop window, each
// compared with its committed picture: sign-up, an alert, the progress
// overlay, the five tabs, the dial pad with a typed number, and the in-call
// screen calling, ringing, talking, with its keypad and after the call.
#include "app/call_view_controller.h"
#include "app/phone_view_controller.h"
#include "app/request_code_view_controller.h"
#include "app/support/app_fixture.h"
#include "ui/controllers/front_screen.h"
#include "ui/controllers/navigation_controller.h"
#include "support/window/screenshot.h"
#include "voip/sip_notifications.h"

namespace pv::test {
namespace {

constexpr const char* kCallee = "8001002";

class ScreensLook : public AppFixture {
protected:
    void look(const std::string& name) {
        settle();
        expectLooksLike(renderScreen(), "app", name);
    }
    RequestCodeViewController* signUpScreen() {
        auto* nav = dynamic_cast<UINavigationController*>(window().rootViewController().get());
        return nav ? dynamic_cast<RequestCodeViewController*>(nav->topViewController()) : nullptr;
    }
    CallViewController& callScreen() { return *app().callViewController(); }
    bool callScreenShown() { return frontLayerController(window()) == app().callViewController().get(); }
};

TEST_F(ScreensLook, SignUpWithATypedNumberAnAlertAndTheOverlay) {
    auto registrar = startManager("register.xml", 1);
    launch();
    RequestCodeViewController* screen = signUpScreen();
    ASSERT_NE(screen, nullptr);
    tap(*screen->txtEnterPhoneNumber());
    typeText(*screen->txtEnterPhoneNumber(), "2380013800");
    look("sign-up");

    tap(*screen->btnNext());
    ASSERT_EQ(topAlertTitle(), "输入号码不正确，请检查.");
    look("alert");
    ASSERT_TRUE(answerPanel("确认"));

    // A code request the server takes its time over: the overlay stays up.
    ScriptedReply slow = accountServerJson("{}");
    slow.delay = std::chrono::seconds(60);
    account_.answer("/auth/get_code", slow);
    retypeText(*screen->txtEnterPhoneNumber(), "13800138000");
    tap(*screen->btnNext());
    look("progress-overlay");
}

TEST_F(ScreensLook, TheFiveTabsAndTheDialPadWithANumber) {
    auto registrar = launchRegistered("register.xml", 1);
    expectPassed(*registrar);
    ASSERT_TRUE(tabBar());
    ASSERT_EQ(tabBar()->viewControllers().size(), 5u);
    // The call log shows the calls missed while away (the double has two)
    // once they are fetched and acknowledged.
    EXPECT_TRUE(selectTab(window(), "通话记录"));
    ASSERT_TRUE(waitFor([&] {
        for (const auto& r : account_.requests())
            if (r.target.rfind("/callrecord/remove_missed_call", 0) == 0) return true;
        return false;
    }));
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_TRUE(selectTab(window(), tabBar()->viewControllers()[i]->tabBarItem().title));
        look("tab-" + std::to_string(i));
    }
    EXPECT_TRUE(selectTab(window(), "拨号盘"));
    auto* dial = dynamic_cast<PhoneViewController*>(tabBar()->viewControllers()[1].get());
    ASSERT_NE(dial, nullptr);
    const std::string keys = "123456789*0#";
    for (char k : std::string("13800138000")) {
        const auto i = static_cast<int>(keys.find(k));
        tapAt(*dial->pad(), {50.0 + 107 * (i % 3), 30.0 + 68 * (i / 3)});
    }
    ASSERT_EQ(dial->phoneLabel()->text(), "13800138000");
    look("dial-pad-typed");
}

TEST_F(ScreensLook, TheInCallScreenCalling) {
    auto manager = launchRegistered("ring.xml", 2);
    app().dialup(kCallee, false, std::string("addr:13800138000"));
    ASSERT_TRUE(waitFor([&] { return callScreenShown() && callScreen().lcd()->label() == "呼叫中..."; }));
    look("in-call-calling");
}

TEST_F(ScreensLook, TheInCallScreenRingingTalkingWithItsKeypadAndAfterTheCall) {
    auto registrar = launchRegistered("register.xml", 1);
    expectPassed(*registrar);
    relay_.holdFromManager("BYE ");  // until the talking screens are taken
    auto caller = startCaller("incoming_talk.xml");
    ASSERT_TRUE(waitFor([&] { return callScreenShown() && callScreen().lcd()->label() == "振铃中..."; }))
        << caller->diagnostics();
    look("in-call-incoming");

    tap(*callScreen().dualBottomBar()->button2());
    ASSERT_TRUE(waitFor([&] { return callScreen().isCallTalking(); })) << caller->diagnostics();
    callScreen().lcd()->setLabel("00:07");  // the talk clock runs on real call time
    look("in-call-talking");

    tap(*callScreen().menuView()->buttonAtPosition(1));
    advance(1);  // the flip to the keypad
    callScreen().lcd()->setLabel("00:07");
    look("in-call-keypad");
    relay_.releaseHeld();

    ASSERT_TRUE(waitForCallState(PJSIP_INV_STATE_DISCONNECTED));
    expectPassed(*caller);
    look("in-call-ended");
}

}  // namespace
}  // namespace pv::test
