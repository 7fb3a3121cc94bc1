// The program at rest, signed in against the local service on loopback:
// the time from launch until its line is registered, its resident memory
// once registered and chat-connected, and the CPU it uses over the next
// minute with nothing to do (goal: under 0.5 % of one core;
// PV_APP_BENCH_IDLE_SECONDS shortens the minute).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "account/parlavox_api.h"
#include "json/object_json_writing.h"
#include "json/string_json_parsing.h"
#include "peers/account_server/account_server_double.h"
#include "peers/local_service/local_service.h"
#include "peers/local_service/test/form_post.h"
#include "peers/support/child_process.h"
#include "platform/services/user_defaults.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Waits until the program's log holds the text; the time it took, or -1.
double waitForLog(const fs::path& log, const std::string& text, Clock::time_point since, std::chrono::seconds limit) {
    while (Clock::now() - since < limit) {
        if (readFile(log).find(text) != std::string::npos)
            return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

// utime + stime of the process, in seconds.
double cpuSeconds(pid_t pid) {
    std::istringstream stat(readFile("/proc/" + std::to_string(pid) + "/stat"));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 1; stat >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) {
            stime = std::stoull(field);
            break;
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double residentMegabytes(pid_t pid) {
    std::istringstream status(readFile("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return -1;
}

// A minute, or PV_APP_BENCH_IDLE_SECONDS (the test build's brief run).
int idleWindowSeconds() {
    const char* given = std::getenv("PV_APP_BENCH_IDLE_SECONDS");
    const int seconds = given ? std::atoi(given) : 0;
    return seconds > 0 ? seconds : 60;
}

// A user signed up on the service, and a home whose settings hold the
// account and point at the service.
fs::path signedInHome(pv::test::LocalService& service) {
    using pv::test::AccountServerDouble;
    const std::string mobile = "13800000009";
    pv::test::postForm(service.accountServer(), "/auth/get_code",
                       {{"app_key", AccountServerDouble::kAppKey},
                        {"login_account", mobile},
                        {"signature", AccountServerDouble::md5Hex(std::string(AccountServerDouble::kAppKey) + ":" +
                                                                  mobile + ":" + AccountServerDouble::kAppSecret)}});
    const auto reply = pv::test::postForm(service.accountServer(), "/auth/verify_and_bind",
                                          {{"login_account", mobile}, {"auth_code", service.lastCode(mobile).value_or("")}});
    char pattern[] = "/tmp/pv-app-bench-XXXXXX";
    const fs::path home = ::mkdtemp(pattern);
    ::setenv("PARLAVOX_HOME", home.c_str(), 1);
    pv::UserDefaults::resetStandard();
    pv::ParlavoxApi::saveParlavoxUserInfo(reply.body);
    auto& defaults = pv::UserDefaults::standard();
    for (const auto& [key, value] : service.programSettings()) defaults.setObject(key, value);
    defaults.setObject("kv_reg_mobile_number", mobile);
    defaults.synchronize();
    return home;
}

void ProgramAtRest(benchmark::State& state) {
    pv::test::LocalService service;
    std::string error;
    if (!service.start(&error)) {
        state.SkipWithError(("local service: " + error).c_str());
        return;
    }
    const fs::path home = signedInHome(service);
    const fs::path log = home / "program.log";
    for (auto _ : state) {
        const auto launched = Clock::now();
        pv::test::ChildProcess::Options options;
        options.arguments = {PV_PROGRAM, "--headless"};
        options.output = log;
        options.environment = {{"PARLAVOX_HOME", home.string()}};
        pv::test::ChildProcess program(options);
        // Limits only: a loaded machine or a sanitizer build may be slow.
        const double registered = waitForLog(log, "Sip Status changed acc 0 OK (200)", launched, std::chrono::seconds(120));
        const double connected = waitForLog(log, "XmppStreamDidAuthenticate", launched, std::chrono::seconds(120));
        if (registered < 0 || connected < 0) {
            state.SkipWithError(("the program did not come up:\n" + readFile(log)).c_str());
            break;
        }
        // What start-up leaves behind settles, then the program idles.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const double resident = residentMegabytes(program.pid());
        const double before = cpuSeconds(program.pid());
        const int idleSeconds = idleWindowSeconds();
        std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
        const double idle = cpuSeconds(program.pid()) - before;
        program.stop();
        state.counters["launch_to_registered_ms"] = registered;
        state.counters["launch_to_chat_ms"] = connected;
        state.counters["resident_MB"] = resident;
        state.counters["idle_cpu_percent"] = idle / idleSeconds * 100.0;
    }
    std::error_code ec;
    fs::remove_all(home, ec);
}
BENCHMARK(ProgramAtRest)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
