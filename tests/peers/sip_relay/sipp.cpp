/*
 * Runs SIPp as a child process in a fresh temporary directory, on its reserved signalling and
 * media ports, with its output and traces written to files there. wait() polls for the exit and
 * caches the code; the destructor stops a child still running, escalating from SIGTERM to SIGKILL,
 * and removes the directory, which diagnostics() reads back from.
 */
#include "peers/sip_relay/sipp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace pv::test {

Sipp::Sipp(Options options) {
    // mkdtemp replaces the XXXXXX in place, hence the mutable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "pv-sipp-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("sipp: mkdtemp failed");
    dir_ = pattern;

    std::vector<std::string> args = {"sipp",
                                     "-sf", options.scenario.string(),
                                     "-i", "127.0.0.1",
                                     "-p", std::to_string(port_.port()),
                                     "-mp", std::to_string(mediaPorts_.port()),
                                     "-ci", "127.0.0.1",
                                     "-nostdin",
                                     "-timeout", std::to_string(options.timeout.count()) + "s",
                                     "-timeout_error",
                                     "-m", std::to_string(options.calls),
                                     "-trace_err", "-error_file", (dir_ / "errors.log").string(),
                                     "-trace_msg", "-message_file", (dir_ / "messages.log").string()};
    // Each entry becomes three arguments, e.g. {"user", "alice"} gives "-set user alice".
    for (const auto& [name, value] : options.variables) args.insert(args.end(), {"-set", name, value});
    for (const auto& [name, value] : options.keywords) args.insert(args.end(), {"-key", name, value});
    args.insert(args.end(), options.extraArguments.begin(), options.extraArguments.end());
    // The remote address goes last, as SIPp's positional argument; a server scenario leaves it
    // out.
    if (options.remotePort) args.push_back("127.0.0.1:" + std::to_string(options.remotePort));

    std::vector<char*> argv;
    // argv points into args, which must outlive the spawn call.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's relative paths resolve in dir_.
    posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    const std::string out = (dir_ / "output.log").string();
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The actions run in order: stdout is opened on output.log first, then stderr joins it.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const int rc = ::posix_spawnp(&pid_, "sipp", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        pid_ = -1;
        throw std::runtime_error("sipp: cannot start (is sip-tester installed?)");
    }
}

Sipp::~Sipp() {
    // A set exitCode_ means the child was already reaped, so it is not signalled again.
    if (pid_ > 0 && !exitCode_) {
        ::kill(pid_, SIGTERM);
        // Two seconds for SIGTERM; after SIGKILL a blocking waitpid reaps the child.
        if (!wait(std::chrono::milliseconds(2000))) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing.
    std::filesystem::remove_all(dir_, ec);
}

std::optional<int> Sipp::wait(std::chrono::milliseconds timeout) {
    // Repeated calls return the cached code; with no child it returns nullopt.
    if (exitCode_ || pid_ <= 0) return exitCode_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            // A death by signal reads as 128 plus the signal, e.g. SIGTERM (15) gives 143.
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return exitCode_;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        // waitpid has no timeout, so WNOHANG is polled every 10 ms until the deadline.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string Sipp::diagnostics() const {
    std::ostringstream out;
    for (const char* name : {"output.log", "errors.log", "messages.log"}) {
        std::ifstream in(dir_ / name);
        // A log SIPp never wrote is skipped.
        if (!in) continue;
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A long run's message trace: its end is where it went wrong.
        constexpr std::size_t kTail = 32 * 1024;
        // Keeps the last 32 KiB, e.g. a 40000-byte trace becomes "[...]" and its final 32768
        // bytes.
        if (text.size() > kTail) text = "[...]\n" + text.substr(text.size() - kTail);
        out << "--- sipp " << name << " ---\n" << text << "\n";
    }
    return out.str();
}

}  // namespace pv::test
