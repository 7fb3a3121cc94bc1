/*
 * Starts, connects and stops the local service that phones run against: a SIP relay in front of
 * Kamailio, Prosody with a data-update module, the account and microblog server doubles, and
 * LocalAccounts wired to them through hooks. start brings the parts up in a fixed order, asks for
 * the ports kept in the data directory's ports.json and writes them back when any moved; stop
 * takes them down in the order their threads and callbacks depend on each other. Missed calls flow
 * from the relay's observer through the watcher into LocalAccounts, whose push hook queues pushes
 * for one worker thread that runs the push command and records each result for pushes and
 * waitForPushes.
 */
#include "peers/local_service/local_service.h"

#include <fstream>
#include <iterator>

#include "json/object_json_writing.h"
#include "json/string_json_parsing.h"
#include "peers/account_server/account_server_double.h"
#include "peers/local_service/chat_data_updates.h"
#include "peers/kamailio/kamailio_server.h"
#include "peers/local_service/local_accounts.h"
#include "peers/local_service/missed_call_watcher.h"
#include "peers/microblog_server/microblog_server_double.h"
#include "peers/prosody/prosody_server.h"
#include "peers/sip_relay/sip_nat_relay.h"
#include "peers/support/child_process.h"
#include "core/log.h"
#include "support/reserved_port.h"

namespace pv::test {

namespace {
// The longest a single run of the push command may take.
constexpr auto kPushTimeout = std::chrono::seconds(30);
// How long start waits for Prosody's data-update module to open its port before giving up.
constexpr auto kModuleStartTimeout = std::chrono::seconds(30);

constexpr const char* kPortsFile = "ports.json";

// Ties each port's key in ports.json and its name in the log to its LocalServicePorts member, so
// reading, writing and the moved-port warnings all walk one table.
struct PortName {
    const char* key;  // in ports.json
    const char* what;  // in the log
    std::uint16_t LocalServicePorts::*port;
};
constexpr PortName kPortNames[] = {
    {"accountServer", "account server", &LocalServicePorts::accountServer},
    {"microblogServer", "microblog service", &LocalServicePorts::microblogServer},
    {"chatServer", "chat server", &LocalServicePorts::chatServer},
    {"callManager", "call manager", &LocalServicePorts::callManager},
};

// No directory, no file or unparsable text gives all ports 0; only numbers from 1 to 65535 are
// taken, so {"chatServer": 70000} leaves chatServer at 0.
LocalServicePorts readPorts(const std::filesystem::path& dir) {
    LocalServicePorts ports;
    if (dir.empty()) return ports;
    std::ifstream in(dir / kPortsFile);
    if (!in) return ports;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const Value kept = JSONValue(text).value_or(Value());
    for (const PortName& name : kPortNames) {
        const Value& port = kept[name.key];
        if (port.isNumber() && port.toInt64() > 0 && port.toInt64() < 65536)
            ports.*name.port = static_cast<std::uint16_t>(port.toInt64());
    }
    return ports;
}

// Writes ports.json.tmp and renames it over ports.json, so ports.json is never half written; false
// when the write or the rename fails.
bool writePorts(const std::filesystem::path& dir, const LocalServicePorts& ports) {
    Dictionary kept;
    for (const PortName& name : kPortNames) kept.set(name.key, static_cast<int>(ports.*name.port));
    const std::filesystem::path temp = dir / (std::string(kPortsFile) + ".tmp");
    {
        std::ofstream out(temp);
        out << JSONRepresentation(Value(kept)).value_or("{}");
        // The stream state is checked before the block closes the file.
        if (!out) return false;
    }
    std::error_code ec;
    std::filesystem::rename(temp, dir / kPortsFile, ec);
    return !ec;
}
}

std::filesystem::path localServicePushCommand() { return PV_PUSH_COMMAND; }

LocalService::LocalService(LocalServiceOptions options) : options_(std::move(options)) {}

LocalService::~LocalService() { stop(); }

// Every failure goes through fail, which stops whatever has already started; error, when given,
// gets the reason with the failing server's log.
bool LocalService::start(std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        stop();
        return false;
    };
    if (!KamailioServer::available()) return fail("Kamailio is not installed (scripts/install-deps.sh installs it)");
    if (!ProsodyServer::available()) return fail("Prosody is not installed (scripts/install-deps.sh installs it)");
    // Without a data directory every path stays empty and nothing is kept on disk.
    const auto callManagerData =
        options_.dataDirectory.empty() ? std::filesystem::path() : options_.dataDirectory / "call-manager";
    if (!options_.dataDirectory.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(options_.dataDirectory / "chat", ec);
        std::filesystem::create_directories(callManagerData, ec);
        // Restricts the data directory, which holds the accounts file and chat certificate, to its
        // owner; errors in these three steps are ignored.
        std::filesystem::permissions(options_.dataDirectory, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, ec);
    }
    const LocalServicePorts wanted = readPorts(options_.dataDirectory);

    // The relay first: it takes back the upstream ports Kamailio's kept
    // locations name before anything else can.
    relay_ = std::make_unique<SipNatRelay>(wanted.callManager,
                                           callManagerData.empty() ? callManagerData : callManagerData / "relay-phones");
    // Kamailio takes the relay's phone-side port; the relay learns Kamailio's own port only once
    // Kamailio has started.
    kamailio_ = std::make_unique<KamailioServer>(relay_->phoneSidePort(),
                                                 callManagerData.empty() ? callManagerData : callManagerData / "locations");
    if (!kamailio_->start()) return fail("Kamailio did not start:\n" + kamailio_->log());
    relay_->setServerPort(kamailio_->port());

    ProsodyOptions chat;
    // The application names the chat server's port 5222 inside its addresses' domain.
    chat.domain = chatHost() + ":5222";
    chat.modules = {"parlavox_local_presence", "parlavox_data_update"};
    // Reserved before Prosody starts, so its configuration can name the port.
    dataUpdatePort_ = std::make_unique<ReservedPort>();
    chat.extraConfig = ChatDataUpdates::prosodyConfig(dataUpdatePort_->port());
    chat.debugLog = options_.dataDirectory.empty();  // tests read every stanza; ./run.sh's service runs for days
    chat.pluginPaths = {PV_LOCAL_SERVICE_PROSODY_MODULES};
    chat.port = wanted.chatServer;
    // Phones trust this certificate by its path: it stays with the data.
    if (!options_.dataDirectory.empty()) chat.certificateFolder = options_.dataDirectory / "chat";
    prosody_ = std::make_unique<ProsodyServer>(chat);
    if (!prosody_->start()) return fail("Prosody did not start:\n" + prosody_->log());
    dataUpdates_ = std::make_unique<ChatDataUpdates>(dataUpdatePort_->port());
    // The module opens its port as Prosody loads it, beside the client port.
    const auto deadline = std::chrono::steady_clock::now() + kModuleStartTimeout;
    // Polls every 20 ms until the module answers or 30 seconds pass.
    while (!dataUpdates_->ready()) {
        if (std::chrono::steady_clock::now() > deadline)
            return fail("Prosody's data-update module did not open its port:\n" + prosody_->log());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    // The worker runs before LocalAccounts exists, so the first queued push already has a
    // consumer.
    pushThread_ = std::thread([this] { pushWorker(); });

    accountServer_ = std::make_unique<AccountServerDouble>(wanted.accountServer);
    // Neither double keeps the requests it serves.
    accountServer_->setKeepsRequests(false);
    microblog_ = std::make_unique<MicroblogServerDouble>(wanted.microblogServer);
    microblog_->setKeepsRequests(false);
    LocalAccounts::Hooks hooks;
    // Sign-up succeeds only when all three succeed: the SIP line, the mobile number routed to that
    // line, and a chat login named by the kv id with the check token as its password.
    hooks.issueLine = [this](const LocalUser& user) {
        return kamailio_->addLine(user.lineNumber, user.linePassword) &&
               kamailio_->addNumber(user.mobile, user.lineNumber) &&
               prosody_->registerUser(std::to_string(user.kvId), user.checkToken);
    };
    hooks.microblogTokenValid = [this](const std::string& uid, const std::string& token, const std::string& secret) {
        // The token is valid when the microblog double maps it to the same uid the bind names.
        return microblog_->accessTokenUser(token, secret) == uid;
    };
    hooks.dataUpdate = [this](const LocalUser& user, const Value& message) {
        const auto text = JSONRepresentation(message);
        // Sent to the user's chat address, kv id at chat host:5222; a serialization or send that
        // fails is only logged.
        if (!text || !dataUpdates_->send(std::to_string(user.kvId) + "@" + chatHost() + ":5222", *text))
            log::writef(log::Level::Warning, "local service: the chat server did not take a data update for %d",
                        user.kvId);
    };
    // Users without a device token are logged and skipped; the others are queued, so the caller
    // does not wait for the push command.
    hooks.push = [this](const LocalUser& user, const Value& payload) {
        if (user.deviceToken.empty()) {
            log::writef(log::Level::Info, "local service: %s has no device token; no push", user.mobile.c_str());
            return;
        }
        queuePush(user.deviceToken, payload);
    };
    const auto file = options_.dataDirectory.empty() ? std::filesystem::path() : options_.dataDirectory / "accounts.json";
    accounts_ = std::make_unique<LocalAccounts>(*accountServer_, std::move(hooks), file);

    // The watcher reports callee and caller, which recordMissedCall takes as the dialled number
    // and the caller's line.
    watcher_ = std::make_unique<MissedCallWatcher>(
        [this](const std::string& callee, const std::string& caller) { accounts_->recordMissedCall(callee, caller); });
    relay_->setObserver([this](SipNatRelay::Direction d, const SipNatRelay::Phone& p, std::string_view m) {
        watcher_->observe(d, p, m);
    });
    keepPorts(wanted);
    return true;
}

// Phones keep the addresses they were given: the same ports after a
// restart, and a line for each one that had to move.
void LocalService::keepPorts(const LocalServicePorts& wanted) {
    // Only ports that were asked for (non-zero) and differ are warned about; ports.json is
    // rewritten when any port differs.
    const LocalServicePorts now = ports();
    for (const PortName& name : kPortNames)
        if (wanted.*name.port != 0 && wanted.*name.port != now.*name.port)
            log::writef(log::Level::Warning,
                        "local service: the %s's port %u is taken; it now listens on %u (phones still running must be "
                        "started again)",
                        name.what, wanted.*name.port, now.*name.port);
    if (!options_.dataDirectory.empty() && now != wanted && !writePorts(options_.dataDirectory, now))
        log::writef(log::Level::Warning, "local service: cannot keep the ports in %s",
                    (options_.dataDirectory / kPortsFile).c_str());
}

LocalServicePorts LocalService::ports() const {
    LocalServicePorts p;
    // A part that is not running reports port 0.
    if (accountServer_) p.accountServer = static_cast<std::uint16_t>(accountServer_->port());
    if (microblog_) p.microblogServer = static_cast<std::uint16_t>(microblog_->port());
    p.chatServer = chatPort();
    if (relay_) p.callManager = relay_->phoneSidePort();
    return p;
}

// Also run by the destructor and by a failed start, so each step must be harmless on parts that
// never started. The worker is told to stop under the lock so its wait sees stopping_; a push
// being run finishes first, and pushes still queued are dropped. The account server goes before
// LocalAccounts, which is its handler, the watcher before the accounts it calls, and Prosody
// before its reserved port.
void LocalService::stop() {
    // The relay first: its thread calls the watcher.
    relay_.reset();
    {
        std::lock_guard lock(pushMutex_);
        stopping_ = true;
    }
    pushChanged_.notify_all();
    if (pushThread_.joinable()) pushThread_.join();
    accountServer_.reset();
    microblog_.reset();
    watcher_.reset();
    accounts_.reset();
    dataUpdates_.reset();
    prosody_.reset();
    dataUpdatePort_.reset();
    kamailio_.reset();
}

// Empty when the service is not running, like the other addresses below.
std::string LocalService::accountServer() const { return accountServer_ ? accountServer_->baseAddress() : ""; }

std::string LocalService::callManager() const {
    return relay_ ? "127.0.0.1:" + std::to_string(relay_->phoneSidePort()) : "";
}

std::uint16_t LocalService::chatPort() const { return prosody_ ? prosody_->port() : 0; }

std::string LocalService::microblogServer() const { return microblog_ ? microblog_->baseAddress() : ""; }
std::filesystem::path LocalService::chatCertificate() const { return prosody_ ? prosody_->certificate() : std::filesystem::path(); }

// The settings a phone's program needs to reach this service; addresses are empty and the chat
// port 0 when it is not running.
Dictionary LocalService::programSettings() const {
    return Dictionary{{"accountServer", accountServer()},
                      {"cmServer", callManager()},
                      // No STUN on loopback: the phones see each other directly.
                      {"stunServer", ""},
                      // Several phones on one machine: each takes a free SIP port.
                      {"localPort", "0"},
                      {"chatServer", chatHost()},
                      {"chatServerPort", std::to_string(chatPort())},
                      // The chat server offers TLS, which the program takes: its certificate is self-signed.
                      {"chatTrustedCertificates", chatCertificate().string()},
                      {"chatTLSPeerName", "localhost"},
                      {"microblogServer", microblogServer()},
                      // The microblog double speaks plain HTTP on loopback only.
                      {"microblogAllowPlainHTTP", "YES"}};
}

std::optional<std::string> LocalService::lastCode(const std::string& mobile) const {
    return accounts_ ? accounts_->lastCode(mobile) : std::nullopt;
}

void LocalService::queuePush(const std::string& token, const Value& payload) {
    Push push;
    push.token = token;
    // Serialized at once; "{}" when the payload cannot be written as JSON.
    push.payload = JSONRepresentation(payload).value_or("{}");
    {
        std::lock_guard lock(pushMutex_);
        queued_.push_back(std::move(push));
    }
    pushChanged_.notify_all();
}

// Takes one push at a time and runs it without the lock, so queuePush and pushes are not held up,
// then records it in sent_ and wakes waitForPushes.
void LocalService::pushWorker() {
    std::unique_lock lock(pushMutex_);
    while (true) {
        pushChanged_.wait(lock, [&] { return stopping_ || !queued_.empty(); });
        if (stopping_) return;
        Push push = std::move(queued_.front());
        queued_.pop_front();
        lock.unlock();
        // Without a push command the push is still recorded, with status left as Push sets it and
        // "no push command" as its output.
        if (options_.pushCommand.empty()) {
            push.output = "no push command";
        } else {
            std::vector<std::string> args = {options_.pushCommand.string(), "--token", push.token};
            if (!options_.pushRegistry.empty()) args.insert(args.end(), {"--registry", options_.pushRegistry.string()});
            const auto result = runProgram(args, kPushTimeout, push.payload);
            push.status = result.status;
            push.output = result.output;
        }
        log::writef(push.status == 0 ? log::Level::Info : log::Level::Warning, "local service: push %s: %s",
                    push.payload.c_str(), push.output.c_str());
        lock.lock();
        sent_.push_back(std::move(push));
        pushChanged_.notify_all();
    }
}

std::vector<LocalService::Push> LocalService::pushes() const {
    std::lock_guard lock(pushMutex_);
    return sent_;
}

// True once at least n pushes have been recorded in total since start, not n new ones; false when
// the timeout passes first.
bool LocalService::waitForPushes(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(pushMutex_);
    return pushChanged_.wait_for(lock, timeout, [&] { return sent_.size() >= n; });
}

// The Kamailio and Prosody logs, each under its own heading, for whichever of them exists.
std::string LocalService::diagnostics() const {
    std::string out;
    if (kamailio_) out += "--- Kamailio\n" + kamailio_->log();
    if (prosody_) out += "--- Prosody\n" + prosody_->log();
    return out;
}

}  // namespace pv::test
