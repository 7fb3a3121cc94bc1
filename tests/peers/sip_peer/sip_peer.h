// A second softphone for tests: parlavox-sip-peer in its own process (the
// SIP bridge allows one stack per process), its own home, driven and read
// line by line. See sip_peer_main.cpp for the lines.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "peers/support/child_process.h"

namespace pv::test {

class SipPeer {
public:
    struct Options {
        // host:port the phone registers at; empty: a line of its own on
        // loopback, without registration, called at port().
        std::string callManager;
        // A line of its own takes calls only from this host:port (whatever
        // stands for the call manager), as a registered one from its registrar.
        std::string callsFrom;
        std::string line;
        std::string password;
        bool autoAnswer = false;
        // WAV files it talks from and records into (real-time); silence otherwise.
        std::string audioIn;
        std::string audioOut;
        // Softphone settings over the program's own ("enableSABLE", "false").
        std::vector<std::pair<std::string, std::string>> settings;

        // A line registered at the call manager, in silence.
        static Options registeredAt(std::string callManager, std::string line, std::string password,
                                    bool autoAnswer = false) {
            Options o;
            o.callManager = std::move(callManager);
            o.line = std::move(line);
            o.password = std::move(password);
            o.autoAnswer = autoAnswer;
            return o;
        }
    };

    explicit SipPeer(Options options);
    ~SipPeer();
    SipPeer(const SipPeer&) = delete;
    SipPeer& operator=(const SipPeer&) = delete;

    // Sends a command line ("dial 8001002", "answer", "hangup", "dtmf 12").
    bool send(const std::string& command);
    // Reads event lines until one satisfies the condition; that line, or
    // nothing on time-out or exit. Every line read is kept in events().
    std::optional<std::string> waitFor(const std::function<bool(const std::string&)>& condition,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(30));
    std::optional<std::string> waitForPrefix(const std::string& prefix,
                                             std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Takes in the event lines that have arrived, without waiting; how many.
    std::size_t poll();
    // "call <id> <state> ..." lines of this state.
    std::optional<std::string> waitForCallState(int state,
                                                std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // The SIP port it listens on, once it is ready (0 when it did not start).
    std::uint16_t port();
    // Quits and waits for the exit (its recording is written by then); its
    // "stats ..." line, empty when it gave none.
    std::string finish();
    // How the finished peer ended: 0 when cleanly; none while it runs or
    // when it had to be stopped. A crash or a race report in the peer shows
    // only here: nothing else reads its output.
    std::optional<int> exitStatus() const { return exitStatus_; }

    const std::vector<std::string>& events() const { return events_; }
    // Its stderr (the stack's and the platform's log), for failure messages.
    std::string log() const;
    const std::filesystem::path& home() const { return home_; }

private:
    std::filesystem::path home_;
    std::unique_ptr<ChildProcess> process_;
    std::vector<std::string> events_;
    bool finished_ = false;
    std::string stats_;
    std::optional<int> exitStatus_;
};

}  // namespace pv::test
