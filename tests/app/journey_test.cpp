// The whole phone against the whole local service, as a user meets it:
// sign-up by SMS code, the line registered with the call manager (Kamailio
// through the relay), the chat login and a friend's presence, a call from
// the dial pad to a second softphone that answers, DTMF, the call log, and
// a missed call pushed to the device.

#include "app/call_log_view_controller.h"
#include "app/call_view_controller.h"
#include "app/phone_view_controller.h"
#include "app/request_code_view_controller.h"
#include "app/activation_account_view_controller.h"
#include "app/sip_call_control.h"
#include "app/support/app_fixture.h"
#include "app/support/local_service_with_push.h"
#include "chat/client/chtclt.h"
#include "db/call_log_mgr.h"
#include "json/string_json_parsing.h"
#include "peers/kamailio/kamailio_server.h"
#include "peers/local_service/local_service.h"
#include "peers/local_service/test/form_post.h"
#include "peers/prosody/prosody_server.h"
#include "peers/sip_peer/sip_peer.h"
#include "platform/services/push/remote_notification_service.h"
#include "platform/services/user_defaults.h"
#include "ui/controllers/front_screen.h"
#include "ui/controllers/navigation_controller.h"
#include "voip/sip_notifications.h"

namespace pv::test {
namespace {

constexpr const char* kMyMobile = "13800000001";
constexpr const char* kFriendMobile = "13800000002";

class JourneyTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        ASSERT_TRUE(KamailioServer::available() && ProsodyServer::available()) << "kamailio and prosody are needed";
        std::string error;
        service_ = startLocalServiceWithPush(&error);
        ASSERT_TRUE(service_) << error;
        for (const auto& [key, value] : service_->programSettings()) setSetting(key, value);
        // The desktop's push path, as the program installs it.
        application().setRemoteNotificationService(std::make_shared<push::RemoteNotificationService>(RunLoop::main()));
    }
    void TearDown() override {
        friendPhone_.reset();
        friendChat_.reset();
        AppFixture::TearDown();
        application().setRemoteNotificationService(nullptr);
        service_.reset();
        forgetPushRegistry();
    }

    template <class T>
    T* topOfSignUp() {
        auto* nav = dynamic_cast<UINavigationController*>(window().rootViewController().get());
        return nav ? dynamic_cast<T*>(nav->topViewController()) : nullptr;
    }
    // The friend signs up on the service directly, as another phone would.
    Value signUpFriend() {
        const auto reply = signUpByForms(
            service_->accountServer(), kFriendMobile, [&](const std::string& m) { return service_->lastCode(m); },
            std::string(64, 'f'));
        return JSONValue(reply.body).value_or(Value());
    }
    std::string myLine() { return UserDefaults::standard().stringForKey("username").value_or(""); }
    std::string diagnostics() { return service_->diagnostics() + (friendPhone_ ? friendPhone_->log() : ""); }
    CallViewController& callScreen() { return *app().callViewController(); }
    std::vector<int> statesSeen() {
        std::vector<int> states;
        for (const auto& d : notifications(kSIPCallState)) {
            const int s = static_cast<int>(d["State"].toInt64());
            if (states.empty() || states.back() != s) states.push_back(s);
        }
        return states;
    }

    std::unique_ptr<LocalService> service_;
    std::unique_ptr<SipPeer> friendPhone_;
    std::unique_ptr<Chtclt> friendChat_;
};

TEST_F(JourneyTest, SignUpRegisterChatCallAndMissedCall) {
    // 1. A first launch shows the sign-up screens only.
    launch();
    ASSERT_NE(topOfSignUp<RequestCodeViewController>(), nullptr);
    EXPECT_EQ(tabBar(), nullptr);
    EXPECT_FALSE(sip_call::stackRunning());
    ASSERT_TRUE(waitFor([] { return UserDefaults::standard().stringForKey("device_token").has_value(); }));

    // 2. The SMS code, asked for and given back.
    retypeText(*topOfSignUp<RequestCodeViewController>()->txtEnterPhoneNumber(), kMyMobile);
    tap(*topOfSignUp<RequestCodeViewController>()->btnNext());
    ASSERT_TRUE(waitFor([&] { return topOfSignUp<ActivationAccoutViewController>() != nullptr; })) << diagnostics();
    const auto code = service_->lastCode(kMyMobile);
    ASSERT_TRUE(code);
    retypeText(*topOfSignUp<ActivationAccoutViewController>()->txtCode(), *code);
    tap(*topOfSignUp<ActivationAccoutViewController>()->btnFinish());
    ASSERT_TRUE(waitFor([&] { return tabBar() != nullptr; }, std::chrono::seconds(30))) << diagnostics();
    EXPECT_EQ(tabBar()->selectedIndex(), 2u);

    // 3. The line registers with the call manager through the relay.
    ASSERT_TRUE(waitFor([&] { return app().isConnected(); }, std::chrono::seconds(30))) << diagnostics();

    // 4. The chat client logs in; a friend's presence arrives.
    ASSERT_TRUE(waitFor([&] { return app().chtclt()->isOpen(); }, std::chrono::seconds(30))) << diagnostics();
    const Value buddy = signUpFriend();
    ASSERT_TRUE(buddy.isDictionary()) << buddy.debugDescription();
    const std::string friendId = std::to_string(buddy["kv_id"].toInt64());
    ChtcltConfiguration chat;
    chat.chatServerHost = service_->chatHost();
    chat.chatServerPort = service_->chatPort();
    friendChat_ = std::make_unique<Chtclt>(chat);
    friendChat_->initWithAcount(friendId + "@" + service_->chatHost() + ":5222/mobile.ios.parlavox.9",
                                buddy["check_token"].string());
    ASSERT_TRUE(waitFor([&] {
        const auto& presence = app().rosterPresence();
        return presence.count(friendId) && presence.at(friendId);
    }, std::chrono::seconds(30))) << diagnostics();

    // 5. A call from the dial pad to the friend's softphone, through every state.
    friendPhone_ = std::make_unique<SipPeer>(SipPeer::Options::registeredAt(
        service_->callManager(), buddy["line_number"].string(), buddy["line_password"].string()));
    ASSERT_TRUE(friendPhone_->waitForPrefix("reg 200")) << diagnostics();
    EXPECT_TRUE(selectTab(window(), "拨号盘"));
    auto* pad = dynamic_cast<PhoneViewController*>(tabBar()->viewControllers()[1].get());
    ASSERT_NE(pad, nullptr);
    for (char key : buddy["line_number"].string()) {
        static const std::string keys = "123456789*0#";
        const auto i = static_cast<int>(keys.find(key));
        tapAt(*pad->pad(), {50.0 + 107 * (i % 3), 30.0 + 68 * (i / 3)});
    }
    EXPECT_EQ(pad->phoneLabel()->text(), buddy["line_number"].string());
    tap(*pad->callButton());
    ASSERT_TRUE(waitFor([&] { return frontLayerController(window()) == app().callViewController().get(); }));
    ASSERT_TRUE(friendPhone_->waitForCallState(2)) << diagnostics();
    ASSERT_TRUE(waitFor([&] { return callScreen().lcd()->label() == "呼叫中..." && !statesSeen().empty() &&
                                     statesSeen().back() == 3; })) << diagnostics();
    friendPhone_->send("answer");
    ASSERT_TRUE(waitFor([&] { return callScreen().isCallTalking(); }, std::chrono::seconds(30))) << diagnostics();
    EXPECT_EQ(callScreen().lcd()->label().substr(0, 3), "00:");
    const std::vector<int> states = statesSeen();
    EXPECT_EQ(states.front(), 1);
    EXPECT_NE(std::find(states.begin(), states.end(), 3), states.end());
    EXPECT_EQ(states.back(), 5);

    // 6. DTMF from the in-call keypad reaches the friend's phone.
    tap(*callScreen().menuView()->buttonAtPosition(CallViewController::kMenuKeypad));
    tapAt(*callScreen().keypadView(), {20 + 47, 45.5 + 29});        // "1"
    tapAt(*callScreen().keypadView(), {20 + 95 + 92 + 46, 45.5 + 29 + 58 + 56 + 56});  // "#"
    ASSERT_TRUE(friendPhone_->waitForPrefix("dtmf 1")) << diagnostics();
    ASSERT_TRUE(friendPhone_->waitForPrefix("dtmf #")) << diagnostics();

    // 7. Hanging up writes the call log, and the call-log tab shows it.
    tap(*callScreen().defaultBottomBar()->button());
    ASSERT_TRUE(friendPhone_->waitForCallState(6)) << diagnostics();
    const auto rows = CallLogMgr(app().appDb()).queryAllCallLogList();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].type, CallLog::kTypeOutgoing);
    EXPECT_EQ(rows[0].phoneNumber, std::optional<std::string>(buddy["line_number"].string()));
    advance(1.0);
    EXPECT_NE(frontLayerController(window()), app().callViewController().get());
    EXPECT_TRUE(selectTab(window(), "通话记录"));
    auto* logTab = dynamic_cast<CallLogViewController*>(
        dynamic_cast<UINavigationController*>(tabBar()->viewControllers()[0].get())->viewControllers().front().get());
    ASSERT_NE(logTab, nullptr);
    EXPECT_EQ(rowTexts(*logTab->callLogTableView()).size(), 1u);

    // 8. A call that rings and is given up is the phone's own missed call;
    //    one that comes while the phone is in the background (its line
    //    down) is pushed: the call-log tab gets the badge and fetches it.
    ASSERT_TRUE(waitFor([&] { return sip_call::count() == 0; }));
    const auto missedCalls = [&] {
        int missed = 0;
        for (const CallLog& row : CallLogMgr(app().appDb()).queryAllCallLogList())
            if (row.type == CallLog::kTypeMissed) missed += row.countNum;
        return missed;
    };
    EXPECT_TRUE(selectTab(window(), "通讯录"));
    friendPhone_->send("dial " + myLine());
    ASSERT_TRUE(waitFor([&] { return callScreen().lcd()->label() == "振铃中..."; }, std::chrono::seconds(30)))
        << diagnostics();
    // The friend hears the ringing before giving up (its first call out).
    ASSERT_TRUE(friendPhone_->waitFor([](const std::string& l) { return l.find(" 3 180 0") != std::string::npos; }))
        << diagnostics();
    friendPhone_->send("hangup");
    ASSERT_TRUE(waitFor([&] { return missedCalls() == 1 && sip_call::count() == 0; }, std::chrono::seconds(30)))
        << diagnostics();

    application().enterBackground();
    EXPECT_FALSE(sip_call::stackRunning());
    friendPhone_->send(std::string("dial ") + kMyMobile);
    ASSERT_TRUE(service_->waitForPushes(1, std::chrono::seconds(30))) << diagnostics();
    ASSERT_TRUE(waitFor([&] { return tabBar()->selectedIndex() == 0; }, std::chrono::seconds(30))) << diagnostics();
    EXPECT_EQ(tabBar()->viewControllers()[0]->tabBarItem().badgeValue, std::optional<std::string>("1"));
    application().enterForeground();
    // The phone's own missed call, and the one the server kept.
    ASSERT_TRUE(waitFor([&] { return missedCalls() == 2; }, std::chrono::seconds(30))) << diagnostics();
    ASSERT_TRUE(waitFor([&] { return application().applicationIconBadgeNumber() == 0; }));
}

}  // namespace
}  // namespace pv::test
