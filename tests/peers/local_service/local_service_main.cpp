// parlavox-local-service: the outside parties of Parlavox on this machine
// (account server, chat server, call manager), for ./run.sh when no
// account server is configured.
//
//   parlavox-local-service [--data DIR]
//       runs in the foreground until interrupted; prints the program's
//       arguments that point it at the service
//   parlavox-local-service --ensure [--data DIR] [-- PROGRAM ARGUMENTS]
//       prints those arguments, one per line, for the service that runs for
//       DIR, starting it in the background when none does; prints nothing
//       when the program's settings (in $PARLAVOX_HOME) or its arguments
//       name an account server, for then nothing local is wanted
//   parlavox-local-service --stop [--data DIR]
//       ends the service that runs for DIR and waits until it has ended;
//       says so when none runs
//
// DIR keeps the users and their lines across restarts (default
// $XDG_DATA_HOME/parlavox-local), the ports and the call manager's
// registrations: a service started again takes the ports of the last one,
// so phones still running find it (a port taken meanwhile moves, with a line
// in the log), and calls reach them at once; its local-service.log shows the
// SMS codes.
// One service runs per DIR, and it keeps running when programs end.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "json/object_json_writing.h"
#include "json/string_json_parsing.h"
#include "peers/local_service/local_service.h"
#include "peers/microblog_server/microblog_server_double.h"
#include "core/log.h"
#include "platform/services/user_defaults.h"

namespace {

namespace fs = std::filesystem;

fs::path defaultDataDirectory() {
    if (const char* d = std::getenv("XDG_DATA_HOME"); d && *d) return fs::path(d) / "parlavox-local";
    if (const char* h = std::getenv("HOME"); h && *h) return fs::path(h) / ".local/share/parlavox-local";
    return fs::temp_directory_path() / ("parlavox-local-" + std::to_string(::getuid()));
}

// Held by the running service for as long as it runs.
int lockService(const fs::path& dir) {
    const int fd = ::open((dir / "service.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool isRunning(const fs::path& dir) {
    const int fd = lockService(dir);
    if (fd < 0) return true;
    ::close(fd);
    return false;
}

void printArguments(const pv::Value& settings) {
    if (!settings.isDictionary()) return;
    for (const auto& [key, value] : settings.dictionary())
        std::printf("-%s\n%s\n", key.c_str(), value.isString() ? value.string().c_str() : "");
    std::fflush(stdout);
}

pv::Value readState(const fs::path& dir) {
    std::error_code ec;
    if (!fs::exists(dir / "service.json", ec)) return pv::Value();
    std::ifstream in(dir / "service.json");
    std::stringstream s;
    s << in.rdbuf();
    return pv::JSONValue(s.str()).value_or(pv::Value());
}

bool writeState(const fs::path& dir, const pv::test::LocalService& service) {
    const auto text = pv::JSONRepresentation(
        pv::Dictionary{{"pid", static_cast<int>(::getpid())}, {"settings", service.programSettings()}});
    const fs::path temp = dir / "service.json.tmp";
    {
        std::ofstream out(temp);
        out << text.value_or("{}");
        if (!out) return false;
    }
    std::error_code ec;
    fs::rename(temp, dir / "service.json", ec);
    return !ec;
}

// Runs the service until SIGINT or SIGTERM; `ready` hears "ready" or the
// reason it failed.
sigset_t stopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

// Blocked before any thread starts, so that only sigwait sees them.
void blockStopSignals() {
    const sigset_t signals = stopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

int serve(const fs::path& dir, int lockFd, int ready) {
    blockStopSignals();
    const sigset_t signals = stopSignals();

    pv::test::LocalServiceOptions options;
    options.dataDirectory = dir;
    pv::test::LocalService service(options);
    std::string error;
    bool started = service.start(&error);
    if (started && !writeState(dir, service)) {
        error = "cannot write " + (dir / "service.json").string();
        started = false;
    }
    const std::string message = started ? "ready\n" : "error " + error + "\n";
    if (ready >= 0) {
        [[maybe_unused]] auto n = ::write(ready, message.data(), message.size());
        ::close(ready);
    }
    if (!started) {
        pv::log::writef(pv::log::Level::Error, "local service: %s", error.c_str());
        return 1;
    }
    pv::log::writef(pv::log::Level::Info,
                    "local service: account server %s, call manager %s, chat server %s:%u, microblog service %s "
                    "(sign in as %s, or a second phone as user1864003@example.com, password %s); SMS codes appear here",
                    service.accountServer().c_str(), service.callManager().c_str(), service.chatHost().c_str(),
                    service.chatPort(), service.microblogServer().c_str(), pv::test::MicroblogServerDouble::kLoginName,
                    pv::test::MicroblogServerDouble::kPassword);
    int signal = 0;
    sigwait(&signals, &signal);
    pv::log::writef(pv::log::Level::Info, "local service: signal %d, stopping", signal);
    service.stop();
    std::error_code ec;
    fs::remove(dir / "service.json", ec);
    ::close(lockFd);
    return 0;
}

// Starts the service in a process of its own that outlives this one.
int startInBackground(const fs::path& dir) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return 1;
    const pid_t pid = ::fork();
    if (pid < 0) return 1;
    if (pid == 0) {
        ::close(pipeFds[0]);
        ::setsid();
        const int log = ::open((dir / "local-service.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (log >= 0) {
            ::dup2(log, STDOUT_FILENO);
            ::dup2(log, STDERR_FILENO);
        }
        if (null >= 0) ::dup2(null, STDIN_FILENO);
        const int lockFd = lockService(dir);
        if (lockFd < 0) {
            const char* raced = "error another service started first\n";
            [[maybe_unused]] auto n = ::write(pipeFds[1], raced, std::strlen(raced));
            _exit(1);
        }
        _exit(serve(dir, lockFd, pipeFds[1]));
    }
    ::close(pipeFds[1]);
    std::string answer;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buf, sizeof buf)) > 0) answer.append(buf, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    if (answer.rfind("ready", 0) != 0) {
        std::fprintf(stderr, "parlavox-local-service: %s (see %s)\n",
                     answer.empty() ? "the service ended at once" : answer.c_str(),
                     (dir / "local-service.log").c_str());
        // A second starter lost the race: the first one serves.
        if (answer.find("another service") == std::string::npos) return 1;
    }
    return 0;
}

bool accountServerConfigured(const std::vector<std::string>& programArguments) {
    for (const auto& a : programArguments)
        if (a == "-accountServer") return true;
    const pv::Value stored = pv::UserDefaults::standard().objectForKey("accountServer");
    return stored.isString() && !stored.string().empty();
}

// Asks the service to end and waits until it has let go of its lock.
int stopService(const fs::path& dir) {
    const pv::Value state = readState(dir);
    if (!isRunning(dir)) {
        std::fprintf(stderr, "no local service runs for %s\n", dir.c_str());
        return 0;
    }
    if (!state["pid"].isNumber() || ::kill(static_cast<pid_t>(state["pid"].toInt64()), SIGTERM) != 0) {
        std::fprintf(stderr, "the local service for %s cannot be reached (see %s)\n", dir.c_str(),
                     (dir / "local-service.log").c_str());
        return 1;
    }
    // A start right after must find it gone, and its ports free.
    constexpr auto kStopTimeout = std::chrono::seconds(60);
    const auto deadline = std::chrono::steady_clock::now() + kStopTimeout;
    while (isRunning(dir)) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "the local service for %s did not end (see %s)\n", dir.c_str(),
                         (dir / "local-service.log").c_str());
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}

int usage(const char* program) {
    std::fprintf(stderr, "usage: %s [--ensure | --stop] [--data DIR] [-- PROGRAM ARGUMENTS]\n", program);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    enum class Mode { Foreground, Ensure, Stop } mode = Mode::Foreground;
    fs::path dir = defaultDataDirectory();
    std::vector<std::string> programArguments;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--ensure") {
            mode = Mode::Ensure;
        } else if (arg == "--stop") {
            mode = Mode::Stop;
        } else if (arg == "--data" && i + 1 < argc) {
            dir = argv[++i];
        } else if (arg == "--") {
            programArguments.assign(argv + i + 1, argv + argc);
            break;
        } else {
            return usage(argv[0]);
        }
    }
    std::error_code ec;
    fs::create_directories(dir, ec);
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);

    switch (mode) {
    case Mode::Stop: return stopService(dir);
    case Mode::Ensure:
        if (accountServerConfigured(programArguments)) return 0;
        if (!isRunning(dir) && startInBackground(dir) != 0) return 1;
        {
            const pv::Value settings = readState(dir)["settings"];
            std::fprintf(stderr, "Local service: account server %s, call manager %s; SMS codes appear in %s\n",
                         settings["accountServer"].isString() ? settings["accountServer"].string().c_str() : "?",
                         settings["cmServer"].isString() ? settings["cmServer"].string().c_str() : "?",
                         (dir / "local-service.log").c_str());
            printArguments(settings);
        }
        return 0;
    case Mode::Foreground: {
        const int lockFd = lockService(dir);
        if (lockFd < 0) {
            std::fprintf(stderr, "a local service already runs for %s\n", dir.c_str());
            return 1;
        }
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) return 1;
        blockStopSignals();
        // The settings are printed once the service is up.
        std::thread([fd = pipeFds[0], dir] {
            char buf[16];
            if (::read(fd, buf, sizeof buf) > 0 && std::strncmp(buf, "ready", 5) == 0)
                printArguments(readState(dir)["settings"]);
            ::close(fd);
        }).detach();
        return serve(dir, lockFd, pipeFds[1]);
    }
    }
    return 0;
}
