/*
 * Starts a program with posix_spawnp, with its standard streams wired to pipes, /dev/null or an
 * output file, and then tracks it by pid and, where the kernel offers one, by a process
 * descriptor. The exit status is stored in status_ only by reap, which running, wait and stop all
 * call, so once it is set no later call waits on the pid again. wait sleeps on the process
 * descriptor until it turns readable, or otherwise checks every 20 ms. runProgram runs a
 * non-interactive child into a temporary file, reads that file back once the child is gone and
 * deletes it.
 */
#include "peers/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace pv::test {

namespace {

// Keeps each inherited entry unless its name (the text before the first '=') is among added, then
// appends every added pair as name=value; for example, an added PARLAVOX_HOME replaces the
// inherited one rather than appearing twice.
std::vector<std::string> environmentWith(const std::vector<std::pair<std::string, std::string>>& added) {
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& [k, v] : added) replaced = replaced || k == name;
        if (!replaced) out.push_back(entry);
    }
    for (const auto& [k, v] : added) out.push_back(k + "=" + v);
    return out;
}

// The pointers point into strings and end with nullptr, as posix_spawn expects; they stay valid
// only while strings is neither resized nor destroyed.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Follows the shell convention: the exit code, or 128 plus the signal number, so SIGKILL (9) gives
// 137; -1 for any other status.
int exitStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

ChildProcess::ChildProcess(Options options) {
    int input[2] = {-1, -1};
    int output[2] = {-1, -1};
    // The pipes are O_CLOEXEC so that the child inherits only the ends that dup2 gives it. An
    // early return leaves pid_ at -1, so running() reports false.
    if ((!options.input.empty() || options.interactive) && ::pipe2(input, O_CLOEXEC) != 0) return;
    if (options.interactive && ::pipe2(output, O_CLOEXEC) != 0) return;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!options.workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
    if (input[0] >= 0)
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    const std::string outputFile = options.output.empty() ? "/dev/null" : options.output.string();
    // stderr is opened first so that, without an output pipe, stdout can be duplicated from it and
    // both append to the same file.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (output[1] >= 0)
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    else
        posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);

    // The program starts with no signal blocked and SIGPIPE at its default,
    // whatever this process did with them.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (options.processGroup) {
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    posix_spawnattr_setflags(&attributes, flags);
    group_ = options.processGroup;

    auto env = environmentWith(options.environment);
    auto envp = pointers(env);
    auto argv = pointers(options.arguments);
    // argv[0] is both the name looked up on PATH and the child's own argv[0].
    const int rc = ::posix_spawnp(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The child's ends are closed here; while this process still holds the write end of the output
    // pipe, reads would never see end of file after the child exits.
    if (input[0] >= 0) ::close(input[0]);
    if (output[1] >= 0) ::close(output[1]);
    if (rc != 0) {
        pid_ = -1;
        if (input[1] >= 0) ::close(input[1]);
        if (output[0] >= 0) ::close(output[0]);
        return;
    }
    // A program that does not read its input must not stall us.
    ::signal(SIGPIPE, SIG_IGN);
    if (options.interactive) {
        toChild_ = input[1];
        fromChild_ = output[0];
    } else if (input[1] >= 0) {
        // The whole input is written and then the pipe is closed, so the child sees end of file; a
        // failed write stops early. Input larger than the pipe buffer blocks here until the child
        // reads it.
        std::size_t written = 0;
        while (written < options.input.size()) {
            const ssize_t n = ::write(input[1], options.input.data() + written, options.input.size() - written);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            written += static_cast<std::size_t>(n);
        }
        ::close(input[1]);
    }
    // If pidfd_open fails, pidfd_ stays -1 and wait falls back to checking at intervals.
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
}

ChildProcess::~ChildProcess() {
    // Closing the input first lets a child that reads its standard input see end of file before
    // stop signals it.
    if (toChild_ >= 0) ::close(toChild_);
    stop();
    if (fromChild_ >= 0) ::close(fromChild_);
    if (pidfd_ >= 0) ::close(pidfd_);
}

bool ChildProcess::writeLine(const std::string& line) {
    if (toChild_ < 0) return false;
    const std::string text = line + "\n";
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(toChild_, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
    if (fromChild_ < 0) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // Lines already in pending_ are returned before any further read, so a single read that
        // brought several lines serves several calls.
        if (const auto end = pending_.find('\n'); end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fromChild_, POLLIN, 0};
        // The remaining time is clamped at zero, so a deadline that has passed still allows one
        // non-blocking check.
        const int n = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count())));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        char buf[4096];
        const ssize_t got = ::read(fromChild_, buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        // On end of file or an error, nothing is returned and any partial line stays in pending_.
        if (got <= 0) return std::nullopt;
        pending_.append(buf, static_cast<std::size_t>(got));
    }
}

// Returns true once the status is known or the pid can no longer be waited for (ECHILD). With
// WNOHANG it returns false while the child still runs.
bool ChildProcess::reap(int options) {
    if (pid_ <= 0 || status_) return true;
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, options);
    if (r == pid_) {
        status_ = exitStatus(status);
        return true;
    }
    return r < 0 && errno == ECHILD;
}

bool ChildProcess::running() { return pid_ > 0 && !reap(WNOHANG); }

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return -1;
    // A child that has already ended returns at once; -1 stands for one that was reaped without a
    // status being recorded.
    if (reap(WNOHANG)) return status_.value_or(-1);
    if (pidfd_ >= 0) {
        // The descriptor becomes readable when the process ends.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{pidfd_, POLLIN, 0};
            const int n = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count())));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            // A readable descriptor means the process has ended, so the blocking reap returns
            // promptly.
            if (reap(0)) return status_.value_or(-1);
        }
        // One last look after the timeout, in case the child ended just as the poll returned.
        return reap(WNOHANG) ? std::optional<int>(status_.value_or(-1)) : std::nullopt;
    }
    // No process descriptors on this kernel: look now and then.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (reap(WNOHANG)) return status_.value_or(-1);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return reap(WNOHANG) ? std::optional<int>(status_.value_or(-1)) : std::nullopt;
}

void ChildProcess::signal(int signal) {
    // A negative pid signals the whole group; setpgroup(0) gave the child a group whose id is its
    // own pid.
    if (group_)
        ::kill(-pid_, signal);
    else
        ::kill(pid_, signal);
}

void ChildProcess::stop(std::chrono::milliseconds grace) {
    if (pid_ <= 0 || reap(WNOHANG)) return;
    signal(SIGTERM);
    if (wait(grace)) return;
    // Killed while it is not yet reaped, so the group is still its own.
    signal(SIGKILL);
    // The blocking wait after SIGKILL collects the status, so no zombie is left behind.
    reap(0);
}

ProgramResult runProgram(const std::vector<std::string>& arguments, std::chrono::milliseconds timeout,
                         const std::string& input) {
    // mkstemp creates the file so its name is taken; the child then reopens it for appending.
    char pattern[] = "/tmp/pv-run-XXXXXX";
    const int fd = ::mkstemp(pattern);
    if (fd < 0) return {};
    ::close(fd);
    ProgramResult result;
    {
        // The fields are filled in order: arguments, output, workingDirectory, environment, input.
        ChildProcess child({arguments, pattern, {}, {}, input});
        // On timeout the child is stopped with half a second of grace, and result.status stays -1.
        if (auto status = child.wait(timeout))
            result.status = *status;
        else
            child.stop(std::chrono::milliseconds(500));
    }
    // The file is read only after the child's scope has ended, when its destructor has stopped it
    // and no more output can arrive.
    std::ifstream in(pattern);
    std::stringstream s;
    s << in.rdbuf();
    result.output = s.str();
    ::unlink(pattern);
    return result;
}

}  // namespace pv::test
