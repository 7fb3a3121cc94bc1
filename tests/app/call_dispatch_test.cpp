// Outgoing calls: the number as dialled, the cellular fallback, the
// engine's refusals, and the SMS invitation for a callee without a line.
#include <chrono>
#include <set>
#include <thread>

#include "app/call_view_controller.h"
#include "app/dial_plan.h"
#include "app/sip_call_control.h"
#include "app/support/app_fixture.h"
#include "http/http_request.h"
#include "json/string_json_parsing.h"
#include "peers/kamailio/kamailio_server.h"
#include "peers/sip_relay/stun_double.h"
#include "platform/audio/audio_session.h"
#include "platform/services/device.h"
#include "platform/services/user_defaults.h"
#include "ui/controllers/front_screen.h"
#include "voip/sip_notifications.h"

namespace pv::test {
namespace {

class CallDispatchTest : public AppFixture {
protected:
    // The request-URI of the phone's last INVITE.
    std::string lastInviteTarget() {
        const auto invites = phoneMessages("INVITE ");
        if (invites.empty()) return {};
        const std::string& line = invites.back();
        return line.substr(7, line.find(' ', 7) - 7);
    }

    // The calls the phone sent a request of the method for: a request sent
    // again counts once.
    std::size_t callsWith(const std::string& method) const {
        std::set<std::string> ids;
        for (const auto& m : phoneMessages(method + " ")) {
            const auto at = m.find("\r\nCall-ID: ");
            if (at != std::string::npos) ids.insert(m.substr(at + 11, m.find("\r\n", at + 11) - at - 11));
        }
        return ids.size();
    }

    // From the dial pad, whose number field is empty after each dial: Return
    // brings the last number back, Return calls it. Waits until the call
    // rings or an alert shows; whether it rang.
    bool redial() {
        const std::size_t rung = callStateReports(PJSIP_INV_STATE_EARLY);
        EXPECT_TRUE(pressReturn());
        EXPECT_TRUE(pressReturn());
        EXPECT_TRUE(waitFor([&] { return callStateReports(PJSIP_INV_STATE_EARLY) > rung || !topAlertTitle().empty(); }));
        return callStateReports(PJSIP_INV_STATE_EARLY) > rung;
    }

    // The end-call button on the call screen; the screen goes a second later.
    void hangUpAndLetTheScreenGo() {
        const std::size_t cancelled = callsWith("CANCEL");
        tapEndCall();
        ASSERT_TRUE(waitFor([&] { return callsWith("CANCEL") > cancelled; }));
        advance(1.0);
        ASSERT_EQ(presented<CallViewController>(window()), nullptr);
    }
};

TEST_F(CallDispatchTest, NumbersAreNormalisedPrefixedAndSplitFromTheirPostDialDigits) {
    struct Case {
        const char* typed;
        bool normalize;
        bool removeIntlPrefix;
        const char* intlPrefix;
        const char* number;
        const char* digits;
    };
    for (const Case& c : std::vector<Case>{
             {"(010) 6552-1234", true, false, "", "01065521234", ""},
             {"138.0013/8000", true, false, "", "13800138000", ""},
             {"1-800-FLOWERS", true, false, "", "18003569377", ""},
             {"1-800-flowers", true, false, "", "18003569377", ""},
             {"1-800-FLOWERS", false, false, "", "1-800-FLOWERS", ""},
             {"+8613800138000", true, true, "00", "8613800138000", ""},
             {"+8613800138000", true, false, "00", "008613800138000", ""},
             {"+8613800138000", true, false, "", "+8613800138000", ""},
             {"86+13800138000", true, true, "00", "86+13800138000", ""},
             {"12345,1,2", true, false, "", "12345", "1"},
             {"12345,,9", true, false, "", "12345", ""},
             {"12345,#123", false, false, "", "12345", "#123"},
             {"alice@example.org", false, false, "", "alice@example.org", ""},
         }) {
        setSetting("removeIntlPrefix", c.removeIntlPrefix);
        setSetting("intlPrefix", c.intlPrefix);
        const DialPlan plan = planDial(c.typed, c.normalize);
        EXPECT_EQ(plan.number, c.number) << c.typed;
        EXPECT_EQ(plan.postDialDigits, c.digits) << c.typed;
    }
}

TEST_F(CallDispatchTest, ARegisteredLineDialsTheCallManagerOrAFullAddress) {
    auto manager = launchRegistered("ring.xml", 3);
    app().dialup("8001-002,55", true, std::string("addr:13800138000"));
    ASSERT_TRUE(waitFor([&] { return !lastInviteTarget().empty(); }));
    EXPECT_EQ(lastInviteTarget(), "sip:8001002@127.0.0.1:" + std::to_string(relay_.phoneSidePort()));
    EXPECT_EQ(app().callViewController()->dtmfCmd(), std::optional<std::string>("55"));
    const auto invite = phoneMessages("INVITE ").back();
    EXPECT_NE(invite.find("addr:13800138000"), std::string::npos) << "the account meta travels with the call";
    // The call manager takes the CANCEL only after its 180, and the phone
    // would cancel as soon as the 100 came: hang up once it rings.
    ASSERT_TRUE(waitFor([&] { return callStateReports(PJSIP_INV_STATE_EARLY) > 0; })) << manager->diagnostics();
    tapEndCall();
    ASSERT_TRUE(waitFor([&] { return sip_call::count() == 0; })) << manager->diagnostics();

    // A number holding "@" is dialled as it is, without the call manager's domain.
    const std::size_t rang = callStateReports(PJSIP_INV_STATE_EARLY);
    app().dialup("8001003@127.0.0.1:" + std::to_string(relay_.phoneSidePort()), false, std::nullopt);
    ASSERT_TRUE(waitFor([&] { return phoneMessages("INVITE ").size() == 2; }));
    EXPECT_EQ(lastInviteTarget(), "sip:8001003@127.0.0.1:" + std::to_string(relay_.phoneSidePort()));
    ASSERT_TRUE(waitFor([&] { return callStateReports(PJSIP_INV_STATE_EARLY) > rang; })) << manager->diagnostics();
    tapEndCall();
    expectPassed(*manager);
}

// The callee's program died while it rang: the user hangs up and calls
// again at once, from the dial pad's keys. The first call's INVITE waits
// half a minute for an answer that never comes; the second call goes out
// and shows its own call screen all the same.
TEST_F(CallDispatchTest, ARedialAfterTheCalleeVanishedGoesOutAtOnce) {
    auto manager = launchRegistered("call_out_callee_gone.xml", 3);
    ASSERT_TRUE(selectTab(window(), "拨号盘"));
    ASSERT_TRUE(typeKeys("13912345678"));
    ASSERT_TRUE(pressReturn());
    ASSERT_TRUE(waitFor([&] { return callStateReports(PJSIP_INV_STATE_EARLY) == 1; })) << manager->diagnostics();
    tapEndCall();
    ASSERT_TRUE(waitFor([&] { return !phoneMessages("CANCEL ").empty(); }));
    advance(1.0);  // the call screen goes a second after the call
    ASSERT_EQ(presented<CallViewController>(window()), nullptr);

    // Return brings the number back, and calls it.
    ASSERT_TRUE(pressReturn());
    ASSERT_TRUE(pressReturn());
    ASSERT_TRUE(waitFor([&] { return callStateReports(PJSIP_INV_STATE_EARLY) == 2; }))
        << topAlertTitle() << manager->diagnostics();
    EXPECT_EQ(phoneMessages("INVITE ").size(), 2u);
    EXPECT_EQ(topAlertTitle(), "");
    EXPECT_EQ(presented<CallViewController>(window()), app().callViewController());
    EXPECT_TRUE(app().callViewController()->isCallBusy());
    tapEndCall();
    expectPassed(*manager);
}

// A user who hangs up and dials again, over and over, at a callee whose
// program has died: each call ended so waits half a minute for its INVITE's
// last answer, and holds its place in the stack's table of calls meanwhile.
// Every dial still goes out and shows its call screen.
TEST_F(CallDispatchTest, EveryRedialOfAQuickSeriesGoesOutAndShowsItsScreen) {
    constexpr std::size_t kDials = 10;
    auto manager = launchRegistered("call_out_callee_gone.xml", kDials + 1);
    ASSERT_TRUE(selectTab(window(), "拨号盘"));
    ASSERT_TRUE(typeKeys("13912345678"));
    ASSERT_TRUE(pressReturn());
    ASSERT_TRUE(waitFor([&] { return callStateReports(PJSIP_INV_STATE_EARLY) == 1; })) << manager->diagnostics();
    hangUpAndLetTheScreenGo();
    for (std::size_t dial = 2; dial <= kDials && !HasFailure(); ++dial) {
        SCOPED_TRACE(dial);
        ASSERT_TRUE(redial()) << topAlertTitle() << " " << (topAlert() ? topAlert()->message() : "")
                              << manager->diagnostics();
        EXPECT_EQ(callsWith("INVITE"), dial);
        EXPECT_EQ(presented<CallViewController>(window()), app().callViewController());
        EXPECT_TRUE(app().callViewController()->isCallBusy());
        hangUpAndLetTheScreenGo();
    }
    EXPECT_EQ(topAlertTitle(), "");
    expectPassed(*manager);
}

// However quickly calls end, the stack's table of calls has an end: a dial
// that finds every place still held by calls waiting for their last answer
// says so in words the user understands, and sends nothing.
TEST_F(CallDispatchTest, ADialThatFindsEveryPlaceHeldByEndingCallsSaysWhy) {
    // Each ended call holds its place for half a minute; on a slow machine
    // some come free during the series, and it only takes longer.
    const std::size_t limit = 3 * PJSUA_MAX_CALLS;
    auto manager = launchRegistered("call_out_callee_gone.xml", static_cast<int>(limit) + 1);
    ASSERT_TRUE(selectTab(window(), "拨号盘"));
    ASSERT_TRUE(typeKeys("13912345678"));
    ASSERT_TRUE(pressReturn());
    ASSERT_TRUE(waitFor([&] { return callStateReports(PJSIP_INV_STATE_EARLY) == 1; })) << manager->diagnostics();
    hangUpAndLetTheScreenGo();
    std::size_t placed = 1;
    while (placed < limit && !HasFailure() && redial()) {
        ++placed;
        EXPECT_EQ(presented<CallViewController>(window()), app().callViewController()) << placed;
        // The screen shows the number called, whatever place in the table the call took.
        EXPECT_EQ(app().callViewController()->lcd()->text(), "13912345678") << placed;
        hangUpAndLetTheScreenGo();
    }
    ASSERT_FALSE(HasFailure());
    EXPECT_GE(placed, static_cast<std::size_t>(PJSUA_MAX_CALLS));
    ASSERT_NE(topAlert(), nullptr) << placed;
    EXPECT_EQ(topAlertTitle(), "SIP 注册错误");
    EXPECT_EQ(topAlert()->message(), "刚挂断的通话还未结束，请稍后再拨");
    EXPECT_EQ(callsWith("INVITE"), placed);
    EXPECT_EQ(presented<CallViewController>(window()), nullptr);
    answerPanel("确认");
    // Every call placed is in the call log, whatever place it took.
    int logged = 0;
    for (const CallLog& row : CallLogMgr(app().appDb()).queryAllCallLogList()) logged += row.countNum;
    EXPECT_EQ(static_cast<std::size_t>(logged), placed);
}

// A call the call manager refuses at once (the callee's line is not
// registered) can have ended before the main loop takes in its first
// report, which comes from the stack's worker when the media are set up
// with ICE, as the program does. Its screen still shows it, and its end.
TEST_F(CallDispatchTest, ACallRefusedBeforeItsFirstReportIsTakenInStillShowsItsScreen) {
    setSetting("enableICE", true);
    setSetting("boundAddr", "");  // ICE gathers the host's own addresses
    auto manager = launchRegistered("call_out_480.xml", 2);
    ASSERT_TRUE(selectTab(window(), "拨号盘"));
    ASSERT_TRUE(typeKeys("13912345678"));
    ASSERT_TRUE(pressReturn());

    // The main loop waits until the stack has ended the call.
    ASSERT_TRUE(relay_.waitFor([](const SipRelay& r) {
        for (const auto& d : r.fromPhone())
            if (d.message.rfind("ACK ", 0) == 0) return true;
        return false;
    }, std::chrono::seconds(10))) << manager->diagnostics();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (sip_call::count() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(sip_call::count(), 0u);
    EXPECT_EQ(callStateReports(PJSIP_INV_STATE_CALLING), 0u) << "the reports wait for the main loop";

    ASSERT_TRUE(waitFor([&] { return callStateReports(PJSIP_INV_STATE_DISCONNECTED) == 1; }));
    EXPECT_EQ(callStateReports(PJSIP_INV_STATE_CALLING), 1u);
    EXPECT_EQ(presented<CallViewController>(window()), app().callViewController());
    EXPECT_EQ(app().callViewController()->lcd()->label(), "结束通话");
    EXPECT_EQ(topAlertTitle(), "");
    advance(1.0);
    EXPECT_EQ(presented<CallViewController>(window()), nullptr);
    expectPassed(*manager);
}

// With ICE, as the program runs, the stack sets a dial's media up after the
// dial has returned, and reports the call only then. A STUN server that has
// gone wrong since the phone started makes that fail: the call's one report
// is its end, and the user is told why, as of a refused dial.
TEST_F(CallDispatchTest, ADialWhoseMediaCannotBeSetUpSaysWhy) {
    StunDouble stun;
    setSetting("stunServer", "127.0.0.1:" + std::to_string(stun.port()));
    setSetting("enableICE", true);
    setSetting("boundAddr", "");  // ICE gathers the host's own addresses
    auto registrar = launchRegistered("register.xml", 1);
    ASSERT_GT(stun.requests(), 0);
    stun.refuse();
    ASSERT_TRUE(selectTab(window(), "拨号盘"));
    ASSERT_TRUE(typeKeys("13912345678"));
    ASSERT_TRUE(pressReturn());
    EXPECT_EQ(topAlertTitle(), "") << "the dial itself was taken";

    ASSERT_TRUE(waitFor([&] { return !topAlertTitle().empty(); }));
    EXPECT_EQ(topAlertTitle(), "SIP 注册错误");
    EXPECT_EQ(topAlert()->message().rfind("Media init error", 0), 0u) << topAlert()->message();
    EXPECT_EQ(callStateReports(PJSIP_INV_STATE_CALLING), 0u);
    EXPECT_EQ(callStateReports(PJSIP_INV_STATE_DISCONNECTED), 1u);
    EXPECT_TRUE(phoneMessages("INVITE ").empty());
    EXPECT_EQ(presented<CallViewController>(window()), nullptr);
    answerPanel("确认");
    expectPassed(*registrar);
}

TEST_F(CallDispatchTest, WithoutAMicrophoneNothingIsDialled) {
    auto registrar = launchRegistered("register.xml", 1);
    AudioSession::shared().setAudioInputAvailable(false);
    app().dialup("8001002,9", false, std::nullopt);
    EXPECT_EQ(topAlertTitle(), "无麦克风");
    EXPECT_EQ(topAlert()->message(), "请连接一个麦克风");
    settle();
    EXPECT_TRUE(phoneMessages("INVITE").empty());
    EXPECT_EQ(app().callViewController()->dtmfCmd(), std::nullopt) << "the post-dial digits are left alone";
    expectPassed(*registrar);
}

TEST_F(CallDispatchTest, TheEnginesRefusalIsShownWithItsText) {
    auto registrar = launchRegistered("register.xml", 1);
    // App data longer than 32 bytes: refused before any INVITE.
    app().dialup("8001002", false, std::string(40, 'x'));
    EXPECT_EQ(topAlertTitle(), "SIP 注册错误");
    EXPECT_FALSE(topAlert()->message().empty());
    settle();
    EXPECT_TRUE(phoneMessages("INVITE").empty());
    answerPanel("确认");

    // A malformed number is refused the same way.
    app().dialup("800 1002", false, std::nullopt);
    EXPECT_EQ(topAlertTitle(), "SIP 注册错误");
    expectPassed(*registrar);
}

// Three hundred digits on the dial pad and Return: with the call manager's
// domain the address would be longer than the SIP stack takes. The user is
// told why; nothing is sent, and no part of the number is looked up as a host.
TEST_F(CallDispatchTest, ANumberTooLongToDialIsRefusedWithItsReason) {
    auto registrar = launchRegistered("register.xml", 1);
    ASSERT_TRUE(selectTab(window(), "拨号盘"));
    ASSERT_TRUE(typeKeys(std::string(300, '8')));
    ASSERT_TRUE(pressReturn());
    ASSERT_TRUE(waitFor([&] { return !topAlertTitle().empty(); }));
    EXPECT_EQ(topAlertTitle(), "SIP 注册错误");
    EXPECT_EQ(topAlert()->message(), "号码太长，无法拨打");
    settle();
    EXPECT_TRUE(phoneMessages("INVITE").empty());
    EXPECT_EQ(presented<CallViewController>(window()), nullptr);
    answerPanel("确认");
    expectPassed(*registrar);
}

// Numbers about as long as the call manager's address allows, typed on the
// dial pad and called, at a call manager that asks for the caller's
// credentials before it takes a call (as the local service's does). One
// whose address the SIP stack prints whole is called: its screen shows and
// it rings after the challenge. A longer one is refused with its reason
// before anything is sent; none ends without a word.
TEST_F(CallDispatchTest, NumbersNearTheLongestAddressAreCalledThroughTheChallengeOrRefusedWithTheirReason) {
    const std::string port = std::to_string(relay_.phoneSidePort());
    const std::string domain = "@127.0.0.1:" + port;
    // The stack prints a port only with ten of its 255 bytes to spare.
    const std::size_t longest = 245 + 1 + port.size();
    int placed = 0;
    for (std::size_t length = 250; length <= 256; ++length) placed += length <= longest;
    auto manager = launchRegistered("call_out_challenged.xml", 1 + placed);
    ASSERT_TRUE(selectTab(window(), "拨号盘"));

    for (std::size_t length = 250; length <= 256; ++length) {
        SCOPED_TRACE(std::to_string(length) + " characters");
        const std::size_t invites = phoneMessages("INVITE ").size();
        const std::size_t rung = callStateReports(PJSIP_INV_STATE_EARLY);
        ASSERT_TRUE(typeKeys(std::string(length - std::string("sip:").size() - domain.size(), '8')));
        ASSERT_TRUE(pressReturn());
        if (length <= longest) {
            ASSERT_TRUE(waitFor([&] { return callStateReports(PJSIP_INV_STATE_EARLY) > rung || !topAlertTitle().empty(); }))
                << manager->diagnostics();
            EXPECT_EQ(topAlertTitle(), "");
            EXPECT_EQ(presented<CallViewController>(window()), app().callViewController());
            EXPECT_EQ(app().callViewController()->lcd()->label(), "呼叫中...");
            EXPECT_EQ(phoneMessages("INVITE ").size(), invites + 2) << "the INVITE, and again with the credentials";
            hangUpAndLetTheScreenGo();
        } else {
            ASSERT_TRUE(waitFor([&] { return !topAlertTitle().empty(); }));
            EXPECT_EQ(topAlertTitle(), "SIP 注册错误");
            EXPECT_EQ(topAlert()->message(), "号码太长，无法拨打");
            settle();
            EXPECT_EQ(phoneMessages("INVITE ").size(), invites);
            EXPECT_EQ(presented<CallViewController>(window()), nullptr);
            answerPanel("确认");
        }
    }
    expectPassed(*manager);
}

// A call manager that asks for the caller's credentials and refuses the
// ones the phone gives: the stack cannot go on and ends the call itself,
// which no answer of the call manager explains. The call's screen shows its
// end, and the user is told why, as of a refused dial.
TEST_F(CallDispatchTest, ACallWhoseCredentialsAreRefusedSaysWhy) {
    auto manager = launchRegistered("call_out_credentials_refused.xml", 2);
    ASSERT_TRUE(selectTab(window(), "拨号盘"));
    ASSERT_TRUE(typeKeys("13912345678"));
    ASSERT_TRUE(pressReturn());
    ASSERT_TRUE(waitFor([&] { return !topAlertTitle().empty(); })) << manager->diagnostics();
    EXPECT_EQ(topAlertTitle(), "SIP 注册错误");
    EXPECT_EQ(topAlert()->message(), "Proxy Authentication Required");
    EXPECT_EQ(phoneMessages("INVITE ").size(), 2u) << "the INVITE, and again with the credentials";
    EXPECT_EQ(callStateReports(PJSIP_INV_STATE_CALLING), 1u);
    EXPECT_EQ(callStateReports(PJSIP_INV_STATE_DISCONNECTED), 1u);
    EXPECT_EQ(presented<CallViewController>(window()), app().callViewController());
    EXPECT_EQ(app().callViewController()->lcd()->label(), "结束通话");
    advance(1.0);
    EXPECT_EQ(presented<CallViewController>(window()), nullptr);
    answerPanel("确认");
    expectPassed(*manager);
}

TEST_F(CallDispatchTest, NoLineAndNoNetworkOffersTheCellularDialerOrANotice) {
    setHostReachable(false);
    signIn();
    launch();
    ASSERT_FALSE(app().isConnected());
    application().setURLHandler([](const std::string&) { return true; });

    app().dialup("138-0013-8000", true, std::nullopt);
    auto sheet = topActionSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->title(), "无法连接SIP服务器");
    EXPECT_EQ(sheet->buttonTitleAtIndex(0), "GSM拨号");
    EXPECT_EQ(sheet->buttonTitleAtIndex(1), "取消");
    EXPECT_EQ(app().heldPhoneNumber(), std::optional<std::string>("13800138000"));
    answerPanel("GSM拨号");
    EXPECT_EQ(application().openedURLs(), std::vector<std::string>{"tel://13800138000"});
    EXPECT_EQ(app().heldPhoneNumber(), std::nullopt);

    app().dialup("10086", false, std::nullopt);
    answerPanel("取消");
    EXPECT_EQ(application().openedURLs().size(), 1u);
    EXPECT_EQ(app().heldPhoneNumber(), std::nullopt);

    // A computer without a dialer says so.
    application().setURLHandler([](const std::string&) { return false; });
    app().dialup("10086", false, std::nullopt);
    answerPanel("GSM拨号");
    ASSERT_NE(topAlert(), nullptr);
    EXPECT_EQ(topAlert()->message(), "这台电脑无法拨打手机电话");
    answerPanel("确认");

    UIDevice::currentDevice().setModel("iPod touch");
    app().initModel();
    app().dialup("10086", false, std::nullopt);
    EXPECT_EQ(topActionSheet(), nullptr);
    EXPECT_EQ(topAlert()->message(), "如要打电话，您必须启用Wi-Fi和拥有一个有效的SIP帐户");
}

TEST_F(CallDispatchTest, ACalleeWithoutALineLeadsToAnSmsInvitationThatIsReported) {
    auto manager = launchRegistered("no_line.xml", 2);
    app().dialup("13912345678", false, std::string("addr:13800138000"));
    ASSERT_TRUE(waitFor([&] { return topAlertTitle() == "提示."; }));
    EXPECT_EQ(topAlert()->message(), "您所呼叫的用户未开通Parlavox,赶快发送短信邀请吧.");
    EXPECT_EQ(app().heldPhoneNumber(), std::optional<std::string>("13912345678"));
    EXPECT_FALSE(app().callViewController()->isCallBusy());
    expectPassed(*manager);

    answerPanel("马上邀请");
    auto composer = presented<MFMessageComposeViewController>(window());
    ASSERT_NE(composer, nullptr);
    EXPECT_EQ(composer->recipients(), std::vector<std::string>{"13912345678"});
    EXPECT_EQ(composer->body(), KVParlavoxAppDelegate::invitationText());
    EXPECT_EQ(app().heldPhoneNumber(), std::nullopt);

    // A message the device does not take stays in the composer, unreported.
    allowTextMessages(false);
    ASSERT_TRUE(tapBarItem(window(), *composer->topViewController()->navigationItem().rightBarButtonItem()));
    advance(1);
    EXPECT_EQ(presented<MFMessageComposeViewController>(window()), composer);
    EXPECT_EQ(composer->body(), KVParlavoxAppDelegate::invitationText());
    ASSERT_NE(topAlert(), nullptr);
    EXPECT_EQ(topAlert()->title(), "信息未发送");
    ASSERT_TRUE(answerPanel("好"));
    ASSERT_TRUE(waitFor([] { return PVHTTPRequest::sharedQueue().operationCount() == 0; }));
    EXPECT_TRUE(account_.requestsTo("/account/batch_send_invitation").empty());

    allowTextMessages(true);
    ASSERT_TRUE(finishComposer(window(), MessageComposeResultSent));
    ASSERT_TRUE(waitFor([&] { return !account_.requestsTo("/account/batch_send_invitation").empty(); }));
    std::string report;
    const auto reports = account_.requestsTo("/account/batch_send_invitation");
    for (const auto& [name, value] : reports.back())
        if (name == "friends_data") report = value;
    EXPECT_EQ(JSONValue(report), JSONValue(R"([{"weibo_type":"addr","weibo_uids":["13912345678"]}])"));
    EXPECT_EQ(presented<MFMessageComposeViewController>(window()), nullptr);
}

TEST_F(CallDispatchTest, ARefusal410AlsoOffersTheInvitation) {
    auto manager = launchRegistered("call_out_410.xml", 2);
    app().dialup("13912345678", false, std::string("addr:13800138000"));
    ASSERT_TRUE(waitFor([&] { return topAlertTitle() == "提示."; }));
    expectPassed(*manager);
    // The refusal names no callee, so nothing is held for a composer.
    EXPECT_EQ(app().heldPhoneNumber(), std::nullopt);
    answerPanel("马上邀请");
    EXPECT_EQ(presented<MFMessageComposeViewController>(window()), nullptr);
}

TEST_F(CallDispatchTest, TheLocalCallManagersRefusalNamesTheCalleeForTheInvitation) {
    ASSERT_TRUE(KamailioServer::available()) << "kamailio is needed";
    KamailioServer kamailio(relay_.phoneSidePort());
    kamailio.addLine(kLineNumber, kLinePassword);
    ASSERT_TRUE(kamailio.start()) << kamailio.log();
    relay_.setManagerPort(kamailio.port());
    signIn();
    launch();
    ASSERT_TRUE(waitFor([&] { return app().isConnected(); })) << kamailio.log();

    // A number without a line, dialled as it is and as the call log dials it.
    for (const char* dialled : {"13912345678", "108113912345678"}) {
        app().dialup(dialled, false, std::string("addr:13800138000"));
        ASSERT_TRUE(waitFor([&] { return topAlertTitle() == "提示."; })) << dialled << kamailio.log();
        EXPECT_EQ(app().heldPhoneNumber(), std::optional<std::string>("13912345678")) << dialled;
        answerPanel("马上邀请");
        auto composer = presented<MFMessageComposeViewController>(window());
        ASSERT_NE(composer, nullptr) << dialled;
        EXPECT_EQ(composer->recipients(), std::vector<std::string>{"13912345678"});
        ASSERT_TRUE(finishComposer(window(), MessageComposeResultCancelled));
        ASSERT_TRUE(waitFor([&] { return sip_call::count() == 0; }));
    }
}

TEST_F(CallDispatchTest, AnInvitationCancelledInTheComposerIsNotReported) {
    auto manager = launchRegistered("no_line.xml", 2);
    app().dialup("13912345678", false, std::string("addr:13800138000"));
    ASSERT_TRUE(waitFor([&] { return topAlertTitle() == "提示."; }));
    expectPassed(*manager);
    answerPanel("马上邀请");
    ASSERT_TRUE(finishComposer(window(), MessageComposeResultCancelled));
    EXPECT_TRUE(logged("Cancelled"));
    // A report would have been queued as the composer finished: once every
    // request queued so far has been answered, the server has seen them all.
    ASSERT_TRUE(waitFor([] { return PVHTTPRequest::sharedQueue().operationCount() == 0; }));
    for (const auto& request : account_.requests()) EXPECT_EQ(request.target.find("batch_send_invitation"), std::string::npos);
}

TEST_F(CallDispatchTest, ReportsOfNoStateChangeNothing) {
    auto registrar = launchRegistered("register.xml", 1);
    NotificationCenter::defaultCenter().post(kSIPCallState, nullptr,
                                             Value(Dictionary{{"CallID", 0}, {"State", 0}, {"MsgLineStatusCode", 0}}));
    EXPECT_NE(frontLayerController(window()), app().callViewController().get());
    EXPECT_FALSE(application().isIdleTimerDisabled());
    expectPassed(*registrar);
}

}  // namespace
}  // namespace pv::test
