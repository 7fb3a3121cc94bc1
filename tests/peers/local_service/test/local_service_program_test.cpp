// parlavox-local-service as ./run.sh and its user run it: a service
// stopped and started again keeps the ports phones were given and the chat
// certificate they trust, moving only a port that someone took meanwhile;
// stopping when none runs says so.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "peers/kamailio/kamailio_server.h"
#include "peers/prosody/prosody_server.h"
#include "peers/support/child_process.h"
#include "support/temp_home.h"

namespace pv::test {
namespace {

namespace fs = std::filesystem;

// The time limit handed to runProgram for every run of the program, whether it starts the service
// or stops it.
constexpr auto kProgramTimeout = std::chrono::minutes(2);

class LocalServiceProgram : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test here drives a service that needs both servers, so without them the tests are
        // skipped instead of failed.
        if (!KamailioServer::available() || !ProsodyServer::available()) GTEST_SKIP() << "kamailio or prosody missing";
    }
    // Whatever the test left running goes with it.
    void TearDown() override {
        // started_ is never cleared by stop(), so a test that already stopped the service sends
        // --stop once more here; the second test shows that stopping when none runs still exits
        // with 0.
        if (started_) run("--stop");
    }

    ProgramResult run(const std::string& mode) {
        // The flag is set before the run, so an --ensure that fails or times out is still followed
        // by a --stop in TearDown.
        if (mode == "--ensure") started_ = true;
        // Each run is pointed at this test's own data directory, so the runs of one test share the
        // ports and certificate kept there while separate tests never do.
        return runProgram({PV_LOCAL_SERVICE_PROGRAM, mode, "--data", dir_.string()}, kProgramTimeout);
    }

    // The program's settings "--ensure" printed ("-key" then its value).
    std::map<std::string, std::string> ensure() {
        // A failed start is recorded but not fatal here; the map then usually lacks keys, which
        // the callers' ASSERT_TRUE on count catches before any at() can throw.
        const ProgramResult r = run("--ensure");
        EXPECT_EQ(r.status, 0) << r.output;
        std::map<std::string, std::string> settings;
        std::istringstream lines(r.output);
        std::string key, value;
        // A line is taken as a key only if it starts with '-' and has more than that one
        // character, and the line after it is then consumed as its value even if it too starts
        // with '-'. A key on the last line is dropped and a repeated key keeps its last value.
        // Example: the lines "-cmServer" and "host:port" give settings["cmServer"] == "host:port".
        while (std::getline(lines, key))
            if (key.size() > 1 && key[0] == '-' && std::getline(lines, value)) settings[key.substr(1)] = value;
        return settings;
    }

    void stop() {
        // Unlike TearDown's --stop, a stop inside a test must succeed.
        const ProgramResult r = run("--stop");
        EXPECT_EQ(r.status, 0) << r.output;
    }

    std::string serviceLog() const {
        // A missing log file reads as an empty string, so the caller's find then fails and prints
        // nothing useful.
        std::ifstream in(dir_ / "local-service.log");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    TempHome home_;
    // dir_ is declared after home_, so it is initialised from a temporary home that already
    // exists.
    fs::path dir_ = home_.path() / "local-service";
    bool started_ = false;
};

int portOf(const std::string& address) { return std::stoi(address.substr(address.rfind(':') + 1)); }

// A listening socket on the loopback port, as another program would hold it.
int occupy(int port) {
    // SOCK_CLOEXEC keeps this socket out of the program runs the test starts while holding it, so
    // only the test owns the port.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    // A failed bind or listen is recorded but the descriptor is still returned, and the caller
    // closes it either way.
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(fd, 1), 0);
    return fd;
}

std::string fileText(const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(LocalServiceProgram, KeepsItsPortsAndCertificateAcrossARestartAndMovesOnlyAPortThatIsTaken) {
    const auto first = ensure();
    const char* const kept[] = {"accountServer", "cmServer", "chatServerPort", "microblogServer",
                                "chatTrustedCertificates"};
    // Asserting each key first means the at() calls below cannot throw on the first run's
    // settings.
    for (const char* key : kept) ASSERT_TRUE(first.count(key)) << key;
    // The certificate's text is compared, not only its path, so a restart that rewrote the same
    // file with a new certificate would fail.
    const std::string certificate = fileText(first.at("chatTrustedCertificates"));
    ASSERT_NE(certificate.find("BEGIN CERTIFICATE"), std::string::npos);
    stop();
    const auto again = ensure();
    for (const char* key : kept) EXPECT_EQ(again.at(key), first.at(key)) << key;
    EXPECT_EQ(fileText(again.at("chatTrustedCertificates")), certificate);
    stop();

    const int accountPort = portOf(first.at("accountServer"));
    // The port is taken while no service runs, so the next --ensure finds it busy when it tries to
    // listen again.
    const int holder = occupy(accountPort);
    const auto moved = ensure();
    ::close(holder);
    EXPECT_NE(moved.at("accountServer"), first.at("accountServer"));
    // Only the taken port may change: the other three servers must come back exactly where the
    // first run put them.
    for (const char* key : {"cmServer", "chatServerPort", "microblogServer"})
        EXPECT_EQ(moved.at(key), first.at(key)) << key;
    // The log line must name both the old port and the new one read from the moved settings.
    EXPECT_NE(serviceLog().find("the account server's port " + std::to_string(accountPort) +
                                " is taken; it now listens on " + std::to_string(portOf(moved.at("accountServer")))),
              std::string::npos)
        << serviceLog();
}

TEST_F(LocalServiceProgram, StoppingWhenNoneRunsSaysSo) {
    // No --ensure runs in this test, so started_ stays false and TearDown does not stop anything
    // again.
    const ProgramResult r = run("--stop");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.output.find("no local service runs for " + dir_.string()), std::string::npos) << r.output;
    // The reply must be plain text, with no JSON in it.
    EXPECT_EQ(r.output.find("JSON"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace pv::test
