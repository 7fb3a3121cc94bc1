/*
 * Builds each app test's world: fresh defaults, a UI harness, settings that point the app at the
 * local account double, the SIP relay and a chat port, a reachability override, and observers that
 * record each notification's userInfo by name. Tests then start SIPp scenarios behind the relay
 * (startManager as the call manager, startCaller for incoming calls), sign in by writing the
 * stored account, launch the delegate and poll the main run loop through waitFor. Helpers read
 * back what the relay saw from the phone, the recorded notifications and the log. TearDown prints
 * the log on failure, terminates the app and drains the run loop before releasing observers and
 * global overrides.
 */
#include "app/support/app_fixture.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "app/bottom_bar.h"
#include "app/call_view_controller.h"
#include "chat/client/chtclt.h"
#include "core/run_loop.h"
#include "platform/network/network_reachability.h"
#include "platform/services/call_center.h"
#include "platform/services/user_defaults.h"
#include "voip/sip_notifications.h"

namespace pv::test {

namespace {
// Notifications under these names are recorded in seen_ from SetUp on; notifications() returns an
// empty list for any other name.
constexpr const char* kObserved[] = {kSIPCallState, kSIPRegState, PN_CHTCLT_EVENT_SERVER_CONNECT,
                                     PN_CHTCLT_EVENT_PRESENCE, PN_CHTCLT_EVENT_MESSAGE,
                                     PN_UNBOUND_BUDDY_REFRESH_SETTING, PN_UNBOUND_BUDDY_LIST_REFRESH};

// The variables the scenario declares: SIPp refuses any other.
std::map<std::string, std::string> declaredOnly(const std::filesystem::path& scenario,
                                                std::map<std::string, std::string> variables) {
    std::ifstream in(scenario);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // 19 is the length of the opening text up to the quote, so the value runs to the next quote.
    // Commas are added around it so names match whole: with "user,password" declared, ",user," is
    // found and ",use," is not. Without a Global element the list is empty and every variable is
    // dropped.
    const auto at = text.find("<Global variables=\"");
    const std::string declared =
        at == std::string::npos ? std::string() : "," + text.substr(at + 19, text.find('"', at + 19) - at - 19) + ",";
    std::erase_if(variables, [&](const auto& v) { return declared.find("," + v.first + ",") == std::string::npos; });
    return variables;
}

}  // namespace

// The app's own scenario folder wins; otherwise the voip folder's path is returned without
// checking that it exists.
std::filesystem::path appScenario(const std::string& name) {
    const std::filesystem::path own = std::filesystem::path(PV_APP_SIPP_SCENARIOS) / name;
    if (std::filesystem::exists(own)) return own;
    return std::filesystem::path(PV_VOIP_SIPP_SCENARIOS) / name;
}

void AppFixture::SetUp() {
    // Defaults are cleared before anything else so each test starts from empty settings.
    UserDefaults::resetStandard();
    ui_ = std::make_unique<UIHarness>();
    localPort_ = sipPort_.port();
    // The relay delivers to the port the app is told to bind as localPort just below.
    relay_.setPhonePort(localPort_);
    // cmServer names the relay's phone side, not SIPp, so every message from the phone passes
    // through the relay, where phoneMessages reads it.
    for (const auto& [key, value] : std::initializer_list<std::pair<const char*, Value>>{
             {"accountServer", account_.baseAddress()},
             {"cmServer", "127.0.0.1:" + std::to_string(relay_.phoneSidePort())},
             {"stunServer", ""},
             {"boundAddr", "127.0.0.1"},
             {"localPort", static_cast<int>(localPort_)},
             {"rtpPort", 0},
             {"kaInterval", 0},
             {"logLevel", 0},
             {"enableICE", false},
             {"chatServer", "127.0.0.1"},
             {"chatServerPort", static_cast<int>(closedChatPort_.port())},
             {"microblogImageHost", account_.baseAddress()},
         })
        setSetting(key, value);
    // Reachable by default, so a launch finds the call manager.
    setHostReachable(true);
    for (const char* name : kObserved)
        tokens_.push_back(NotificationCenter::defaultCenter().addObserver(
            name, nullptr, [this, name](const Notification& n) {
                // A userInfo that is not a dictionary is kept as an empty one, so every post still
                // counts.
                seen_[name].push_back(n.userInfo.isDictionary() ? n.userInfo.dictionary() : Dictionary{});
            }));
}

void AppFixture::TearDown() {
    if (HasFailure()) {
        std::string all;
        for (const auto& line : log_.lines()) all += line + "\n";
        std::fprintf(stderr, "--- application log ---\n%s", all.c_str());
    }
    // Terminating and polling while the delegate still exists lets its shutdown work run before
    // the delegate is freed.
    if (delegate_) {
        application().terminate();
        application().setDelegate(nullptr);
        RunLoop::main().poll();
        delegate_.reset();
    }
    // A second poll drains work queued during teardown before the observers are removed and the
    // harness goes.
    RunLoop::main().poll();
    tokens_.clear();
    ui_.reset();
    NetworkReachabilityTarget::setFlagsOverride(nullptr);
    CTCallCenter::resetCalls();
    log::setSink({});
    UserDefaults::resetStandard();
}

void AppFixture::setSetting(const std::string& key, Value value) {
    UserDefaults::standard().setObject(key, std::move(value));
}

// Writes the stored account directly, skipping the sign-up screens, so launch finds someone signed
// in; kv_user holds its JSON as a string.
void AppFixture::signIn() {
    setSetting("kv_user", R"({"kv_id":10001})");
    setSetting("kv_id", AccountServerDouble::kServiceId);
    setSetting("kv_check_token", AccountServerDouble::kCheckToken);
    setSetting("username", kLineNumber);
    setSetting("password", kLinePassword);
    setSetting("kv_addr_account", "addr:13800138000");
    setSetting("kv_reg_mobile_number", "13800138000");
}

// "localhost" lets the reachability override answer 0 for the call manager alone; the override is
// applied again because it reads callManagerOutOfReach_ only when built.
void AppFixture::signInOutOfReach() {
    signIn();
    setSetting("cmServer", "localhost:" + std::to_string(relay_.phoneSidePort()));
    callManagerOutOfReach_ = true;
    setHostReachable(hostReachable_);
}

void AppFixture::launch() {
    delegate_ = std::make_unique<KVParlavoxAppDelegate>();
    application().setDelegate(delegate_.get());
    application().launch();
}

// Runs the main loop until the condition holds or the limit passes; false means it timed out.
bool AppFixture::waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    return RunLoop::main().runUntil(condition, limit);
}

void AppFixture::setHostReachable(bool reachable) {
    hostReachable_ = reachable;
    const std::uint32_t flags = reachable ? kReachabilityFlagsReachable | kReachabilityFlagsIsDirect : 0;
    // Every host gets the same flags except "localhost", which gets 0 once signInOutOfReach has
    // set its flag.
    NetworkReachabilityTarget::setFlagsOverride([flags, outOfReach = callManagerOutOfReach_](const std::string& host) {
        return std::optional<std::uint32_t>(outOfReach && host == "localhost" ? 0 : flags);
    });
}

// emplace keeps any value the caller passed, so callers can override these defaults; declaredOnly
// then drops those the scenario does not declare, and the relay is pointed at this SIPp's port.
std::unique_ptr<Sipp> AppFixture::startManager(const std::string& scenario, int calls,
                                               std::map<std::string, std::string> variables) {
    Sipp::Options o;
    o.scenario = appScenario(scenario);
    o.calls = calls;
    variables.emplace("user", kLineNumber);
    variables.emplace("password", kLinePassword);
    variables.emplace("expires", "300");
    variables.emplace("relay_port", std::to_string(relay_.phoneSidePort()));
    variables.emplace("rtp_port", "40000");
    o.variables = declaredOnly(o.scenario, std::move(variables));
    auto sipp = std::make_unique<Sipp>(std::move(o));
    relay_.setManagerPort(sipp->port());
    return sipp;
}

std::unique_ptr<Sipp> AppFixture::startCaller(const std::string& scenario, std::map<std::string, std::string> variables) {
    Sipp::Options o;
    o.scenario = appScenario(scenario);
    // The caller sends to the relay's manager side, so its calls reach the phone the same way the
    // call manager's do.
    o.remotePort = relay_.managerSidePort();
    variables.emplace("relay_port", std::to_string(relay_.phoneSidePort()));
    variables.emplace("rtp_port", "40002");
    variables.emplace("callee", kLineNumber);
    variables.emplace("caller", "8001002");
    variables.emplace("meta_header", "Message-Data");
    variables.emplace("meta", "addr:13900001111");
    o.variables = declaredOnly(o.scenario, std::move(variables));
    return std::make_unique<Sipp>(std::move(o));
}

void AppFixture::expectPassed(Sipp& sipp, std::chrono::milliseconds limit) {
    std::optional<int> code;
    // A zero wait polls SIPp's exit while the run loop keeps the app working; if SIPp has not
    // finished within the limit the code stays empty and the check fails with its diagnostics.
    waitFor([&] { return (code = sipp.wait(std::chrono::milliseconds(0))).has_value(); }, limit);
    EXPECT_EQ(code, std::optional<int>(0)) << sipp.diagnostics();
}

std::unique_ptr<ProsodyServer> AppFixture::startChatServer() {
    ProsodyOptions options;
    options.domain = "127.0.0.1:5222";
    options.users = {{AccountServerDouble::kServiceId, AccountServerDouble::kCheckToken}, {"10002", "token-b"}};
    auto prosody = std::make_unique<ProsodyServer>(options);
    EXPECT_TRUE(prosody->start()) << prosody->log();
    // The chat port setting moves from the closed port to the server's.
    setSetting("chatServerPort", static_cast<int>(prosody->port()));
    // The server offers TLS, which the clients take: its certificate is self-signed.
    setSetting("chatTrustedCertificates", prosody->certificate().string());
    setSetting("chatTLSPeerName", "localhost");
    return prosody;
}

std::unique_ptr<Sipp> AppFixture::launchRegistered(const std::string& scenario, int calls,
                                                   std::map<std::string, std::string> variables) {
    auto sipp = startManager(scenario, calls, std::move(variables));
    signIn();
    launch();
    // Fails the test, but still returns the scenario, if registration does not complete.
    EXPECT_TRUE(waitFor([&] { return app().isConnected(); })) << sipp->diagnostics();
    return sipp;
}

// Matches by prefix on the message's start, so "INVITE " selects requests of that method and not
// replies naming it.
std::vector<std::string> AppFixture::phoneMessages(const std::string& startsWith) const {
    std::vector<std::string> out;
    for (const auto& d : relay_.fromPhone())
        if (d.message.rfind(startsWith, 0) == 0) out.push_back(d.message);
    return out;
}

// Collects the CSeq numbers of that method's requests in first-seen order without repeats, so a
// retransmission counts once; "CSeq: 2 INVITE" yields "2", and a message without the header is
// skipped.
std::vector<std::string> AppFixture::cseqsOf(const std::string& method) const {
    std::vector<std::string> out;
    for (const auto& m : phoneMessages(method + " ")) {
        const auto at = m.find("\r\nCSeq: ");
        if (at == std::string::npos) continue;
        const std::string n = m.substr(at + 8, m.find(' ', at + 8) - at - 8);
        if (std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
    }
    return out;
}

bool AppFixture::lastOfInvitesAcknowledged(std::size_t count) const {
    const auto invites = cseqsOf("INVITE");
    const auto acks = cseqsOf("ACK");
    // True when exactly count distinct INVITE numbers were sent and an ACK carries the newest one.
    return invites.size() == count && std::find(acks.begin(), acks.end(), invites.back()) != acks.end();
}

// The loop keeps overwriting found, so the last report in that state is returned; nullopt if none
// arrives within waitFor's default limit.
std::optional<Dictionary> AppFixture::waitForCallState(int state) {
    std::optional<Dictionary> found;
    waitFor([&] {
        for (const auto& d : notifications(kSIPCallState))
            if (d["State"].toInt64() == state) found = d;
        return found.has_value();
    });
    return found;
}

std::size_t AppFixture::callStateReports(int state) const {
    const auto reports = notifications(kSIPCallState);
    return static_cast<std::size_t>(
        std::count_if(reports.begin(), reports.end(), [&](const Dictionary& d) { return d["State"].toInt64() == state; }));
}

std::vector<Dictionary> AppFixture::notifications(const std::string& name) const {
    const auto it = seen_.find(name);
    // Returns a copy, so callers can keep it while new notifications are recorded.
    return it == seen_.end() ? std::vector<Dictionary>{} : it->second;
}

bool AppFixture::logged(const std::string& text) const { return log_.contains(text); }

std::string AppFixture::topAlertTitle() {
    const auto alert = topAlert();
    return alert ? alert->title() : std::string();
}

void AppFixture::tapEndCall() {
    auto* screen = app().callViewController().get();
    ASSERT_TRUE(screen);
    // Fails the test when no call screen exists; otherwise taps the default bottom bar's button.
    tap(*screen->defaultBottomBar()->button());
}

}  // namespace pv::test
