// The softphone following the device: registration state, the call
// manager's reachability, cellular calls, and the background teardown with
// its foreground rebuild.
#include "app/call_view_controller.h"
#include "app/phone_view_controller.h"
#include "app/sip_call_control.h"
#include "app/support/app_fixture.h"
#include "chat/client/chtclt.h"
#include "db/call_log_mgr.h"
#include "platform/network/network_reachability.h"
#include "platform/services/call_center.h"
#include "platform/services/device.h"
#include "platform/services/user_defaults.h"
#include "voip/sip_notifications.h"
#include "peers/sip_relay/loopback_udp.h"

#include <unistd.h>

namespace pv::test {
namespace {

constexpr const char* kCallee = "8001002";

class SoftphoneTest : public AppFixture {
protected:
    // Every test calls kCallee with the same address account; the call screen is then reached
    // through app().callViewController().
    void dial() { app().dialup(kCallee, false, std::string("addr:13800138000")); }

    // Dials and waits until the callee rings (EARLY with 180).
    void dialUntilRinging() {
        dial();
        // The label alone is not enough: isCallBusy must also hold before the wait for the EARLY
        // report.
        ASSERT_TRUE(waitFor([&] { return screen().lcd()->label() == "呼叫中..." && screen().isCallBusy(); }));
        ASSERT_TRUE(waitForCallState(PJSIP_INV_STATE_EARLY));
    }
    void dialUntilTalking() {
        dial();
        ASSERT_TRUE(waitFor([&] { return screen().isCallTalking(); }));
    }
    CallViewController& screen() { return *app().callViewController(); }
    // Reads the call log from the app's database rather than from the screen.
    std::vector<CallLog> callLog() { return CallLogMgr(app().appDb()).queryAllCallLogList(); }
    // Takes the log size first so only newer lines count: with 40 lines already logged the scan
    // starts at index 40, and an older "sipDealCall ::: " line cannot end the wait.
    void reportCellular(const char* state) {
        const std::size_t before = logLines().size();
        CTCallCenter::reportCallEvent({"cell-1", state});
        // The handler waits for the main thread to deal with the event.
        ASSERT_TRUE(waitFor([&] {
            const auto lines = logLines();
            for (std::size_t i = before; i < lines.size(); ++i)
                if (lines[i].find("sipDealCall ::: ") != std::string::npos) return true;
            return false;
        }));
    }
    // True while the menu's hold button is shown selected.
    bool holdSelected() { return screen().menuView()->buttonAtPosition(CallViewController::kMenuHold)->isSelected(); }
};

TEST_F(SoftphoneTest, RegistrationStatesAreAnnouncedAndShownOnTheDialPad) {
    setSetting("password", "wrong");
    auto registrar = startManager("register.xml", 1);
    signIn();
    // signIn writes the real line password, so the wrong one has to go in after it; registration
    // then ends in 403, the server-connect notice reports the call manager down, and the dial pad
    // shows "Forbidden".
    setSetting("password", "wrong");
    launch();
    ASSERT_TRUE(waitFor([&] { return !notifications(kSIPRegState).empty(); })) << registrar->diagnostics();
    EXPECT_EQ(notifications(kSIPRegState).back()["Status"].toInt64(), 403);
    EXPECT_FALSE(app().isConnected());
    const auto announced = notifications(PN_CHTCLT_EVENT_SERVER_CONNECT);
    ASSERT_FALSE(announced.empty());
    EXPECT_EQ(announced.back()[PN_SERVER_CONNECT_CALLMANAGER], Value(false));
    auto* pad = dynamic_cast<PhoneViewController*>(tabBar()->viewControllers()[1].get());
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(pad->lcd()->rightLabel().text(), "Forbidden");
    expectPassed(*registrar);
}

// Without its SIP port the phone can neither call nor be called: the log
// says why.
TEST_F(SoftphoneTest, AStackThatCannotStartIsLogged) {
    std::uint16_t taken = 0;
    // Binds a loopback UDP port, returns its socket and fills taken with the port number; the
    // socket stays open until the end, so the stack finds its configured port occupied.
    const int holder = bindLoopbackUdp(taken);
    signIn();
    setSetting("localPort", static_cast<int>(taken));
    launch();
    EXPECT_TRUE(logged("the SIP stack did not start: "));
    EXPECT_FALSE(app().isConnected());
    ::close(holder);
}

// The host is taken from the proxy list's first entry without its port, falling back to cmServer
// without its port when the proxy is missing, empty or only blanks and commas;
// "proxy1.example:5070,proxy2.example:5080" yields "proxy1.example".
TEST_F(SoftphoneTest, TheCallManagersHostComesFromTheProxyOrTheCallManagerSetting) {
    struct Case {
        std::optional<std::string> proxy;
        std::string cm, host;
    };
    for (const Case& c : std::vector<Case>{
             {std::nullopt, "cm.example:6000", "cm.example"},
             {"proxy1.example:5070,proxy2.example:5080", "cm.example:6000", "proxy1.example"},
             {"", "cm.example:6000", "cm.example"},
             {" , ,", "cm.example:6000", "cm.example"},
             {std::nullopt, "cm.example", "cm.example"},
         }) {
        // An empty Value stands for an unset proxy.
        setSetting("proxyServer", c.proxy ? Value(*c.proxy) : Value());
        setSetting("cmServer", c.cm);
        EXPECT_EQ(KVParlavoxAppDelegate::callManagerHost(), c.host) << c.proxy.value_or("(none)") << " " << c.cm;
    }
}

// A direct (Wi-Fi) route passes on any model; a WWAN route passes only on an iPhone with overEDGE
// on, so an iPod touch is refused over WWAN even with overEDGE; no flags never pass.
TEST_F(SoftphoneTest, TheNetworkTestPassesWiFiAndCellularDataOnlyWhenAllowed) {
    auto registrar = launchRegistered("register.xml", 1);
    struct Case {
        const char* model;
        bool overEdge;
        std::uint32_t flags;
        bool passes;
    };
    const std::uint32_t wifi = kReachabilityFlagsReachable | kReachabilityFlagsIsDirect;
    const std::uint32_t cellular = kReachabilityFlagsReachable | kReachabilityFlagsIsWWAN;
    for (const Case& c : std::vector<Case>{
             {"iPhone", false, wifi, true},
             {"iPhone", false, cellular, false},
             {"iPhone", true, cellular, true},
             {"iPhone", true, 0, false},
             {"iPod touch", true, cellular, false},
             {"iPod touch", true, wifi, true},
         }) {
        UIDevice::currentDevice().setModel(c.model);
        // initModel reads the model again so each case runs against the model it just set.
        app().initModel();
        setSetting("overEDGE", c.overEdge);
        // The override answers every host with this case's flags.
        NetworkReachabilityTarget::setFlagsOverride([f = c.flags](const std::string&) { return std::optional(f); });
        EXPECT_EQ(app().wakeUpNetwork(), c.passes) << c.model << " overEDGE " << c.overEdge << " flags " << c.flags;
    }
    expectPassed(*registrar);
}

TEST_F(SoftphoneTest, ReachabilityOfTheCallManagerDisconnectsAndReconnectsTheLine) {
    // Registration, the deleted account's publication, registration again.
    auto registrar = launchRegistered("register.xml", 3);
    const int firstAccount = app().sipAccountId();
    ASSERT_NE(firstAccount, -1);

    // A reachable report while the account exists adds nothing.
    NotificationCenter::defaultCenter().post(kReachabilityChangedNotification, app().hostReach().get());
    EXPECT_EQ(app().sipAccountId(), firstAccount);

    // Unreachable removes the account (id -1) and drops the line; reachable again adds a new
    // account, whose registration is the scenario's third call.
    setHostReachable(false);
    ASSERT_TRUE(waitFor([&] { return app().sipAccountId() == -1; }));
    EXPECT_FALSE(app().isConnected());

    setHostReachable(true);
    ASSERT_TRUE(waitFor([&] { return app().isConnected(); })) << registrar->diagnostics();
    EXPECT_NE(app().sipAccountId(), -1);
    expectPassed(*registrar);
}

// Backgrounding while the call rings stops the stack, drops the call screen and the account, and
// the ringing call is cancelled through the relay.
TEST_F(SoftphoneTest, BackgroundWhileACallRingsEndsItAndTearsEverythingDown) {
    auto manager = launchRegistered("ring.xml", 2);
    dialUntilRinging();
    application().enterBackground();

    EXPECT_FALSE(sip_call::stackRunning());
    EXPECT_EQ(app().callViewController(), nullptr);
    EXPECT_EQ(app().sipAccountId(), -1);
    EXPECT_FALSE(app().isConnected());
    ASSERT_TRUE(waitFor([&] { return !phoneMessages("CANCEL").empty(); }));
    // The ended call is in the log: placed, never answered.
    const auto rows = callLog();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].type, CallLog::kTypeOutgoing);
    // Zero seconds because the call was never answered.
    EXPECT_EQ(rows[0].duration, 0);
    EXPECT_EQ(rows[0].phoneNumber, std::optional<std::string>(kCallee));

    // Nothing reconnects in the background.
    notifications(PN_CHTCLT_EVENT_SERVER_CONNECT);
    // A minute of simulated time passes with neither the chat client nor the SIP stack restarting.
    advance(60);
    EXPECT_FALSE(app().chtclt()->isConnecting());
    EXPECT_FALSE(sip_call::stackRunning());
}

// A talking call survives backgrounding with the same screen object; the REGISTER count taken
// before backgrounding is unchanged after foreground and settle.
TEST_F(SoftphoneTest, BackgroundDuringTalkKeepsTheCallAndForegroundDoesNotRegisterAgain) {
    auto manager = launchRegistered("talk.xml", 2);
    dialUntilTalking();
    CallViewController* before = app().callViewController().get();
    const std::size_t registers = phoneMessages("REGISTER").size();

    application().enterBackground();
    EXPECT_TRUE(sip_call::stackRunning());
    EXPECT_EQ(app().callViewController().get(), before);
    EXPECT_TRUE(screen().isCallTalking());

    application().enterForeground();
    EXPECT_EQ(app().callViewController().get(), before);
    settle();
    EXPECT_EQ(phoneMessages("REGISTER").size(), registers);

    tapEndCall();
    expectPassed(*manager);
}

// After a teardown, foreground restarts the stack, rebuilds the call screen and registers again,
// the scenario's third call.
TEST_F(SoftphoneTest, ForegroundRebuildsTheSoftphoneAndTheChatAfterATeardown) {
    auto registrar = launchRegistered("register.xml", 3);
    application().enterBackground();
    ASSERT_FALSE(sip_call::stackRunning());

    application().enterForeground();
    ASSERT_TRUE(waitFor([&] { return app().isConnected(); })) << registrar->diagnostics();
    EXPECT_NE(app().callViewController(), nullptr);
    EXPECT_TRUE(sip_call::stackRunning());
    expectPassed(*registrar);

    // Exactly one observation of the server-connect notification stands.
    const auto count = [&] {
        int n = 0;
        for (const auto& line : logLines()) n += line.find("processEventServerConnect ::") != std::string::npos;
        return n;
    };
    // One post must add exactly one handler log line; two would mean the observer was added again
    // when the softphone was rebuilt.
    const int before = count();
    NotificationCenter::defaultCenter().post(PN_CHTCLT_EVENT_SERVER_CONNECT, nullptr,
                                             Value(Dictionary{{PN_SERVER_CONNECT_CALLMANAGER, true}}));
    EXPECT_EQ(count(), before + 1);
}

// The cellular call holds the SIP call through a second INVITE, shown by the selected hold button
// once that INVITE is acknowledged; the cellular call's end sends a third INVITE that resumes it.
TEST_F(SoftphoneTest, ACellularCallHoldsTheTalkingCallAndItsEndResumesIt) {
    auto manager = launchRegistered("talk_hold.xml", 2);
    dialUntilTalking();

    reportCellular(CTCallStateIncoming);
    ASSERT_TRUE(waitFor([&] { return holdSelected() && lastOfInvitesAcknowledged(2); })) << manager->diagnostics();

    reportCellular(CTCallStateDisconnected);
    ASSERT_TRUE(waitFor([&] { return phoneMessages("INVITE").size() == 3; }));
    EXPECT_TRUE(screen().isCallTalking());
    // The caller's scenario takes the resume's ACK before our BYE.
    ASSERT_TRUE(waitFor([&] { return !holdSelected() && lastOfInvitesAcknowledged(3); })) << manager->diagnostics();

    tapEndCall();
    expectPassed(*manager);
}

// A hold the peer refuses is no hold: the button stays off, and the end of
// the cellular call sends nothing (the call manager's scenario takes our
// BYE next, and nothing else).
TEST_F(SoftphoneTest, ACellularCallWhoseHoldThePeerRefusesLeavesTheCallAsItWas) {
    auto manager = launchRegistered("talk_hold_refused.xml", 2);
    dialUntilTalking();

    reportCellular(CTCallStateIncoming);
    ASSERT_TRUE(waitFor([&] { return lastOfInvitesAcknowledged(2); })) << manager->diagnostics();
    settle();
    EXPECT_FALSE(holdSelected());

    reportCellular(CTCallStateDisconnected);
    settle();
    EXPECT_FALSE(holdSelected());
    EXPECT_TRUE(screen().isCallTalking());
    // Only the first INVITE and the refused hold: nothing was sent to resume.
    EXPECT_EQ(cseqsOf("INVITE").size(), 2u);
    tapEndCall();
    expectPassed(*manager);
}

// A ringing call is ended rather than held: isCallBusy goes false at once and a CANCEL follows.
TEST_F(SoftphoneTest, ACellularCallEndsASipCallThatIsStillRinging) {
    auto manager = launchRegistered("ring.xml", 2);
    dialUntilRinging();
    reportCellular(CTCallStateIncoming);
    EXPECT_FALSE(screen().isCallBusy());
    ASSERT_TRUE(waitFor([&] { return !phoneMessages("CANCEL").empty(); }));
    expectPassed(*manager);
}

// With a cellular call already in progress the dial still goes out, "通话中" is logged, and the call
// is cancelled once it rings.
TEST_F(SoftphoneTest, ASipCallReachingEarlyDuringACellularCallIsHungUp) {
    auto manager = launchRegistered("ring.xml", 2);
    reportCellular(CTCallStateIncoming);
    dial();
    ASSERT_TRUE(waitFor([&] { return logged("通话中"); }));
    ASSERT_TRUE(waitFor([&] { return !phoneMessages("CANCEL").empty(); }));
    expectPassed(*manager);
}

}  // namespace
}  // namespace pv::test
