// A program that a peer runs: started without a shell (argument vector,
// own output file, own working folder), waited for on its process descriptor
// rather than by polling, and stopped with SIGTERM, then SIGKILL.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pv::test {

class ChildProcess {
public:
    struct Options {
        std::vector<std::string> arguments;  // arguments[0] is looked up on PATH
        std::filesystem::path output;        // stdout and stderr (appended); /dev/null when empty
        std::filesystem::path workingDirectory;
        std::vector<std::pair<std::string, std::string>> environment;  // added to ours
        std::string input;                   // written to its standard input, then closed
        // Standard input and output stay pipes of ours (writeLine, readLine);
        // stderr goes to the output file.
        bool interactive = false;
        // A group of its own, signalled whole: for servers that fork workers.
        bool processGroup = false;
    };

    // Starts the program; running() tells whether that worked.
    explicit ChildProcess(Options options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool running();
    pid_t pid() const { return pid_; }

    // Waits for the exit; its status (exit code, or 128 + signal), nothing
    // when it still runs after the timeout.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    // SIGTERM, and SIGKILL when it has not ended within the grace period.
    void stop(std::chrono::milliseconds grace = std::chrono::seconds(5));

    // Interactive programs: one line to its input; the next line it printed
    // (without the line end), nothing when none came within the timeout or
    // it closed its output.
    bool writeLine(const std::string& line);
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);

private:
    bool reap(int options);

    void signal(int signal);

    pid_t pid_ = -1;
    int pidfd_ = -1;
    bool group_ = false;
    int toChild_ = -1;
    int fromChild_ = -1;
    std::string pending_;
    std::optional<int> status_;
};

// Runs a program to its end (at most the timeout, then it is killed); its
// exit status and what it printed.
struct ProgramResult {
    int status = -1;
    std::string output;
};
ProgramResult runProgram(const std::vector<std::string>& arguments, std::chrono::milliseconds timeout,
                         const std::string& input = {});

}  // namespace pv::test
