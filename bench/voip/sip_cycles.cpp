// Soak run: register, call and unregister against SIPp through the relay,
// 500 times over, and print the process's resident memory as it goes. Run
// by hand (it takes a minute or two); memory should stay flat.
//
//   voip_cycles [cycles] [scenario folder]
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "peers/sip_relay/sip_relay.h"
#include "peers/sip_relay/sipp.h"
#include "core/notification_center.h"
#include "core/run_loop.h"
#include "platform/services/user_defaults.h"
#include "voip/sip_app_delegate.h"
#include "voip/sip_bridge.h"
#include "voip/sip_notifications.h"

namespace {

// mallinfo2's uordblks counts the bytes malloc has handed out and not yet freed; the division
// truncates, so 2047 bytes shows as 1 KB.
long heapInUseKb() { return static_cast<long>(mallinfo2().uordblks / 1024); }

// Resident memory as the kernel reports it in kB, or -1 when no VmRSS line is read, as happens
// when the file cannot be opened.
long residentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    // atoi yields 0 for a non-numeric argument, which runs no cycles and asks SIPp for no calls.
    const int cycles = argc > 1 ? std::atoi(argv[1]) : 500;
    const std::string scenarios = argc > 2 ? argv[2] : PV_SIPP_SCENARIOS;

    // mkdtemp rewrites the six X's in place, so the name must be a writable array and not a string
    // literal.
    char home[] = "/tmp/pv-cycles-XXXXXX";
    if (!mkdtemp(home)) return 1;
    setenv("PARLAVOX_HOME", home, 1);

    pv::test::SipRelay relay;
    relay.setRecording(false);
    // The reserved port is held for all of main, and the same number goes to the relay and to the
    // softphone's localPort default.
    const pv::test::ReservedPort reservation;
    const std::uint16_t localPort = reservation.port();
    relay.setPhonePort(localPort);
    // The softphone's cmServer is the relay's phone-side port, so all of its signalling passes
    // through the relay; the relay learns SIPp's port only once SIPp has started.
    pv::UserDefaults::standard().registerDefaults(pv::Dictionary{
        {"username", "1001"}, {"password", "secret"},
        {"cmServer", "127.0.0.1:" + std::to_string(relay.phoneSidePort())},
        {"boundAddr", "127.0.0.1"}, {"localPort", static_cast<int>(localPort)}, {"rtpPort", 0},
        {"regTimeout", 300}, {"kaInterval", 0}, {"logLevel", 0},
        {"enableG711a", true}, {"enableGSM", true}, {"enableG711u", true},
    });

    pv::SipAppDelegate delegate;
    pv::setSipAppDelegate(&delegate);
    // These counters only grow, and each cycle waits for one of them to equal its index; cycle 3,
    // for example, waits for the third registration.
    int registered = 0, confirmed = 0, ended = 0;
    auto& center = pv::NotificationCenter::defaultCenter();
    auto regToken = center.addObserver(kSIPRegState, nullptr, [&](const pv::Notification& n) {
        // An unregistration answer carries Expires 0, so it is not counted as a registration.
        if (n.userInfo["Status"].toInt64() == 200 && n.userInfo["Expires"].toInt64() > 0) ++registered;
    });
    auto callToken = center.addObserver(kSIPCallState, nullptr, [&](const pv::Notification& n) {
        // After dialing, the cycle waits on confirmed; after hanging up, it waits on ended.
        if (n.userInfo["State"].toInt64() == 5) ++confirmed;
        if (n.userInfo["State"].toInt64() == 6) ++ended;
    });

    pv::test::Sipp::Options o;
    o.scenario = scenarios + "/call_cycle.xml";
    // Registration, call, unregistration, publication: four SIPp calls a
    // cycle. A finished registration's Call-ID comes back for the
    // unregistration, so SIPp must not hold it as a dead call.
    o.calls = 4 * cycles;
    o.extraArguments = {"-deadcall_wait", "0"};
    o.timeout = std::chrono::seconds(600);
    o.variables = {{"user", "1001"}, {"password", "secret"}, {"expires", "300"},
                   {"relay_port", std::to_string(relay.phoneSidePort())}, {"rtp_port", "9"}};
    pv::test::Sipp sipp(o);
    relay.setManagerPort(sipp.port());

    app_config_t* config = delegate.pjsipConfig();
    if (sip_startup(config) != PJ_SUCCESS) return 1;
    auto& loop = pv::RunLoop::main();
    // wait returns runUntil's result, and each check treats a false result as the condition not
    // being met within 10 s.
    const auto wait = [&](const std::function<bool()>& c) { return loop.runUntil(c, std::chrono::seconds(10)); };

    std::printf("cycle  resident KB  heap in use KB  softphone pool KB\n");
    const auto started = std::chrono::steady_clock::now();
    for (int i = 1; i <= cycles; ++i) {
        pjsua_acc_id acc = PJSUA_INVALID_ID;
        pjsua_call_id call = PJSUA_INVALID_ID;
        if (sip_connect(config->pool, &acc) != PJ_SUCCESS || !wait([&] { return registered == i; })) {
            std::printf("cycle %d: no registration\n%s\n", i, sipp.diagnostics().c_str());
            return 1;
        }
        if (sip_dial(acc, "2002", "addr:1", &call) != PJ_SUCCESS || !wait([&] { return confirmed == i; })) {
            std::printf("cycle %d: no call\n", i);
            return 1;
        }
        // A short talk: the stack frees a closed socket's slot only after half a second.
        loop.runFor(std::chrono::milliseconds(100));
        sip_hangup(&call);
        // This check also waits until the stack holds no calls, so the account is dropped only
        // after the call's slot is gone.
        if (!wait([&] { return ended == i && pjsua_call_get_count() == 0; })) {
            std::printf("cycle %d: the call did not end\n", i);
            return 1;
        }
        sip_disconnect(&acc);
        // With 500 cycles this prints 11 rows: cycle 1 and every 50th cycle.
        if (i == 1 || i % 50 == 0)
            std::printf("%5d  %11ld  %14ld  %17ld\n", i, residentKb(), heapInUseKb(),
                        static_cast<long>(pj_pool_get_used_size(config->pool) / 1024));
    }
    // The elapsed time is taken before cleanup, so it covers the cycles alone.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    sip_cleanup(config);
    // An empty optional, where SIPp has not finished within 10 s, differs from 0 and is reported
    // as failures.
    const auto verdict = sipp.wait(std::chrono::seconds(10));
    std::printf("%d cycles in %.1f s; SIPp %s\n", cycles, seconds,
                verdict == std::optional<int>(0) ? "passed every call" : "reported failures");
    if (verdict != std::optional<int>(0)) std::printf("%s\n", sipp.diagnostics().c_str());
    std::filesystem::remove_all(home);
    return verdict == std::optional<int>(0) ? 0 : 1;
}
