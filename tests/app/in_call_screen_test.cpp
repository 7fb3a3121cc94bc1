// The in-call screen through the states of real calls: what it shows, what
// its buttons do, and the call-log record each call leaves.
#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>

#include "addressbook/ab_contacts_helper.h"
#include "app/call_view_controller.h"
#include "app/sip_call_control.h"
#include "app/support/app_fixture.h"
#include "db/call_log_mgr.h"
#include "db/weibo_buddy_mgr.h"
#include "foundation/extensions/string_additions.h"
#include "platform/audio/audio_session.h"
#include "platform/services/device.h"
#include "support/window/qt_app.h"
#include "support/window/qt_input.h"
#include "ui/controllers/front_screen.h"
#include "ui/services/application.h"
#include "ui/window/phone_window.h"
#include "voip/rtp_sink.h"
#include "voip/sip_compressor.h"
#include "voip/sip_notifications.h"

namespace pv::test {
namespace {

constexpr const char* kCallee = "8001002";

// The keys the peer has heard as RFC 2833 events (payload type 101), in
// order; a key's repeated packets count once.
std::string keysHeard(RtpSink& media) {
    media.drain();
    std::string keys;
    char last = 0;
    for (const auto& p : media.packets()) {
        if (p.payloadType != 101 || p.payload.empty()) continue;
        const int event = p.payload[0];
        const char key = event <= 9 ? static_cast<char>('0' + event) : event == 10 ? '*' : event == 11 ? '#' : '?';
        if (key != last) keys += key;
        last = key;
    }
    return keys;
}

class InCallScreenTest : public AppFixture {
protected:
    CallViewController& screen() { return *app().callViewController(); }
    std::vector<CallLog> callLog() { return CallLogMgr(app().appDb()).queryAllCallLogList(); }
    bool presented() { return frontLayerController(window()) == app().callViewController().get(); }
    void dial(const std::string& number = kCallee) { app().dialup(number, false, std::string("addr:13800138000")); }
    bool showsBar(const UIView& bar) { return bar.superview() == screen().view().get(); }
    UIButton& menuButton(int position) { return *screen().menuView()->buttonAtPosition(position); }
    // The stack's own word on the call's media.
    int mediaStatus() {
        pjsua_call_info info;
        return pjsua_call_get_info(screen().callId(), &info) == PJ_SUCCESS ? static_cast<int>(info.media_status) : -1;
    }

    // Registers, then lets SIPp deliver a call to the phone, which shows it
    // ringing. That is looked at as the application takes the call in, by an
    // observer after its own: a caller that gives up at once may already have
    // ended the call by the time the test looks again on a busy machine.
    std::unique_ptr<Sipp> incoming(const std::string& scenario) {
        auto registrar = launchRegistered("register.xml", 1);
        expectPassed(*registrar);
        bool rang = false;
        auto token = NotificationCenter::defaultCenter().addObserver(kSIPCallState, nullptr, [&](const Notification& n) {
            if (n.userInfo["State"].toInt64() == PJSIP_INV_STATE_INCOMING)
                rang = rang || (presented() && screen().lcd()->label() == "振铃中...");
        });
        auto caller = startCaller(scenario);
        EXPECT_TRUE(waitFor([&] { return rang; })) << caller->diagnostics();
        return caller;
    }
};

TEST_F(InCallScreenTest, ARingingCallEndedByTheUserIsLoggedAsPlacedWithoutTalk) {
    auto manager = launchRegistered("ring.xml", 2);
    dial();
    ASSERT_TRUE(waitFor([&] { return presented() && screen().lcd()->label() == "呼叫中..."; }));
    EXPECT_EQ(screen().lcd()->text(), kCallee);
    EXPECT_TRUE(showsBar(*screen().defaultBottomBar()));
    EXPECT_FALSE(showsBar(*screen().dualBottomBar()));
    EXPECT_EQ(screen().whichView(), 1u);  // the menu, not the keypad
    EXPECT_TRUE(application().isIdleTimerDisabled());
    EXPECT_TRUE(UIDevice::currentDevice().isProximityMonitoringEnabled());
    EXPECT_EQ(application().statusBarStyle(), UIStatusBarStyle::BlackTranslucent);
    ASSERT_TRUE(waitForCallState(PJSIP_INV_STATE_EARLY));

    tap(*screen().defaultBottomBar()->button());
    EXPECT_EQ(screen().lcd()->label(), "结束通话");
    EXPECT_TRUE(logged("last_status_text ======= Ringing"));
    EXPECT_FALSE(showsBar(*screen().defaultBottomBar()));
    EXPECT_EQ(screen().containerView()->superview(), nullptr);
    const auto rows = callLog();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].type, CallLog::kTypeOutgoing);
    EXPECT_EQ(rows[0].duration, 0);
    EXPECT_EQ(rows[0].wType, std::optional<std::string>("addr"));
    EXPECT_EQ(rows[0].wUid, std::optional<std::string>("13800138000"));

    // One second after the last call the screen goes away.
    EXPECT_FALSE(application().isIdleTimerDisabled());
    EXPECT_FALSE(UIDevice::currentDevice().isProximityMonitoringEnabled());
    EXPECT_TRUE(presented());
    expectPassed(*manager);
    advance(1.0);
    EXPECT_FALSE(presented());
    EXPECT_EQ(application().statusBarStyle(), UIStatusBarStyle::Default);
}

TEST_F(InCallScreenTest, ARingingCallWhoseCancelIsAnsweredLateStillEnds) {
    auto manager = launchRegistered("ring.xml", 2);
    dial();
    ASSERT_TRUE(waitForCallState(PJSIP_INV_STATE_EARLY));
    // A slow line: the call manager's answers arrive only after the phone
    // has sent its CANCEL again.
    relay_.holdFromManager("SIP/2.0 ");
    tapEndCall();
    ASSERT_TRUE(waitFor([&] { return phoneMessages("CANCEL ").size() >= 2; })) << manager->diagnostics();
    relay_.releaseHeld();
    ASSERT_TRUE(waitForCallState(PJSIP_INV_STATE_DISCONNECTED)) << manager->diagnostics();
    EXPECT_EQ(callLog().size(), 1u);
    // The call manager saw its 487 acknowledged.
    expectPassed(*manager);
}

TEST_F(InCallScreenTest, AnIncomingCallDeclinedWhileRingingIsLoggedAsReceived) {
    auto caller = incoming("incoming_declined.xml");
    EXPECT_TRUE(presented());
    EXPECT_TRUE(showsBar(*screen().dualBottomBar()));
    EXPECT_EQ(screen().lcd()->text(), "8001002");
    tap(*screen().dualBottomBar()->button());
    expectPassed(*caller);
    const auto rows = callLog();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].type, CallLog::kTypeIncoming);
    EXPECT_EQ(rows[0].duration, 0);
    // The caller's own account came with the call.
    EXPECT_EQ(rows[0].wUid, std::optional<std::string>("13900001111"));
}

// A caller through the gateway is named as the number behind it was logged.
TEST_F(InCallScreenTest, ACallerThroughTheGatewayIsNamedAsTheNumberBehindItWasLogged) {
    auto registrar = launchRegistered("register.xml", 1);
    expectPassed(*registrar);
    CallLog known;
    known.phoneNumber = "13912345679";
    known.compositeName = "赵六";
    known.type = CallLog::kTypeOutgoing;
    ASSERT_TRUE(CallLogMgr(app().appDb()).createCallLog(known));
    auto caller = startCaller("incoming_declined.xml", {{"caller", "108113912345679"}});
    ASSERT_TRUE(waitFor([&] { return presented() && screen().lcd()->label() == "振铃中..."; })) << caller->diagnostics();
    EXPECT_EQ(screen().lcd()->text(), "赵六");
    tap(*screen().dualBottomBar()->button());
    expectPassed(*caller);
}

TEST_F(InCallScreenTest, ACallRecordThatCannotBeStoredIsLogged) {
    auto caller = incoming("incoming_declined.xml");
    ASSERT_TRUE(app().appDb()->executeUpdate(
        "CREATE TRIGGER refuse BEFORE INSERT ON kv_call_log BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    tap(*screen().dualBottomBar()->button());
    expectPassed(*caller);
    EXPECT_TRUE(callLog().empty());
    EXPECT_TRUE(logged("endingCallWithId: the record of call "));
    EXPECT_TRUE(logged(" could not be stored"));
}

TEST_F(InCallScreenTest, AnIncomingCallTheCallerGivesUpIsLoggedAsMissed) {
    // The caller's CANCEL reaches the phone only once the test has seen it ring.
    relay_.holdFromManager("CANCEL ");
    auto caller = incoming("incoming_cancelled.xml");
    relay_.releaseHeld();
    expectPassed(*caller);
    ASSERT_TRUE(waitFor([&] { return callLog().size() == 1; }));
    EXPECT_EQ(callLog()[0].type, CallLog::kTypeMissed);
    EXPECT_EQ(callLog()[0].duration, 0);
    EXPECT_EQ(screen().lcd()->label(), "结束通话");
}

// A host other than the call manager calling the phone straight at its port
// is refused: no ringing screen, no call-log record. The call manager's call
// after it rings as usual and is the one logged.
TEST_F(InCallScreenTest, ACallFromAnotherAddressNeitherRingsNorIsLogged) {
    relay_.holdFromManager("CANCEL ");
    auto registrar = launchRegistered("register.xml", 1);
    expectPassed(*registrar);
    SipRelay elsewhere;
    elsewhere.setPhonePort(localPort_);
    Sipp::Options o;
    o.scenario = appScenario("call_in_stranger.xml");
    o.remotePort = elsewhere.managerSidePort();
    o.variables = {{"caller", "666"}, {"callee", kLineNumber}, {"rtp_port", "40004"}};
    Sipp stranger(std::move(o));
    expectPassed(stranger);  // answered 403
    EXPECT_FALSE(presented());
    EXPECT_EQ(callStateReports(PJSIP_INV_STATE_INCOMING), 0u);
    EXPECT_TRUE(callLog().empty());

    auto caller = startCaller("incoming_cancelled.xml");
    ASSERT_TRUE(waitFor([&] { return presented() && screen().lcd()->label() == "振铃中..."; }))
        << caller->diagnostics();
    relay_.releaseHeld();
    expectPassed(*caller);
    ASSERT_TRUE(waitFor([&] { return callLog().size() == 1; }));
    EXPECT_EQ(callLog()[0].phoneNumber, std::optional<std::string>("8001002"));
    EXPECT_EQ(callLog()[0].type, CallLog::kTypeMissed);
}

TEST_F(InCallScreenTest, ReportsOfACallEndedHereNoLongerReachTheScreen) {
    auto manager = launchRegistered("talk.xml", 2);
    dial();
    ASSERT_TRUE(waitFor([&] { return presented() && screen().lcd()->label() == "呼叫中..."; }));
    // The stack takes the answer while the main loop is busy elsewhere: its
    // reports of the answered call wait on the loop, and the user ends the
    // call before they are read. (The end waits for the stack to finish
    // with the answer: both take the call's lock.)
    ASSERT_TRUE(relay_.waitFor([](const SipRelay& r) {
        for (const auto& d : r.fromPhone())
            if (d.message.rfind("ACK ", 0) == 0) return true;
        return false;
    }, std::chrono::seconds(10))) << manager->diagnostics();
    tapEndCall();
    settle();
    EXPECT_EQ(screen().lcd()->label(), "结束通话");
    EXPECT_FALSE(screen().isCallTalking());
    EXPECT_FALSE(showsBar(*screen().defaultBottomBar()));
    EXPECT_EQ(screen().containerView()->superview(), nullptr);
    EXPECT_EQ(screen().callId(), -1);
    EXPECT_FALSE(UIDevice::currentDevice().isProximityMonitoringEnabled());
    expectPassed(*manager);
    advance(1.0);
    EXPECT_FALSE(presented());
    ASSERT_EQ(callLog().size(), 1u);
    EXPECT_EQ(callLog()[0].type, CallLog::kTypeOutgoing);
}

TEST_F(InCallScreenTest, AnAnsweredCallEndedByTheCallerKeepsItsTalkTime) {
    // The caller's BYE reaches the phone only once the test has seen the talk.
    relay_.holdFromManager("BYE ");
    auto caller = incoming("incoming_talk.xml");
    tap(*screen().dualBottomBar()->button2());
    ASSERT_TRUE(waitFor([&] { return screen().isCallTalking(); })) << caller->diagnostics();
    EXPECT_FALSE(showsBar(*screen().dualBottomBar()));
    EXPECT_TRUE(showsBar(*screen().defaultBottomBar()));
    EXPECT_EQ(screen().lcd()->label().substr(0, 3), "00:");
    relay_.releaseHeld();

    const auto disconnected = waitForCallState(PJSIP_INV_STATE_DISCONNECTED);
    ASSERT_TRUE(disconnected);
    expectPassed(*caller);
    ASSERT_TRUE(waitFor([&] { return callLog().size() == 1; }));
    EXPECT_EQ(callLog()[0].type, CallLog::kTypeIncoming);
    EXPECT_EQ(callLog()[0].duration, (*disconnected)["ConnectDuration"].toInt64());
    EXPECT_GE(callLog()[0].duration, 2);
    EXPECT_FALSE(screen().isCallTalking());
}

TEST_F(InCallScreenTest, EachAnsweredCallStartsWithTheSingleEndCallButton) {
    // The first call: answered, the keypad opened, then the caller hangs up.
    relay_.holdFromManager("BYE ");
    auto first = incoming("incoming_talk.xml");
    tap(*screen().dualBottomBar()->button2());
    ASSERT_TRUE(waitFor([&] { return screen().isCallTalking(); })) << first->diagnostics();
    ASSERT_TRUE(tapText(*screen().view(), "拨号盘"));
    ASSERT_NE(findByText(*screen().view(), "隐藏拨号盘"), nullptr);
    relay_.releaseHeld();
    ASSERT_TRUE(waitFor([&] { return callStateReports(PJSIP_INV_STATE_DISCONNECTED) == 1; })) << first->diagnostics();
    expectPassed(*first);
    advance(1.5);  // the screen goes away after the last call
    ASSERT_FALSE(presented());

    // The next call, answered, shows only the wide end-call button.
    relay_.holdFromManager("BYE ");
    auto second = startCaller("incoming_talk.xml");
    ASSERT_TRUE(waitFor([&] { return presented() && showsBar(*screen().dualBottomBar()); })) << second->diagnostics();
    tap(*screen().dualBottomBar()->button2());
    ASSERT_TRUE(waitFor([&] { return screen().isCallTalking(); })) << second->diagnostics();
    EXPECT_EQ(findByText(*screen().view(), "隐藏拨号盘"), nullptr);
    EXPECT_EQ(screen().defaultBottomBar()->button2(), nullptr);
    EXPECT_EQ(screen().defaultBottomBar()->button()->frame().width(), 284);
    EXPECT_EQ(screen().whichView(), 1u) << "the menu, not the keypad";
    relay_.releaseHeld();
    expectPassed(*second);
}

// What is drawn on top takes the taps: the ringing screen presented over
// an alert or a sheet left open answers and declines by tap, and the panel
// beneath takes its taps again once the call is over.
TEST_F(InCallScreenTest, AnAlertLeftOpenLeavesTheRingingScreenItsAnswerButton) {
    auto manager = launchRegistered("no_line.xml", 2);
    app().dialup("13912345678", false, std::string("addr:13800138000"));
    ASSERT_TRUE(waitFor([&] { return topAlertTitle() == "提示."; }));
    expectPassed(*manager);
    advance(1.5);  // the ended call's screen goes; the invitation stays open
    ASSERT_FALSE(presented());

    const std::size_t ended = callStateReports(PJSIP_INV_STATE_DISCONNECTED);
    auto caller = startCaller("incoming_talk.xml");
    ASSERT_TRUE(waitFor([&] { return presented() && showsBar(*screen().dualBottomBar()); })) << caller->diagnostics();
    tap(*screen().dualBottomBar()->button2());
    ASSERT_TRUE(waitFor([&] { return screen().isCallTalking(); })) << caller->diagnostics();
    expectPassed(*caller);
    ASSERT_TRUE(waitFor([&] { return callStateReports(PJSIP_INV_STATE_DISCONNECTED) > ended; }));
    advance(1.5);
    ASSERT_FALSE(presented());
    ASSERT_EQ(topAlertTitle(), "提示.");
    EXPECT_TRUE(answerPanel("取消"));
    EXPECT_TRUE(visiblePanels().empty());
}

TEST_F(InCallScreenTest, ASheetLeftOpenLeavesTheRingingScreenItsDeclineButtonAndKeys) {
    auto registrar = launchRegistered("register.xml", 1);
    expectPassed(*registrar);
    auto sheet = std::make_shared<UIActionSheet>("无法连接SIP服务器", nullptr, std::string("取消"), std::nullopt,
                                                 std::vector<std::string>{"GSM拨号"});
    sheet->showFromTabBar(&tabBar()->tabBar());

    auto caller = startCaller("incoming_declined.xml");
    ASSERT_TRUE(waitFor([&] { return presented() && showsBar(*screen().dualBottomBar()); })) << caller->diagnostics();
    // The back key is the ringing screen's too: it leaves the sheet beneath alone.
    pressBack();
    EXPECT_TRUE(sheet->isVisible());
    tap(*screen().dualBottomBar()->button());
    expectPassed(*caller);
    ASSERT_EQ(callLog().size(), 1u);
    EXPECT_EQ(callLog()[0].type, CallLog::kTypeIncoming);
    advance(1.5);
    ASSERT_FALSE(presented());
    EXPECT_TRUE(pressBack()) << "the sheet is on top again";
    EXPECT_FALSE(sheet->isVisible());
}

TEST_F(InCallScreenTest, MenuButtonsToggleMuteSpeakerAndHoldAndTheEndClearsThem) {
    RtpSink media;
    auto manager = launchRegistered("talk_hold.xml", 2, {{"rtp_port", std::to_string(media.port())}});
    dial(std::string(kCallee) + ",12");
    ASSERT_TRUE(waitFor([&] { return screen().isCallTalking(); }));
    const auto microphoneLevel = [] {
        pjsua_conf_port_info info;
        return pjsua_conf_get_port_info(0, &info) == PJ_SUCCESS ? info.rx_level_adj : -1.0f;
    };

    // The post-dial digits go out as RFC 2833 events once the call is confirmed.
    ASSERT_TRUE(waitFor([&] {
        advance(0);  // the digits leave on the next pass of the main loop
        return keysHeard(media) == "12";
    }));

    UIButton& mute = menuButton(CallViewController::kMenuMute);
    UIButton& speaker = menuButton(CallViewController::kMenuSpeaker);
    UIButton& hold = menuButton(CallViewController::kMenuHold);
    tap(mute);
    EXPECT_TRUE(mute.isSelected());
    EXPECT_FLOAT_EQ(microphoneLevel(), 0.0f);
    tap(mute);
    EXPECT_FALSE(mute.isSelected());
    EXPECT_FLOAT_EQ(microphoneLevel(), 1.0f);

    tap(speaker);
    EXPECT_TRUE(speaker.isSelected());
    EXPECT_EQ(AudioSession::shared().overrideRoute(), AudioSessionOverrideRoute::Speaker);
    // A headset plugged in takes the sound off the speaker, and the button
    // says so; the next tap puts it back on the speaker.
    AudioSession::shared().setHeadsetPlugged(true);
    ASSERT_TRUE(waitFor([&] { return !speaker.isSelected(); }));
    EXPECT_EQ(AudioSession::shared().overrideRoute(), AudioSessionOverrideRoute::None);
    tap(speaker);
    EXPECT_TRUE(speaker.isSelected());
    EXPECT_EQ(AudioSession::shared().overrideRoute(), AudioSessionOverrideRoute::Speaker);

    tap(mute);
    tap(hold);
    // Each re-INVITE is answered and acknowledged before the next: the hold's
    // own ACK, not one repeated for the first answer, which the peer may
    // have sent again on a busy machine.
    ASSERT_TRUE(waitFor([&] { return hold.isSelected() && lastOfInvitesAcknowledged(2); }));
    // The resume's answer waits in the relay: until it comes the call is
    // still held, the next tap finds the resume under way and sends nothing,
    // and our BYE follows the resume's ACK.
    relay_.holdFromManager("SIP/2.0 200");
    tap(hold);
    ASSERT_TRUE(waitFor([&] { return cseqsOf("INVITE").size() == 3; }));
    tap(hold);
    EXPECT_TRUE(hold.isSelected());
    relay_.releaseHeld();
    ASSERT_TRUE(waitFor([&] { return !hold.isSelected() && lastOfInvitesAcknowledged(3); }));

    // The keypad comes up with its hide button beside the end button, and goes again.
    tap(*screen().menuView()->buttonAtPosition(CallViewController::kMenuKeypad));
    EXPECT_EQ(screen().whichView(), 0u);
    EXPECT_NE(screen().defaultBottomBar()->button2(), nullptr);
    tap(*screen().defaultBottomBar()->button2());
    EXPECT_EQ(screen().whichView(), 1u);
    EXPECT_EQ(screen().defaultBottomBar()->button2(), nullptr);

    tapEndCall();
    for (int position : {CallViewController::kMenuMute, CallViewController::kMenuSpeaker, CallViewController::kMenuHold})
        EXPECT_FALSE(screen().menuView()->buttonAtPosition(position)->isSelected()) << position;
    EXPECT_EQ(AudioSession::shared().overrideRoute(), AudioSessionOverrideRoute::None);
    EXPECT_FLOAT_EQ(microphoneLevel(), 1.0f);
    EXPECT_EQ(screen().dtmfCmd(), std::nullopt);
}

// Digits, "*" and "#" typed in the window press the in-call keypad's keys
// while it shows, as taps on them do: the peer hears RFC 2833 events. While
// the menu stands in the keypad's place, typing presses nothing.
TEST_F(InCallScreenTest, KeysTypedWhileTheKeypadShowsReachThePeerAsEvents) {
    RtpSink media;
    auto manager = launchRegistered("talk.xml", 2, {{"rtp_port", std::to_string(media.port())}});
    dial();
    ASSERT_TRUE(waitFor([&] { return screen().isCallTalking(); }));
    ensureQtApplication();
    PhoneWindow phone{PhoneWindow::Actions{}};

    qtType(phone, "3");  // the menu shows
    settle();
    tap(*screen().menuView()->buttonAtPosition(CallViewController::kMenuKeypad));
    ASSERT_EQ(screen().whichView(), 0u);
    qtType(phone, "5*#0");
    settle();
    ASSERT_TRUE(waitFor([&] { return keysHeard(media).size() >= 4; })) << keysHeard(media);
    EXPECT_EQ(keysHeard(media), "5*#0");

    tapEndCall();
    expectPassed(*manager);
}

// The hold button shows whether this phone holds the call. Asked while the
// call still rings, the stack refuses the hold: the button stays off, and
// the answered call is not held. While talking it lights once the peer has
// agreed to the hold, and goes out once it has agreed to the resume.
TEST_F(InCallScreenTest, TheHoldButtonShowsWhetherTheCallIsHeld) {
    auto manager = launchRegistered("talk_hold.xml", 2);
    relay_.holdFromManager("SIP/2.0 200");  // the answer, until hold has been pressed
    dial();
    ASSERT_TRUE(waitForCallState(PJSIP_INV_STATE_EARLY)) << manager->diagnostics();
    UIButton& hold = menuButton(CallViewController::kMenuHold);
    tap(hold);
    EXPECT_FALSE(hold.isSelected());
    relay_.releaseHeld();
    ASSERT_TRUE(waitFor([&] { return screen().isCallTalking() && lastOfInvitesAcknowledged(1); }))
        << manager->diagnostics();
    ASSERT_TRUE(waitFor([&] { return mediaStatus() == PJSUA_CALL_MEDIA_ACTIVE; }));
    settle();
    EXPECT_FALSE(hold.isSelected());
    EXPECT_FALSE(screen().isHeld());

    tap(hold);
    ASSERT_TRUE(waitFor([&] { return hold.isSelected(); })) << manager->diagnostics();
    EXPECT_EQ(mediaStatus(), PJSUA_CALL_MEDIA_LOCAL_HOLD);
    ASSERT_TRUE(waitFor([&] { return lastOfInvitesAcknowledged(2); })) << manager->diagnostics();
    tap(hold);
    ASSERT_TRUE(waitFor([&] { return !hold.isSelected(); })) << manager->diagnostics();
    EXPECT_EQ(mediaStatus(), PJSUA_CALL_MEDIA_ACTIVE);
    ASSERT_TRUE(waitFor([&] { return lastOfInvitesAcknowledged(3); })) << manager->diagnostics();
    tapEndCall();
    expectPassed(*manager);
}

TEST_F(InCallScreenTest, AnAnswerRepeatedAfterTheHoldIsAcknowledgedAgainAndTheHoldCompletes) {
    // The call manager sends its answer again while the phone's ACK is on
    // its way; here the repeat reaches the phone only after it asked to hold.
    // The answer's first copy goes on (to be held), its first repeat is
    // kept for later, and any further repeat is lost. The relay outlives the
    // test's body: the filter owns what it keeps.
    struct Answers {
        std::mutex mutex;
        std::string cseq;
        std::optional<std::string> repeat;
    };
    const auto answers = std::make_shared<Answers>();
    relay_.setMessageFilter([answers](const std::string& m, bool fromPhone) {
        if (fromPhone || m.rfind("SIP/2.0 200 ", 0) != 0) return m;
        const auto at = m.find("\r\nCSeq: ");
        const std::string cseq = at == std::string::npos ? std::string() : m.substr(at, m.find("\r\n", at + 2) - at);
        std::lock_guard lock(answers->mutex);
        if (answers->cseq.empty() && cseq.ends_with(" INVITE")) {
            answers->cseq = cseq;
            return m;
        }
        if (cseq != answers->cseq) return m;
        if (!answers->repeat) answers->repeat = m;
        return std::string();
    });
    const auto repeated = [&] {
        std::lock_guard lock(answers->mutex);
        return answers->repeat.has_value();
    };
    auto manager = launchRegistered("talk_hold.xml", 2);
    relay_.holdFromManager("SIP/2.0 200");  // the first answer, until its repeat has been sent
    dial();
    ASSERT_TRUE(waitFor([&] { return repeated(); })) << manager->diagnostics();
    relay_.releaseHeld();
    ASSERT_TRUE(waitFor([&] { return screen().isCallTalking(); })) << manager->diagnostics();

    relay_.holdFromManager("SIP/2.0 200");  // the hold's answer, until the repeat is acknowledged
    tap(*screen().menuView()->buttonAtPosition(CallViewController::kMenuHold));
    ASSERT_TRUE(waitFor([&] { return cseqsOf("INVITE").size() == 2 && relay_.holding(); })) << manager->diagnostics();
    std::vector<std::uint8_t> wire(answers->repeat->begin(), answers->repeat->end());
    wire.resize(sip_compressor::compress_message(wire.data(), wire.size(), sip_compressor::PJSIP_COMPRESS_DICT_KEY));
    relay_.sendToPhone(wire);
    ASSERT_TRUE(waitFor([&] { return phoneMessages("ACK ").size() == 2; })) << manager->diagnostics();
    relay_.releaseHeld();
    ASSERT_TRUE(waitFor([&] { return lastOfInvitesAcknowledged(2) && screen().isHeld(); })) << manager->diagnostics();

    tap(*screen().menuView()->buttonAtPosition(CallViewController::kMenuHold));
    ASSERT_TRUE(waitFor([&] { return lastOfInvitesAcknowledged(3); })) << manager->diagnostics();
    tapEndCall();
    expectPassed(*manager);
}

TEST_F(InCallScreenTest, AKnownFriendOrContactNamesTheCallAndASecondReportChangesNothing) {
    auto manager = launchRegistered("ring.xml", 3);
    CommunityBuddy buddy;
    buddy.wType = "addr";
    buddy.wUid = md5HexDigestBase64("13912345678");
    buddy.screenName = "王五";
    buddy.linenumber = kCallee;
    ASSERT_TRUE(WeiboBuddyMgr(app().appDb()).insertWeiboBuddy(buddy));
    dial();
    ASSERT_TRUE(waitFor([&] { return screen().lcd()->text() == "王五"; }));
    const CallLog* record = screen().recordForCall(screen().callId());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->abIdentifier, -1);

    // A repeated report for the same call keeps the record and the display.
    Dictionary again{{"CallID", screen().callId()}, {"State", 1}, {"Role", 0}, {"RemoteInfo", "\"Other\" <sip:999@x>"}};
    screen().processCall(again);
    EXPECT_EQ(screen().lcd()->text(), "王五");
    EXPECT_EQ(screen().recordForCall(screen().callId()), record);
    // The call manager takes the CANCEL only after its 180.
    ASSERT_TRUE(waitFor([&] { return callStateReports(PJSIP_INV_STATE_EARLY) > 0; })) << manager->diagnostics();
    tapEndCall();
    // One call at a time: the next waits until this one is gone.
    ASSERT_TRUE(waitFor([&] { return sip_call::count() == 0; })) << manager->diagnostics();

    // The built-in assistant is named whatever the address book holds.
    const std::size_t rang = callStateReports(PJSIP_INV_STATE_EARLY);
    dial("8888114");
    ASSERT_TRUE(waitFor([&] { return screen().lcd()->text() == "语音小秘书" && screen().isCallBusy(); }))
        << screen().lcd()->text();
    ASSERT_TRUE(waitFor([&] { return callStateReports(PJSIP_INV_STATE_EARLY) > rang; })) << manager->diagnostics();
    tapEndCall();
    expectPassed(*manager);
}

TEST_F(InCallScreenTest, AnIncomingCallKeepsRingingWhenThePhonesOwnRingingAnswerIsReported) {
    // The phone's 180 may be reported after the incoming call itself (the
    // answer waits for the media transport): it must not read as "calling".
    auto callee = std::make_shared<CallViewController>();
    callee->view();
    const Dictionary incoming{{"CallID", 0}, {"State", 2}, {"Role", 1}, {"MsgLineStatusCode", 180},
                              {"RemoteInfo", "\"13800000001\" <sip:8001001@127.0.0.1>"}};
    Dictionary ringing = incoming;
    ringing.set("State", 3);
    callee->processCall(incoming);
    callee->processCall(ringing);
    EXPECT_EQ(callee->lcd()->label(), "振铃中...");

    // The caller's side still reads the callee's ringing as "calling".
    auto caller = std::make_shared<CallViewController>();
    caller->view();
    caller->lcd()->setLabel("");
    Dictionary early{{"CallID", 1}, {"State", 3}, {"Role", 0}, {"MsgLineStatusCode", 180}};
    caller->processCall(early);
    EXPECT_EQ(caller->lcd()->label(), "呼叫中...");
    early.set("MsgLineStatusCode", 188);
    caller->processCall(early);
    EXPECT_EQ(caller->lcd()->label(), "通知中...");
}

TEST(TalkClockText, ReadsMinutesThenHours) {
    EXPECT_EQ(talkClockText(0), "00:00");
    EXPECT_EQ(talkClockText(61), "01:01");
    EXPECT_EQ(talkClockText(3599), "59:59");
    EXPECT_EQ(talkClockText(3600), "1:00:00");
    EXPECT_EQ(talkClockText(36061), "10:01:01");
}

}  // namespace
}  // namespace pv::test
