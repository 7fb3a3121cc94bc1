// A long series of calls between two phones through the whole local service
// (Kamailio behind the relay), as two people make them by hand: who calls
// alternates, calls are answered or not, the in-call keypad is opened and
// closed, and either side hangs up at varied moments, with pauses between
// calls from none to over ten seconds. The phones run with the program's own
// call settings (ICE on, RTP from port 4000, keep-alives, SIP logging at
// level 5). Every call must ring, connect when answered, and end only when
// and as its side asked, and each phone's call log must take it as what it was.
//
// Two series: this test's phone against the second test softphone, and two
// whole phones, each in a process of its own on the real clock (this test
// program started again as a second phone, support/second_phone.h, driven
// by lines like the softphone). They take minutes of real time (people's pauses and the
// calls' talk are real: the SIP stacks keep real time), so they do not run
// with the suite:
//   build/test/tests/app/app_tests --gtest_also_run_disabled_tests --gtest_filter='CallSeriesTest.*'
// PV_CALL_SERIES_CALLS sets how many calls (default 60); PV_CALL_SERIES_LOGS
// names a folder that receives the phones' logs (SIP at level 5) and a line
// per call; PV_CALL_SERIES_AUDIO gives the whole phones the program's sound
// back end (a PARLAVOX_AUDIO value, such as alsa:null) and its system sounds
// (ring, key clicks) instead of silent WAV files.
#include <pjsua-lib/pjsua.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <tuple>

#include "account/parlavox_api.h"
#include "app/activation_account_view_controller.h"
#include "app/call_view_controller.h"
#include "app/request_code_view_controller.h"
#include "app/sip_call_control.h"
#include "app/support/app_fixture.h"
#include "app/support/in_call_hands.h"
#include "app/support/local_service_with_push.h"
#include "app/support/second_phone.h"
#include "core/paths.h"
#include "db/call_log_mgr.h"
#include "json/string_json_parsing.h"
#include "peers/kamailio/kamailio_server.h"
#include "peers/local_service/local_service.h"
#include "peers/local_service/test/form_post.h"
#include "peers/prosody/prosody_server.h"
#include "peers/sip_peer/sip_peer.h"
#include "platform/audio/audio_unit.h"
#include "platform/services/user_defaults.h"
#include "ui/controllers/front_screen.h"
#include "ui/controllers/navigation_controller.h"
#include "voip/sip_notifications.h"

namespace pv::test {
namespace {

using Seconds = double;

// ---- The series ----

enum class Ending {
    CallerCancels,     // the caller gives up while it rings
    CalleeDeclines,    // the callee refuses it while it rings
    BothEndRinging,    // both at once while it rings
    CancelAsAnswered,  // the caller gives up as the callee answers
    CallerHangsUp,     // answered, then the caller ends it
    CalleeHangsUp,     // answered, then the callee ends it
    BothHangUp,        // answered, then both end it at once
};

const char* endingName(Ending e) {
    switch (e) {
        case Ending::CallerCancels: return "caller cancels";
        case Ending::CalleeDeclines: return "callee declines";
        case Ending::BothEndRinging: return "both end it ringing";
        case Ending::CancelAsAnswered: return "caller cancels as callee answers";
        case Ending::CallerHangsUp: return "caller hangs up";
        case Ending::CalleeHangsUp: return "callee hangs up";
        case Ending::BothHangUp: return "both hang up";
    }
    return "?";
}

struct Plan {
    bool firstCalls;  // the first phone calls; else the second does
    Ending ending;
    Seconds ring;     // how long it rings before the answer or the end
    Seconds talk;     // how long it stays up once answered
    bool keypad;      // a side opens its keypad, taps a digit and closes it
    Seconds pause;    // before the next call, once both sides are at rest
    bool away;        // during the pause, the next call's callee is minimised, then comes back
    bool answered() const {
        return ending == Ending::CallerHangsUp || ending == Ending::CalleeHangsUp || ending == Ending::BothHangUp;
    }
};

// Varied but repeatable: the cycles' lengths are prime to each other. The
// pauses reach past the time the previous call's last transactions linger.
std::vector<Plan> makeSeries(int calls) {
    static const Ending kEndings[] = {Ending::CallerHangsUp, Ending::CalleeHangsUp,  Ending::CallerCancels,
                                      Ending::CalleeHangsUp, Ending::CalleeDeclines, Ending::BothHangUp,
                                      Ending::CallerHangsUp, Ending::BothEndRinging, Ending::CallerHangsUp,
                                      Ending::CancelAsAnswered, Ending::CalleeHangsUp, Ending::CallerCancels,
                                      Ending::CallerHangsUp};
    static const Seconds kRings[] = {0.3, 1.2, 0.0, 2.5, 0.8, 0.1, 1.7, 0.5};
    static const Seconds kTalks[] = {0.0, 2.0, 0.4, 5.0, 1.1, 0.2, 3.3};
    static const Seconds kPauses[] = {0.2, 10.0, 1.0, 3.0, 0.5, 11.5, 0.0, 6.0, 9.5, 33.0, 1.6, 2.2, 16.0, 0.1, 12.5,
                                      4.0, 10.5};
    std::vector<Plan> series;
    for (int i = 0; i < calls; ++i)
        series.push_back({i % 2 == 0, kEndings[i % std::size(kEndings)], kRings[i % std::size(kRings)],
                          kTalks[i % std::size(kTalks)], i % 3 != 2, kPauses[i % std::size(kPauses)], i % 5 == 3});
    return series;
}

int seriesLength() {
    const char* count = std::getenv("PV_CALL_SERIES_CALLS");
    return count ? std::atoi(count) : 60;
}

// ---- What a phone reports, as lines ----
// Those of a second phone (support/second_phone.h); the second test
// softphone reports the call and dtmf kinds.

struct CallLine {
    int state = -1;
    int status = -1;
    int role = -1;
};

std::optional<CallLine> callLine(const std::string& line) {
    std::istringstream words(line);
    std::string kind;
    int id = -1;
    CallLine c;
    if (!(words >> kind >> id >> c.state >> c.status >> c.role) || kind != "call") return std::nullopt;
    return c;
}

// ---- The phones ----

class Phone {
public:
    virtual ~Phone() = default;
    virtual std::string name() const = 0;
    virtual std::string line() const = 0;
    virtual bool hasScreens() const = 0;
    virtual void dial(const std::string& number) = 0;
    virtual void answer() = 0;
    // Declines while it rings, ends the call otherwise.
    virtual void hangUp() = 0;
    // Opens the keypad, taps the digit and closes it (sends it, without screens).
    virtual void pressKey(char digit) = 0;
    // Everything it reported so far, in order; never shrinks.
    virtual const std::vector<std::string>& lines() = 0;
    // Its in-call screen is up (always, without screens).
    virtual bool screenUp() = 0;
    // No call left in its stack, and its screen down.
    virtual bool atRest() = 0;
    // Calls in its call log, and the newest one's type; none without a log.
    virtual std::optional<std::pair<int, int>> callLog() = 0;
    virtual std::string diagnostics() = 0;
    virtual void keepLogs(const std::filesystem::path& folder) = 0;
    // Minimised (its line goes down) and back (it registers again, with a
    // "reg 200" line); not for a softphone without screens.
    virtual bool canGoAway() const { return false; }
    virtual void goAway() {}
    virtual void comeBack() {}
};

// Calls the stack still holds, from its reports since the start.
int openCalls(const std::vector<std::string>& lines) {
    int open = 0;
    for (const auto& l : lines)
        if (const auto c = callLine(l)) {
            if (c->state == PJSIP_INV_STATE_CALLING || c->state == PJSIP_INV_STATE_INCOMING) ++open;
            if (c->state == PJSIP_INV_STATE_DISCONNECTED) open = std::max(0, open - 1);
        }
    return open;
}

// A phone driven by lines in another process: the second test softphone, or
// this program serving as a whole second phone.
class LinePhone : public Phone {
public:
    // The second test softphone.
    LinePhone(std::string name, SipPeer::Options options)
        : name_(std::move(name)), line_(options.line), peer_(std::make_unique<SipPeer>(std::move(options))) {}
    // This program as a whole second phone, signed in with the user info.
    LinePhone(std::string name, std::string line, const Dictionary& settings, const std::filesystem::path& logs)
        : name_(std::move(name)), line_(std::move(line)), screens_(true),
          phone_(std::make_unique<SecondPhone>(name_, settings, logs)) {}
    ~LinePhone() override { finish(); }

    std::string name() const override { return name_; }
    std::string line() const override { return line_; }
    bool hasScreens() const override { return screens_; }
    void dial(const std::string& number) override { send("dial " + number); }
    void answer() override { send("answer"); }
    void hangUp() override { send("hangup"); }
    void pressKey(char digit) override { send(std::string(screens_ ? "key " : "dtmf ") + digit); }
    bool canGoAway() const override { return screens_; }
    void goAway() override { send("background"); }
    void comeBack() override { send("foreground"); }
    const std::vector<std::string>& lines() override {
        if (peer_) {
            peer_->poll();
            return peer_->events();
        }
        return phone_->lines();
    }
    bool screenUp() override { return !screens_ || lastOf("screen ").rfind("screen up", 0) == 0; }
    bool atRest() override {
        const auto& all = lines();
        if (!screens_) return openCalls(all) == 0;
        return lastOf("screen ") == "screen down 0";
    }
    std::optional<std::pair<int, int>> callLog() override {
        if (!screens_) return std::nullopt;
        std::istringstream words(lastOf("calllog "));
        std::string kind;
        int calls = 0, type = -1;
        words >> kind >> calls >> type;
        return std::make_pair(calls, type);
    }
    std::string diagnostics() override {
        std::ostringstream s;
        s << name_ << ":";
        for (const auto& l : lines()) s << " [" << l << "]";
        return s.str();
    }
    void keepLogs(const std::filesystem::path& folder) override {
        finish();
        if (peer_) std::ofstream(folder / (name_ + ".log")) << peer_->log();
    }
    // Waits for a line that begins with the text.
    bool waitForPrefix(const std::string& prefix, std::chrono::seconds limit) {
        if (phone_) return phone_->waitForPrefix(prefix, limit);
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            for (const auto& l : lines())
                if (l.rfind(prefix, 0) == 0) return true;
            peer_->waitFor([&](const std::string& l) { return l.rfind(prefix, 0) == 0; }, limit);
        }
        return false;
    }
    void finish() {
        if (peer_) peer_->finish();
        if (phone_) phone_->finish();
    }

private:
    void send(const std::string& command) {
        if (peer_)
            peer_->send(command);
        else
            phone_->send(command);
    }
    std::string lastOf(const std::string& prefix) {
        const auto& all = lines();
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (it->rfind(prefix, 0) == 0) return *it;
        return {};
    }

    std::string name_, line_;
    bool screens_ = false;
    std::unique_ptr<SipPeer> peer_;
    std::unique_ptr<SecondPhone> phone_;
};

// ---- The fixture ----

class CallSeriesTest : public AppFixture {
protected:
    // The phone of this process, at its screens.
    class ThisPhone : public Phone {
    public:
        explicit ThisPhone(CallSeriesTest& t) : t_(t) {}
        std::string name() const override { return "phone"; }
        std::string line() const override { return UserDefaults::standard().stringForKey("username").value_or(""); }
        bool hasScreens() const override { return true; }
        void dial(const std::string& number) override {
            t_.app().dialup(number, false, UserDefaults::standard().stringForKey("kv_addr_account"));
        }
        void answer() override { tapAnswer(screen()); }
        void hangUp() override { tapHangUp(screen()); }
        void pressKey(char digit) override { tapKeypadDigit(screen(), digit); }
        bool canGoAway() const override { return true; }
        void goAway() override { t_.application().enterBackground(); }
        void comeBack() override { t_.application().enterForeground(); }
        const std::vector<std::string>& lines() override {
            const auto reports = t_.notifications(kSIPCallState);
            for (; reportsTaken_ < reports.size(); ++reportsTaken_) lines_.push_back(callStateLine(reports[reportsTaken_]));
            const auto regs = t_.notifications(kSIPRegState);
            for (; regsTaken_ < regs.size(); ++regsTaken_)
                lines_.push_back("reg " + std::to_string(regs[regsTaken_]["Status"].toInt64()));
            const std::string digits = digitsHeard();
            for (; digitsTaken_ < digits.size(); ++digitsTaken_) lines_.push_back(std::string("dtmf ") + digits[digitsTaken_]);
            return lines_;
        }
        bool screenUp() override {
            return frontLayerController(t_.window()) == t_.app().callViewController().get();
        }
        bool atRest() override { return sip_call::count() == 0 && !screenUp(); }
        std::optional<std::pair<int, int>> callLog() override {
            CallLogMgr store(t_.app().appDb());
            int calls = 0;
            for (const CallLog& row : store.queryAllCallLogList()) calls += row.countNum;
            const auto newest = store.queryTopOneRecord();
            return std::make_pair(calls, newest ? newest->type : -1);
        }
        std::string diagnostics() override {
            return "phone: screen " + std::string(screenUp() ? "up" : "down") + ", \"" + screen().lcd()->label() + "\"";
        }
        void keepLogs(const std::filesystem::path& folder) override {
            std::error_code ec;
            std::filesystem::copy_file(Paths::documents() / "log.txt", folder / "phone-sip.log",
                                       std::filesystem::copy_options::overwrite_existing, ec);
            std::ofstream out(folder / "phone.log");
            for (const auto& l : t_.logLines()) out << l << "\n";
        }

    private:
        CallViewController& screen() { return *t_.app().callViewController(); }
        CallSeriesTest& t_;
        std::vector<std::string> lines_;
        std::size_t reportsTaken_ = 0, regsTaken_ = 0, digitsTaken_ = 0;
    };

    void SetUp() override {
        AppFixture::SetUp();
        ASSERT_TRUE(KamailioServer::available() && ProsodyServer::available()) << "kamailio and prosody are needed";
        audio::useFileBackend({});
        std::string error;
        service_ = startLocalServiceWithPush(&error);
        ASSERT_TRUE(service_) << error;
        for (const auto& [key, value] : programSettings()) setSetting(key, value);
        if (const char* folder = std::getenv("PV_CALL_SERIES_LOGS")) {
            logs_ = folder;
            std::filesystem::create_directories(logs_);
        }
    }
    void TearDown() override {
        if (!logs_.empty()) {
            for (auto& phone : phones_) phone->keepLogs(logs_);
            std::ofstream(logs_ / "series.txt") << report_.str();
        }
        phones_.clear();
        AppFixture::TearDown();
        service_.reset();
        forgetPushRegistry();
    }

    // The service's settings and the program's own call settings, not the
    // other tests' quiet ones.
    Dictionary programSettings() {
        Dictionary settings = service_->programSettings();
        settings.set("enableICE", true);
        settings.set("rtpPort", 4000);
        settings.set("kaInterval", 15);
        settings.set("boundAddr", "");
        settings.set("logLevel", 5);
        return settings;
    }

    template <class T>
    T* topOfSignUp() {
        auto* nav = dynamic_cast<UINavigationController*>(window().rootViewController().get());
        return nav ? dynamic_cast<T*>(nav->topViewController()) : nullptr;
    }
    // This process's phone, signed up at its screens.
    Phone& signUpThisPhone(const std::string& mobile) {
        launch();
        EXPECT_NE(topOfSignUp<RequestCodeViewController>(), nullptr);
        retypeText(*topOfSignUp<RequestCodeViewController>()->txtEnterPhoneNumber(), mobile);
        tap(*topOfSignUp<RequestCodeViewController>()->btnNext());
        EXPECT_TRUE(waitFor([&] { return topOfSignUp<ActivationAccoutViewController>() != nullptr; }))
            << service_->diagnostics();
        retypeText(*topOfSignUp<ActivationAccoutViewController>()->txtCode(), service_->lastCode(mobile).value_or(""));
        tap(*topOfSignUp<ActivationAccoutViewController>()->btnFinish());
        EXPECT_TRUE(waitFor([&] { return tabBar() != nullptr; }, std::chrono::seconds(30))) << service_->diagnostics();
        EXPECT_TRUE(waitFor([&] { return app().isConnected(); }, std::chrono::seconds(30))) << service_->diagnostics();
        hearDigits();
        phones_.push_back(std::make_unique<ThisPhone>(*this));
        return *phones_.back();
    }
    Value signUpByForms(const std::string& mobile) {
        const auto reply = pv::test::signUpByForms(
            service_->accountServer(), mobile, [&](const std::string& m) { return service_->lastCode(m); },
            std::string(64, mobile.back()));
        auto user = JSONValue(reply.body);
        EXPECT_TRUE(user && user->isDictionary()) << reply.body;
        userInfo_ = reply.body;
        return user.value_or(Value());
    }
    // The second test softphone, registered with a line of its own.
    Phone& startSoftphone(const std::string& mobile) {
        const Value user = signUpByForms(mobile);
        auto options = SipPeer::Options::registeredAt(service_->callManager(), user["line_number"].string(),
                                                      user["line_password"].string());
        options.settings = {{"rtpPort", "4000"}, {"logLevel", "5"}};
        auto phone = std::make_unique<LinePhone>("softphone", std::move(options));
        EXPECT_TRUE(phone->waitForPrefix("reg 200", std::chrono::seconds(30))) << phone->diagnostics();
        phones_.push_back(std::move(phone));
        return *phones_.back();
    }
    // A whole phone in a process of its own, signed in to the service.
    Phone& startWholePhone(const std::string& name, const std::string& mobile) {
        const Value user = signUpByForms(mobile);
        Dictionary settings = programSettings();
        settings.set("userInfo", userInfo_);
        settings.set("kv_reg_mobile_number", mobile);
        auto phone = std::make_unique<LinePhone>(name, user["line_number"].string(), settings,
                                                 logs_.empty() ? home_.path() : logs_);
        EXPECT_TRUE(phone->waitForPrefix("reg 200", std::chrono::seconds(60))) << phone->diagnostics();
        phones_.push_back(std::move(phone));
        return *phones_.back();
    }

    // Time passes as it does for a person: the SIP stacks' real time, and
    // this process's screens' clock moved along with it.
    bool liveUntil(const std::function<bool()>& condition, Seconds limit) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<Seconds>(limit);
        auto last = std::chrono::steady_clock::now();
        while (!condition()) {
            if (std::chrono::steady_clock::now() >= end) return condition();
            waitFor(condition, std::chrono::milliseconds(20));
            const auto now = std::chrono::steady_clock::now();
            advance(std::chrono::duration<Seconds>(now - last).count());
            last = now;
        }
        return true;
    }
    void live(Seconds seconds) { liveUntil([] { return false; }, seconds); }

    bool runCall(int index, const Plan& plan, Phone& first, Phone& second, std::string* what);
    void runSeries(Phone& first, Phone& second);

    std::unique_ptr<LocalService> service_;
    std::vector<std::unique_ptr<Phone>> phones_;
    std::string userInfo_;
    std::filesystem::path logs_;
    std::ostringstream report_;
};

// The first report of the state since the mark, in lines.
std::optional<CallLine> saw(Phone& phone, std::size_t mark, int state, int status = -1, int role = -1) {
    const auto& all = phone.lines();
    for (std::size_t i = mark; i < all.size(); ++i)
        if (const auto c = callLine(all[i]))
            if (c->state == state && (status < 0 || c->status == status) && (role < 0 || c->role == role)) return c;
    return std::nullopt;
}
bool heard(Phone& phone, std::size_t mark, char digit) {
    const auto& all = phone.lines();
    for (std::size_t i = mark; i < all.size(); ++i)
        if (all[i] == std::string("dtmf ") + digit) return true;
    return false;
}

bool CallSeriesTest::runCall(int index, const Plan& plan, Phone& first, Phone& second, std::string* what) {
    Phone& caller = plan.firstCalls ? first : second;
    Phone& callee = plan.firstCalls ? second : first;
    std::ostringstream out;
    out << "call " << index << ": " << caller.name() << " calls " << callee.name() << ", " << endingName(plan.ending)
        << ", ring " << plan.ring << " s";
    if (plan.answered()) out << ", talk " << plan.talk << " s";
    const std::size_t callerMark = caller.lines().size(), calleeMark = callee.lines().size();
    const auto fail = [&](const std::string& why) {
        std::ostringstream state;
        for (Phone* p : {&caller, &callee}) {
            const std::size_t mark = p == &caller ? callerMark : calleeMark;
            state << "\n    " << p->name() << (p->hasScreens() ? (p->screenUp() ? " (screen up)" : " (screen down)") : "")
                  << ":";
            for (std::size_t i = mark; i < p->lines().size(); ++i) state << " [" << p->lines()[i] << "]";
        }
        *what = out.str() + " FAILED: " + why + state.str();
        return false;
    };
    const auto logBefore = std::make_pair(caller.callLog(), callee.callLog());
    const auto endedUnasked = [&] {
        return saw(caller, callerMark, PJSIP_INV_STATE_DISCONNECTED) || saw(callee, calleeMark, PJSIP_INV_STATE_DISCONNECTED);
    };

    // It rings on both sides.
    caller.dial(callee.line());
    if (!liveUntil([&] { return saw(callee, calleeMark, PJSIP_INV_STATE_INCOMING) &&
                                saw(caller, callerMark, PJSIP_INV_STATE_EARLY, 180) && caller.screenUp() &&
                                callee.screenUp(); }, 30))
        return fail("it did not ring on both sides");
    live(plan.ring);
    if (endedUnasked()) return fail("it ended while it rang, unasked");

    if (plan.ending == Ending::CallerCancels) {
        caller.hangUp();
    } else if (plan.ending == Ending::CalleeDeclines) {
        callee.hangUp();
    } else if (plan.ending == Ending::BothEndRinging) {
        caller.hangUp();
        callee.hangUp();
    } else if (plan.ending == Ending::CancelAsAnswered) {
        callee.answer();
        caller.hangUp();
    } else {
        callee.answer();
        if (!liveUntil([&] { return saw(caller, callerMark, PJSIP_INV_STATE_CONFIRMED) &&
                                    saw(callee, calleeMark, PJSIP_INV_STATE_CONFIRMED); }, 30))
            return fail(endedUnasked() ? "it ended as it was answered" : "it did not connect");
        if (plan.keypad) {
            // Each side that has a keypad on screen takes its turn.
            Phone& presser = !caller.hasScreens() ? callee : !callee.hasScreens() ? caller : index % 4 < 2 ? caller : callee;
            Phone& listener = &presser == &caller ? callee : caller;
            const std::size_t mark = &listener == &caller ? callerMark : calleeMark;
            presser.pressKey('1');
            if (!liveUntil([&] { return heard(listener, mark, '1'); }, 10)) return fail("the keypad's digit did not arrive");
            out << ", keypad of " << presser.name();
        }
        live(plan.talk);
        if (endedUnasked()) return fail("it ended while it was up, unasked");
        if (plan.ending != Ending::CalleeHangsUp) caller.hangUp();
        if (plan.ending != Ending::CallerHangsUp) callee.hangUp();
    }

    // Both sides end it, with what the side that acted asked.
    if (!liveUntil([&] { return saw(caller, callerMark, PJSIP_INV_STATE_DISCONNECTED) &&
                                saw(callee, calleeMark, PJSIP_INV_STATE_DISCONNECTED); }, 40))
        return fail("it did not end on both sides");
    const int callerEnd = saw(caller, callerMark, PJSIP_INV_STATE_DISCONNECTED)->status;
    const int calleeEnd = saw(callee, calleeMark, PJSIP_INV_STATE_DISCONNECTED)->status;
    out << "; ended " << callerEnd << "/" << calleeEnd;
    // When both sides act at once, either may come first.
    const std::vector<int> expected = plan.answered()                           ? std::vector<int>{200}
                                      : plan.ending == Ending::CallerCancels    ? std::vector<int>{487}
                                      : plan.ending == Ending::CalleeDeclines   ? std::vector<int>{603}
                                      : plan.ending == Ending::BothEndRinging   ? std::vector<int>{487, 603}
                                                                                : std::vector<int>{487, 200};
    const auto allowed = [&](int status) { return std::find(expected.begin(), expected.end(), status) != expected.end(); };
    if (!allowed(callerEnd) || !allowed(calleeEnd)) return fail("it ended otherwise than asked");

    // Each call log takes it as what it was for that side.
    if (!liveUntil([&] { return caller.atRest() && callee.atRest(); }, 40)) return fail("the sides did not come to rest");
    // A callee that answered or refused it took it, one the caller left did
    // not; when both act at once, whichever the callee's screen saw first.
    const bool glare = plan.ending == Ending::BothEndRinging || plan.ending == Ending::CancelAsAnswered;
    const std::vector<int> calleeTypes =
        glare ? std::vector<int>{CallLog::kTypeIncoming, CallLog::kTypeMissed}
        : plan.answered() || plan.ending == Ending::CalleeDeclines ? std::vector<int>{CallLog::kTypeIncoming}
                                                                   : std::vector<int>{CallLog::kTypeMissed};
    for (auto [phone, before, types] : {std::make_tuple(&caller, logBefore.first, std::vector<int>{CallLog::kTypeOutgoing}),
                                        std::make_tuple(&callee, logBefore.second, calleeTypes)}) {
        if (!before) continue;
        if (!liveUntil([&] { return phone->callLog() && phone->callLog()->first == before->first + 1; }, 10))
            return fail(phone->name() + "'s call log did not take it");
        if (std::find(types.begin(), types.end(), phone->callLog()->second) == types.end())
            return fail(phone->name() + " logged it as type " + std::to_string(phone->callLog()->second));
    }
    *what = out.str();
    return true;
}

void CallSeriesTest::runSeries(Phone& first, Phone& second) {
    const auto series = makeSeries(seriesLength());
    int failed = 0;
    for (std::size_t i = 0; i < series.size(); ++i) {
        std::string what;
        const bool ok = runCall(static_cast<int>(i), series[i], first, second, &what);
        report_ << what << "\n";
        std::fprintf(stderr, "%s\n", what.c_str());
        if (!ok) {
            ++failed;
            ADD_FAILURE() << what;
            // Back to rest, whatever state the call was left in.
            for (Phone* p : {&first, &second})
                if (!p->atRest()) p->hangUp();
            liveUntil([&] { return first.atRest() && second.atRest(); }, 40);
        }
        Phone& next = i + 1 < series.size() && series[i + 1].firstCalls ? second : first;
        if (series[i].away && next.canGoAway()) {
            // The next callee is minimised for half the pause; its line is
            // back before the call, as a person waits for it.
            next.goAway();
            live(series[i].pause / 2);
            next.comeBack();
            const std::size_t back = next.lines().size();
            const auto registeredAgain = [&] {
                const auto& all = next.lines();
                return std::find(all.begin() + static_cast<long>(back), all.end(), "reg 200") != all.end();
            };
            if (!liveUntil(registeredAgain, 30)) ADD_FAILURE() << next.name() << " did not come back";
            live(series[i].pause / 2);
            report_ << "  (" << next.name() << " was minimised)\n";
        } else {
            live(series[i].pause);
        }
    }
    EXPECT_EQ(failed, 0) << "of " << series.size() << " calls";
}

TEST_F(CallSeriesTest, DISABLED_ThisPhoneAndTheSoftphone) {
    Phone& phone = signUpThisPhone("13800000011");
    Phone& softphone = startSoftphone("13800000012");
    if (HasFailure()) return;
    runSeries(phone, softphone);
}

TEST_F(CallSeriesTest, DISABLED_TwoWholePhones) {
    Phone& a = startWholePhone("phone-a", "13800000021");
    Phone& b = startWholePhone("phone-b", "13800000022");
    if (HasFailure()) return;
    runSeries(a, b);
}

}  // namespace
}  // namespace pv::test
