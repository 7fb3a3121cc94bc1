// The whole system's outside parties on one machine, on loopback: the
// account server (the tests' double with the state of LocalAccounts), the
// chat server (Prosody), the call manager (Kamailio behind the NAT relay
// that speaks the phones' compressed transport) and the microblog service
// (the tests' double). ./run.sh starts it
// through parlavox-local-service when no account server is configured;
// tests start it themselves. Every peer binds a free port and reports it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/value.h"

namespace pv::test {

class AccountServerDouble;
class ChatDataUpdates;
class KamailioServer;
class LocalAccounts;
class MicroblogServerDouble;
class MissedCallWatcher;
class ProsodyServer;
class SipNatRelay;
class ReservedPort;

// The push command built with the program.
std::filesystem::path localServicePushCommand();

// The ports phones know the service by; 0 for none yet.
struct LocalServicePorts {
    std::uint16_t accountServer = 0;
    std::uint16_t microblogServer = 0;
    std::uint16_t chatServer = 0;
    std::uint16_t callManager = 0;
    bool operator==(const LocalServicePorts&) const = default;
};

struct LocalServiceOptions {
    // Where users and their lines are kept across restarts, with the ports
    // (ports.json), the chat server's certificate (chat/) and the call
    // manager's registrations (call-manager/: Kamailio's location table and
    // the relay's upstream port of each phone): a service started again for
    // the same folder takes the same ports and the same certificate, so
    // phones still running find and trust it, and can call and be called at
    // once, without registering again; a port someone else has taken
    // meanwhile is replaced by a free one, with a log line.
    // Nothing is kept when empty.
    std::filesystem::path dataDirectory;
    // The push command and the registry folder it looks tokens up in (its
    // default when empty); no pushes without a command.
    std::filesystem::path pushCommand = localServicePushCommand();
    std::filesystem::path pushRegistry;
};

class LocalService {
public:
    explicit LocalService(LocalServiceOptions options = {});
    ~LocalService();
    LocalService(const LocalService&) = delete;
    LocalService& operator=(const LocalService&) = delete;

    // Starts every peer; false with the reason when one does not come up.
    bool start(std::string* error = nullptr);
    void stop();

    LocalServicePorts ports() const;
    std::string accountServer() const;  // "http://127.0.0.1:<port>"
    std::string callManager() const;    // "127.0.0.1:<relay port>", what phones register at
    std::string chatHost() const { return "127.0.0.1"; }
    std::uint16_t chatPort() const;
    std::string microblogServer() const;  // "http://127.0.0.1:<port>" 
    // The chat server's self-signed certificate, for "localhost".
    std::filesystem::path chatCertificate() const;

    // The program's settings that point it at this service (given on its
    // command line as "-key value").
    Dictionary programSettings() const;

    LocalAccounts& accounts() { return *accounts_; }
    MicroblogServerDouble& microblog() { return *microblog_; }
    // The last SMS code for the number.
    std::optional<std::string> lastCode(const std::string& mobile) const;

    struct Push {
        std::string token;
        std::string payload;
        int status = -1;  // the push command's exit status
        std::string output;
    };
    // Pushes sent so far, and a wait for the n-th to be done.
    std::vector<Push> pushes() const;
    bool waitForPushes(std::size_t n, std::chrono::milliseconds timeout) const;

    // Logs of the servers, for failure messages.
    std::string diagnostics() const;

private:
    void keepPorts(const LocalServicePorts& wanted);
    void pushWorker();
    void queuePush(const std::string& token, const Value& payload);

    LocalServiceOptions options_;
    std::unique_ptr<SipNatRelay> relay_;
    std::unique_ptr<KamailioServer> kamailio_;
    std::unique_ptr<ProsodyServer> prosody_;
    std::unique_ptr<ReservedPort> dataUpdatePort_;
    std::unique_ptr<ChatDataUpdates> dataUpdates_;
    std::unique_ptr<AccountServerDouble> accountServer_;
    std::unique_ptr<MicroblogServerDouble> microblog_;
    std::unique_ptr<LocalAccounts> accounts_;
    std::unique_ptr<MissedCallWatcher> watcher_;

    mutable std::mutex pushMutex_;
    mutable std::condition_variable pushChanged_;
    std::deque<Push> queued_;
    std::vector<Push> sent_;
    bool stopping_ = false;
    std::thread pushThread_;
};

}  // namespace pv::test
