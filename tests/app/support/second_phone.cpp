/*
 * Runs a second, independent phone as a child copy of this test program and talks to it in text
 * lines. The parent starts the executable filtered down to the disabled Serve test, passes its
 * settings and log names in the environment, writes commands to its stdin and collects its stdout
 * lines. The child applies the settings, launches the application on the real clock, reads
 * commands asynchronously on the main loop, and every 20 ms reports only what changed since it
 * last looked.
 */
#include "app/support/second_phone.h"

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "account/parlavox_api.h"
#include "app/sip_call_control.h"
#include "app/support/in_call_hands.h"
#include "core/paths.h"
#include "db/call_log_mgr.h"
#include "db/weibo_buddy_mgr.h"
#include "json/object_json_writing.h"
#include "json/string_json_parsing.h"
#include "platform/addressbook/address_book.h"
#include "platform/addressbook/vcard.h"
#include "platform/audio/audio_unit.h"
#include "platform/audio/system_sound_output.h"
#include "platform/services/user_defaults.h"
#include "ui/controllers/front_screen.h"
#include "voip/sip_notifications.h"

namespace pv::test {

// ---- The parent's side ----

SecondPhone::SecondPhone(const std::string& name, const Dictionary& settings, const std::filesystem::path& logs) {
    ChildProcess::Options o;
    // A disabled test runs only when disabled tests are allowed and the filter names it exactly.
    o.arguments = {"/proc/self/exe", "--gtest_also_run_disabled_tests",
                   "--gtest_filter=SecondPhoneServer.DISABLED_Serve"};
    o.output = logs / (name + ".out");
    o.interactive = true;
    // The settings travel as JSON text; serve reads them back from the same variable.
    o.environment = {{"PV_SECOND_PHONE_SETTINGS", JSONRepresentation(Value(settings)).value_or("{}")},
                     {"PV_SECOND_PHONE_LOGS", (logs / name).string()}};
    // Its sound, named before it starts: nothing may set the environment
    // once its threads run.
    if (const char* audio = std::getenv("PV_CALL_SERIES_AUDIO")) o.environment.emplace_back("PARLAVOX_AUDIO", audio);
    process_ = std::make_unique<ChildProcess>(std::move(o));
}

void SecondPhone::send(const std::string& command) { process_->writeLine(command); }

// A zero timeout drains only lines already waiting, so this never blocks.
const std::vector<std::string>& SecondPhone::lines() {
    while (auto l = process_->readLine(std::chrono::milliseconds(0))) lines_.push_back(*l);
    return lines_;
}

std::string SecondPhone::lastOf(const std::string& prefix) {
    const auto& all = lines();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (it->rfind(prefix, 0) == 0) return *it;
    return {};
}

// Each pass rescans every line collected so far, then waits up to 200 ms for one more, so the
// limit can be overshot by up to that much.
bool SecondPhone::waitForPrefix(const std::string& prefix, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (true) {
        for (const auto& l : lines())
            if (l.rfind(prefix, 0) == 0) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        if (auto l = process_->readLine(std::chrono::milliseconds(200))) lines_.push_back(*l);
    }
}

void SecondPhone::finish() {
    // The flag keeps the destructor from sending "quit" again after an explicit finish.
    if (finished_ || !process_) return;
    finished_ = true;
    send("quit");
    if (!process_->wait(std::chrono::minutes(1))) process_->stop();
}

// ---- The second phone's side ----

void SecondPhoneServer::say(const std::string& line) {
    // Flushing puts each line in the parent's hands at once rather than when stdout's buffer
    // fills.
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

bool SecondPhoneServer::screenUp() {
    return screen() && frontLayerController(window()) == app().callViewController().get();
}

void SecondPhoneServer::look() {
    // Notifications accumulate since the test began, so the taken counters index past those
    // already said and each report is said exactly once.
    const auto reports = notifications(kSIPCallState);
    for (; reportsTaken_ < reports.size(); ++reportsTaken_) say(callStateLine(reports[reportsTaken_]));
    const auto regs = notifications(kSIPRegState);
    for (; regsTaken_ < regs.size(); ++regsTaken_) {
        say("reg " + std::to_string(regs[regsTaken_]["Status"].toInt64()));
        // The digit callback is set again at each registration report, so it is in place once the
        // stack is up and before any call's media.
        hearDigits();
    }
    const std::string digits = digitsHeard();
    for (; digitsTaken_ < digits.size(); ++digitsTaken_) say(std::string("dtmf ") + digits[digitsTaken_]);
    const std::string shown = std::string("screen ") + (screenUp() ? "up " : "down ") + std::to_string(sip_call::count());
    // The screen line is said only when its state or the stack's call count changes.
    if (shown != shownLast_) say(shownLast_ = shown);
    // Each time the screen comes up it says the name it shows.
    if (screenUp()) {
        const std::string name = "shown " + screen()->lcd()->text();
        if (name != nameLast_) say(nameLast_ = name);
    } else {
        // Clearing lets the same name be said again the next time the screen comes up.
        nameLast_.clear();
    }
    CallLogMgr store(app().appDb());
    int calls = 0;
    // Rows carry a count, so the total is the sum of countNum rather than the row count.
    for (const CallLog& row : store.queryAllCallLogList()) calls += row.countNum;
    const auto newest = store.queryTopOneRecord();
    const std::string logged = "calllog " + std::to_string(calls) + " " + std::to_string(newest ? newest->type : -1) +
                               " " + (newest ? newest->displayName() : std::string());
    if (logged != loggedLast_) say(loggedLast_ = logged);
    int buddies = 0;
    for (const CommunityBuddy& b : WeiboBuddyMgr(app().appDb()).queryWeiboBuddyListByType(std::string("addr")))
        buddies += b.kvId > 0;
    const std::string known = "buddies " + std::to_string(buddies);
    if (known != buddiesLast_) say(buddiesLast_ = known);
}

void SecondPhoneServer::command(const std::string& line) {
    std::istringstream words(line);
    std::string verb, argument;
    // Only the first two words matter; answer, hangup and key need the call screen, and anything
    // unmatched is echoed back as an error line.
    words >> verb >> argument;
    if (verb == "dial") {
        app().dialup(argument, false, UserDefaults::standard().stringForKey("kv_addr_account"));
    } else if (verb == "answer" && screen()) {
        tapAnswer(*screen());
    } else if (verb == "hangup" && screen()) {
        tapHangUp(*screen());
    } else if (verb == "key" && screen() && !argument.empty()) {
        tapKeypadDigit(*screen(), argument[0]);
    } else if (verb == "background") {
        application().enterBackground();
    } else if (verb == "foreground") {
        application().enterForeground();
    } else {
        say("error " + line);
    }
}

void SecondPhoneServer::serve() {
    const char* given = std::getenv("PV_SECOND_PHONE_SETTINGS");
    ASSERT_NE(given, nullptr);
    const auto settings = JSONValue(given);
    ASSERT_TRUE(settings && settings->isDictionary());
    for (const auto& [key, value] : settings->dictionary())
        if (key != "userInfo" && key != "contacts") setSetting(key, value);
    ASSERT_TRUE(ParlavoxApi::saveParlavoxUserInfo((*settings)["userInfo"].string()));
    if (const Value& contacts = (*settings)["contacts"]; contacts.isString()) {
        const auto file = home_.path() / "contacts.vcf";
        std::ofstream(file) << contacts.string();
        Error error;
        // The vCard text is written into the phone's home and imported; importing no contact fails
        // the serve.
        ASSERT_GT(ABAddressBookImportVCardFile(ABAddressBookCreate(nullptr), file, &error), 0)
            << error.localizedDescription();
    }
    std::unique_ptr<audio::SystemSoundOutput> sounds;
    if (std::getenv("PV_CALL_SERIES_AUDIO")) {
        audio::useBackendFromEnvironment();
        sounds = std::make_unique<audio::SystemSoundOutput>(RunLoop::main());
        sounds->install();
    } else {
        audio::useFileBackend({});
    }
    // A person's phone: timers on the real clock.
    RunLoop::main().useVirtualClock(false);
    launch();

    auto& loop = RunLoop::main();
    bool quit = false;
    // The stream owns and closes its descriptor, so it is given a duplicate of stdin.
    boost::asio::posix::stream_descriptor input(loop.context(), ::dup(STDIN_FILENO));
    boost::asio::streambuf buffer;
    // Each handled command re-arms the read; a read error, end of input or "quit" stops the loop
    // instead.
    std::function<void()> readLine = [&] {
        boost::asio::async_read_until(input, buffer, '\n', [&](const boost::system::error_code& ec, std::size_t) {
            if (ec) {
                quit = true;
                return;
            }
            std::istream in(&buffer);
            std::string line;
            std::getline(in, line);
            if (line == "quit") {
                quit = true;
                return;
            }
            command(line);
            readLine();
        });
    };
    readLine();
    auto watch = Timer::scheduled(loop, std::chrono::milliseconds(20), true, [&](Timer&) { look(); });
    loop.runUntil([&] { return quit; }, std::chrono::hours(24));
    // The timer is stopped and the pending read cancelled, then one poll lets the cancelled
    // handler run while input, buffer and quit still exist.
    watch->invalidate();
    input.cancel();
    loop.poll();
    if (const char* keep = std::getenv("PV_SECOND_PHONE_LOGS")) {
        std::error_code ec;
        // Errors are ignored so a missing SIP log does not fail the phone's exit.
        std::filesystem::copy_file(Paths::documents() / "log.txt", std::string(keep) + "-sip.log",
                                   std::filesystem::copy_options::overwrite_existing, ec);
        std::ofstream out(std::string(keep) + "-app.log");
        for (const auto& l : logLines()) out << l << "\n";
    }
}

// The entry of the second phone's process; it runs only when asked for by name.
TEST_F(SecondPhoneServer, DISABLED_Serve) { serve(); }

}  // namespace pv::test
