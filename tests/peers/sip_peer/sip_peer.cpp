/*
 * Runs the test softphone as an interactive child process in a fresh temporary home and turns its
 * line protocol into blocking calls. The constructor builds the command line from Options and
 * points the child's output at peer.log in that home. send writes command lines; waitFor, poll and
 * the waitFor wrappers read event lines and keep every one in events_, so a later wait can match a
 * line an earlier one already read. finish sends quit only once and keeps the stats line and exit
 * status; the destructor calls it before removing the home.
 */
#include "peers/sip_peer/sip_peer.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace pv::test {

SipPeer::SipPeer(Options options) {
    // mkdtemp fills in the trailing XXXXXX in place, so pattern becomes the name of the directory
    // it created; it needs a writable buffer, hence data() on a non-const string.
    std::string pattern = (std::filesystem::temp_directory_path() / "pv-sip-peer-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("sip peer: mkdtemp failed");
    home_ = pattern;
    ChildProcess::Options o;
    o.arguments = {PV_SIP_PEER_PROGRAM, "--home", home_.string(), "--line", options.line};
    if (!options.callManager.empty())
        o.arguments.insert(o.arguments.end(), {"--cm", options.callManager, "--password", options.password});
    if (!options.callsFrom.empty()) o.arguments.insert(o.arguments.end(), {"--calls-from", options.callsFrom});
    if (options.autoAnswer) o.arguments.push_back("--auto-answer");
    // Both paths travel in one argument joined by a colon, e.g. in.wav and out.wav give --audio
    // in.wav:out.wav; with only one set, the other side of the colon is empty.
    if (!options.audioIn.empty() || !options.audioOut.empty())
        o.arguments.insert(o.arguments.end(), {"--audio", options.audioIn + ":" + options.audioOut});
    // Each pair becomes its own --set key=value, in the order given, e.g. {enableSABLE, false}
    // gives --set enableSABLE=false.
    for (const auto& [key, value] : options.settings) o.arguments.insert(o.arguments.end(), {"--set", key + "=" + value});
    o.output = home_ / "peer.log";
    o.interactive = true;
    process_ = std::make_unique<ChildProcess>(std::move(o));
}

SipPeer::~SipPeer() {
    // finish comes first so the peer quits and writes its recording while its home still exists;
    // the directory is removed last, with errors swallowed through ec.
    finish();
    process_.reset();
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
}

bool SipPeer::send(const std::string& command) { return process_->writeLine(command); }

std::optional<std::string> SipPeer::waitFor(const std::function<bool(const std::string&)>& condition,
                                            std::chrono::milliseconds timeout) {
    // Lines already read by an earlier wait or poll are checked first, so an event that arrived
    // before this wait began is still found; the first match in arrival order wins.
    for (const auto& e : events_)
        if (condition(e)) return e;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // The remaining time is recomputed each round, so the total wait never passes the deadline
        // however many unmatched lines arrive.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        auto line = process_->readLine(left);
        if (!line) return std::nullopt;
        events_.push_back(*line);
        if (condition(*line)) return line;
    }
}

std::size_t SipPeer::poll() {
    std::size_t taken = 0;
    // A zero time-out takes only lines already available, so poll never blocks.
    while (auto line = process_->readLine(std::chrono::milliseconds(0))) {
        events_.push_back(*line);
        ++taken;
    }
    return taken;
}

std::optional<std::string> SipPeer::waitForPrefix(const std::string& prefix, std::chrono::milliseconds timeout) {
    return waitFor([&](const std::string& l) { return l.rfind(prefix, 0) == 0; }, timeout);
}

std::optional<std::string> SipPeer::waitForCallState(int state, std::chrono::milliseconds timeout) {
    return waitFor(
        [&](const std::string& l) {
            // A line of another kind fails the kind test, and one too short to parse leaves s at
            // -1.
            std::istringstream words(l);
            std::string kind;
            int id = -1, s = -1;
            words >> kind >> id >> s;
            return kind == "call" && s == state;
        },
        timeout);
}

std::uint16_t SipPeer::port() {
    const auto ready = waitForPrefix("ready ");
    // The port follows the six characters of "ready ", e.g. "ready 5060" gives 5060; no ready line
    // within the default time-out gives 0.
    return ready ? static_cast<std::uint16_t>(std::stoi(ready->substr(6))) : 0;
}

std::string SipPeer::finish() {
    // Only the first call quits the peer; later calls, including the destructor's, return the kept
    // stats line.
    if (finished_) return stats_;
    finished_ = true;
    send("quit");
    // Cleaning up ends its calls and writes its recording: as long as it
    // takes on a busy machine, while it keeps running.
    if (const auto line = waitForPrefix("stats ", std::chrono::minutes(2))) stats_ = *line;
    // The exit status stays empty when the process has not ended within two minutes, and the peer
    // is then stopped.
    exitStatus_ = process_->wait(std::chrono::minutes(2));
    if (!exitStatus_) process_->stop();
    return stats_;
}

std::string SipPeer::log() const {
    std::ifstream in(home_ / "peer.log");
    std::stringstream s;
    s << "events:";
    // Each event is bracketed so empty lines and spaces stay visible, e.g. events: [ready 5060]
    // [reg 200], followed by the log file.
    for (const auto& e : events_) s << " [" << e << "]";
    s << "\n" << in.rdbuf();
    return s.str();
}

}  // namespace pv::test
