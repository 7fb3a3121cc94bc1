/*
 * Builds the phone for each SIP test. SetUp resets the settings, swaps in a file audio backend,
 * reserves a local port and points the call manager setting at the relay's phone side. It then
 * records the user info of every call and registration notification. Tests start SIPp peers
 * through startManager or startCaller, then start the stack and wait on the main loop with
 * runUntil. The collected notes grow only while that loop runs. TearDown shuts the stack down only
 * if it was started, then drains the loop before dropping the observers.
 */
#include "sip_fixture.h"

#include "platform/audio/audio_unit.h"
#include "core/run_loop.h"
#include "platform/services/user_defaults.h"
#include "voip/sip_notifications.h"

namespace pv::test {

std::filesystem::path scenario(const std::string& name) { return std::filesystem::path(PV_SIPP_SCENARIOS) / name; }

void SipFixture::SetUp() {
    UserDefaults::resetStandard();
    // No sound card here: the device keeps time and moves silence.
    audio::useFileBackend({});
    localReservation_ = ReservedPort();
    localPort_ = localReservation_.port();
    // The relay learns the phone's port before the stack starts; the settings below point the
    // phone at the relay rather than at SIPp.
    relay_.setPhonePort(localPort_);
    UserDefaults::standard().registerDefaults(Dictionary{
        {"username", "1001"},
        {"password", "secret"},
        {"cmServer", "127.0.0.1:" + std::to_string(relay_.phoneSidePort())},
        {"boundAddr", "127.0.0.1"},
        {"localPort", static_cast<int>(localPort_)},
        {"rtpPort", 0},
        {"regTimeout", 300},
        {"kaInterval", 0},
        {"logLevel", 0},
        {"enableSABLE", true},
        {"enableG711a", true},
        {"enableG729", true},
        {"enableGSM", true},
        {"enableG711u", true},
    });
    setSipAppDelegate(&delegate_);
    auto& center = NotificationCenter::defaultCenter();
    callToken_ = center.addObserver(kSIPCallState, nullptr,
                                    [this](const Notification& n) { callStates_.push_back(n.userInfo.dictionary()); });
    regToken_ = center.addObserver(kSIPRegState, nullptr,
                                   [this](const Notification& n) { regStates_.push_back(n.userInfo.dictionary()); });
}

void SipFixture::TearDown() {
    // A pool in the config marks a stack that was started; tests that never call startStack skip
    // these shutdown calls.
    if (config()->pool) {
        sip_hangup(&call_);
        sip_disconnect(&acc_);
        sip_cleanup(config());
    }
    // Whatever the stack still posted goes to the observers before they go.
    RunLoop::main().poll();
    // The observers are removed only after the poll, because their lambdas capture this.
    callToken_.reset();
    regToken_.reset();
    setSipAppDelegate(nullptr);
    UserDefaults::resetStandard();
}

void SipFixture::setSetting(const std::string& key, Value value) { UserDefaults::standard().setObject(key, std::move(value)); }

void SipFixture::startStack() { ASSERT_EQ(sip_startup(config()), PJ_SUCCESS); }

void SipFixture::connect() { ASSERT_EQ(sip_connect(config()->pool, &acc_), PJ_SUCCESS); }

void SipFixture::registerLine() {
    // The manager starts first so that the relay has its port before the stack sends REGISTER.
    auto registrar = startManager("register.xml", 1);
    startStack();
    connect();
    EXPECT_TRUE(waitForRegStatus(200)) << registrar->diagnostics();
    expectPassed(*registrar);
}

bool SipFixture::runUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    return RunLoop::main().runUntil(condition, timeout);
}

std::optional<Dictionary> SipFixture::waitForEntry(const std::vector<Dictionary>& notes, const char* field,
                                                   std::int64_t value) {
    std::optional<Dictionary> found;
    // Every pass rescans all notes, so an entry that arrived before this call still counts; the
    // result stays empty on timeout.
    runUntil([&] {
        for (const auto& d : notes)
            if (d[field].toInt64() == value) {
                found = d;
                return true;
            }
        return false;
    });
    return found;
}

std::optional<Dictionary> SipFixture::waitForRegStatus(int status) { return waitForEntry(regStates_, "Status", status); }

std::optional<Dictionary> SipFixture::waitForCallState(int state) { return waitForEntry(callStates_, "State", state); }

std::unique_ptr<Sipp> SipFixture::startManager(const std::string& name, int calls,
                                               std::map<std::string, std::string> variables) {
    Sipp::Options o;
    o.scenario = scenario(name);
    o.calls = calls;
    // emplace keeps any value the caller already gave for these keys.
    variables.emplace("user", "1001");
    variables.emplace("password", "secret");
    variables.emplace("expires", "300");
    o.variables = std::move(variables);
    auto sipp = std::make_unique<Sipp>(std::move(o));
    relay_.setManagerPort(sipp->port());
    return sipp;
}

std::unique_ptr<Sipp> SipFixture::startCaller(const std::string& name, std::map<std::string, std::string> variables,
                                              int calls) {
    Sipp::Options o;
    o.scenario = scenario(name);
    o.remotePort = relay_.managerSidePort();
    o.calls = calls;
    // SIPp's -l caps it at one call at a time.
    o.extraArguments = {"-l", "1"};
    variables.emplace("relay_port", std::to_string(relay_.phoneSidePort()));
    o.variables = std::move(variables);
    return std::make_unique<Sipp>(std::move(o));
}

void SipFixture::expectPassed(Sipp& sipp, std::chrono::milliseconds timeout) {
    // The phone's side keeps running on the main loop while SIPp finishes.
    std::optional<int> code;
    // A zero wait only polls SIPp, letting the main loop keep serving the phone between checks. On
    // timeout code stays empty and the comparison with 0 fails.
    runUntil([&] { return (code = sipp.wait(std::chrono::milliseconds(0))).has_value(); }, timeout);
    EXPECT_EQ(code, std::optional<int>(0)) << sipp.diagnostics();
}

std::vector<std::string> SipFixture::phoneMessages(const std::string& startsWith) const {
    std::vector<std::string> out;
    for (const auto& d : relay_.fromPhone())
        if (d.message.rfind(startsWith, 0) == 0) out.push_back(d.message);
    return out;
}

}  // namespace pv::test
