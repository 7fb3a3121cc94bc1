// Runs SIPp (Debian's sip-tester) as the call manager for one test: a
// scenario file on loopback, its own port, its own working folder; stopped
// when the object goes away.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/reserved_port.h"

namespace pv::test {

class Sipp {
public:
    struct Options {
        std::filesystem::path scenario;
        // Where SIPp sends its first request (client scenarios); 0 for a server scenario.
        std::uint16_t remotePort = 0;
        // Calls to complete before SIPp exits with their verdict.
        int calls = 1;
        // Only a net for a test that dies without stopping SIPp: the test's
        // own waits bound each step, and a slow machine must not hit this.
        std::chrono::seconds timeout{120};
        // Scenario variables ([$name]) and keywords ([name]).
        std::map<std::string, std::string> variables;
        std::map<std::string, std::string> keywords;
        // Anything else for SIPp's command line.
        std::vector<std::string> extraArguments;
    };

    explicit Sipp(Options options);
    ~Sipp();
    Sipp(const Sipp&) = delete;
    Sipp& operator=(const Sipp&) = delete;

    std::uint16_t port() const { return port_.port(); }

    // Waits for SIPp to exit; its exit code (0: every call passed), or
    // nullopt when it is still running after the wait.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    // SIPp's own output and its error log, for failure messages.
    std::string diagnostics() const;

private:
    std::filesystem::path dir_;
    ReservedPort port_;
    // SIPp binds its media port and the port two above it (video).
    ReservedPort mediaPorts_{3};
    pid_t pid_ = -1;
    std::optional<int> exitCode_;
};

}  // namespace pv::test
