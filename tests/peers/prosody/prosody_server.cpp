/*
 * Runs a private Prosody instance for tests. The constructor makes a temporary folder. start
 * reserves the client port (and the proxy and component ports when extensions is set), makes or
 * reuses a certificate, writes prosody.cfg.lua and, with cyrus, a SASL config, registers the
 * configured users and launches the server. launch keeps the child process only once every needed
 * port accepts connections. Tool output collects in tools.log and the server's log in prosody.log
 * in that folder, which the destructor deletes.
 */
#include "peers/prosody/prosody_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace pv::test {

namespace {

constexpr auto kToolTimeout = std::chrono::seconds(60);
constexpr auto kStartTimeout = std::chrono::seconds(60);

bool canConnect(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// Opens the file in append mode on each call, so output from several tool runs collects in one
// file.
void appendLog(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::app) << text;
}

}  // namespace

// Checks only that /usr/bin/prosody is executable.
bool ProsodyServer::available() { return ::access("/usr/bin/prosody", X_OK) == 0; }

// mkdtemp fills in the XXXXXX in place, so the pattern string becomes the folder's name. data/ is
// the data_path written into the configuration.
ProsodyServer::ProsodyServer(ProsodyOptions options) : options_(std::move(options)) {
    std::string pattern = (std::filesystem::temp_directory_path() / "pv-prosody-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("prosody: mkdtemp failed");
    dir_ = pattern;
    std::filesystem::create_directories(dir_ / "data");
}

// Stops the server before deleting the folder it runs in. Removal errors are ignored through the
// error_code overload.
ProsodyServer::~ProsodyServer() {
    stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

std::string ProsodyServer::log() const {
    std::ifstream in(dir_ / "prosody.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// With cyrus, the password goes to saslpasswd2 on standard input, with the domain as realm and
// pvtest as the application, matching cyrus_application_name. Otherwise prosodyctl registers the
// user through the generated configuration file, which start writes before registering.
bool ProsodyServer::registerUser(const std::string& user, const std::string& password) {
    const auto tools = dir_ / "tools.log";
    ProgramResult r;
    if (options_.cyrus)
        r = runProgram({"saslpasswd2", "-c", "-p", "-f", (dir_ / "sasldb2").string(), "-u", options_.domain, "-a",
                        "pvtest", user},
                       kToolTimeout, password + "\n");
    else
        r = runProgram({"prosodyctl", "--config", (dir_ / "prosody.cfg.lua").string(), "register", user,
                        options_.domain, password},
                       kToolTimeout);
    appendLog(tools, r.output);
    return r.status == 0;
}

// Returns true at once if already running. When options_.port cannot be had, a default
// ReservedPort is used instead. The reservations come before the configuration because the file
// names their ports.
bool ProsodyServer::start() {
    if (process_) return true;
    if (!available()) return false;
    reservation_ = ReservedPort::exactly(options_.port);
    if (!reservation_) reservation_.emplace();
    port_ = reservation_->port();
    if (options_.extensions) {
        proxyReservation_.emplace();
        componentReservation_.emplace();
    }
    const auto d = dir_.string();
    if (!makeCertificate()) return false;
    const auto c = certificateFolder().string();

    std::string pluginPaths = "\"/usr/lib/prosody/modules\"";
    for (const auto& p : options_.pluginPaths) pluginPaths += "; \"" + p.string() + "\"";
    std::string modules = "\"roster\"; \"saslauth\"; \"tls\"; \"disco\"; \"presence\";";
    for (const auto& m : options_.modules) modules += " \"" + m + "\";";
    if (options_.extensions) modules += " \"ping\";";

    std::ofstream cfg(dir_ / "prosody.cfg.lua");
    cfg << "daemonize = false\n"
           "run_as_root = true\n"
           "pidfile = \"" << d << "/prosody.pid\"\n"
           "data_path = \"" << d << "/data\"\n"
           "interfaces = { \"127.0.0.1\" }\n"
           "c2s_ports = { " << port_ << " }\n"
           "s2s_ports = { }\nhttp_ports = { }\nhttps_ports = { }\nc2s_direct_tls_ports = { }\n"
           "log = { " << (options_.debugLog ? "debug" : "info") << " = \"" << d << "/prosody.log\" }\n"
           "plugin_paths = { " << pluginPaths << " }\n"
           "modules_enabled = { " << modules << " }\n"
           "modules_disabled = { \"s2s\"; \"offline\"; }\n"
           "c2s_require_encryption = " << (options_.requireEncryption ? "true" : "false") << "\n"
           "allow_unencrypted_plain_auth = true\n"
           "storage = \"internal\"\n"
           "certificates = \"" << d << "/certs\"\n"
           "ssl = { key = \"" << c << "/key.pem\"; certificate = \"" << c << "/cert.pem\"; }\n";
    // extraConfig goes after the global settings and before any VirtualHost or Component line, so
    // its lines stay global.
    cfg << options_.extraConfig;
    if (options_.cyrus) {
        cfg << "authentication = \"cyrus\"\n"
               "cyrus_application_name = \"pvtest\"\n"
               "cyrus_service_realm = \"" << options_.domain << "\"\n"
               "disable_sasl_mechanisms = { }\n";
        // The file is named after the application and found through SASL_CONF_PATH, which launch
        // sets to this folder.
        std::ofstream sasl(dir_ / "pvtest.conf");
        sasl << "pwcheck_method: auxprop\nauxprop_plugin: sasldb\nsasldb_path: " << d
             << "/sasldb2\nmech_list: DIGEST-MD5 PLAIN\n";
    } else {
        cfg << "authentication = \"internal_plain\"\n";
    }
    if (options_.extensions)
        cfg << extensionsConfig();
    else
        cfg << "VirtualHost \"" << options_.domain << "\"\n";
    cfg.close();
    // Registration waits until cfg.close(), because prosodyctl reads the finished file.
    for (auto& [user, password] : options_.users)
        if (!registerUser(user, password)) return false;
    return launch();
}

// A certificateFolder that already holds cert.pem and key.pem is reused untouched, so clients keep
// trusting it. Otherwise openssl makes a self-signed RSA pair valid for 3650 days in a kept
// folder, or 2 days in the server's own folder, with the host as both CN and subjectAltName.
bool ProsodyServer::makeCertificate() {
    const std::filesystem::path folder = certificateFolder();
    const bool kept = !options_.certificateFolder.empty();
    std::error_code ec;
    if (kept && std::filesystem::exists(folder / "cert.pem", ec) && std::filesystem::exists(folder / "key.pem", ec))
        return true;
    const auto f = folder.string();
    const auto made = runProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                                  f + "/key.pem", "-out", f + "/cert.pem", "-days", kept ? "3650" : "2", "-subj",
                                  "/CN=" + options_.certificateHost, "-addext",
                                  "subjectAltName=DNS:" + options_.certificateHost},
                                 kToolTimeout);
    appendLog(dir_ / "tools.log", made.output);
    return made.status == 0;
}

// The ports come from the reservations made in start, so this must run after them. The indented
// proxy65_address and component_secret lines belong to the Component lines above them.
std::string ProsodyServer::extensionsConfig() const {
    const std::string& domain = options_.domain;
    std::ostringstream cfg;
    cfg << "admins = {";
    for (const auto& a : options_.admins) cfg << " \"" << a << "\";";
    cfg << " }\n"
           "proxy65_ports = { " << proxyPort() << " }\n"
           "proxy65_interfaces = { \"127.0.0.1\" }\n"
           "component_ports = { " << componentPort() << " }\n"
           "component_interfaces = { \"127.0.0.1\" }\n"
           "VirtualHost \"" << domain << "\"\n"
           "Component \"conference." << domain << "\" \"muc\"\n"
           "Component \"pubsub." << domain << "\" \"pubsub\"\n"
           "Component \"proxy." << domain << "\" \"proxy65\"\n"
           "  proxy65_address = \"127.0.0.1\"\n"
           "Component \"gateway." << domain << "\"\n"
           "  component_secret = \"" << kComponentSecret << "\"\n";
    return cfg.str();
}

// Keeps the folder, reservations and configuration, so the restarted server has the same ports and
// data.
bool ProsodyServer::restart() {
    stop();
    return launch();
}

// -F keeps Prosody in the foreground, so the ChildProcess is the server itself. Polls every 50 ms
// for up to 60 seconds. If the process exits or the deadline passes, the local unique_ptr is
// dropped and false is returned.
bool ProsodyServer::launch() {
    const auto d = dir_.string();
    ChildProcess::Options o;
    o.arguments = {"prosody", "-F", "--config", (dir_ / "prosody.cfg.lua").string()};
    o.output = dir_ / "stdout.log";
    o.environment = {{"SASL_CONF_PATH", d}};
    auto process = std::make_unique<ChildProcess>(std::move(o));
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (process->running() && std::chrono::steady_clock::now() < deadline) {
        if (canConnect(port_) && (!options_.extensions || (canConnect(proxyPort()) && canConnect(componentPort())))) {
            process_ = std::move(process);
            return true;
        }
        // Nothing to wait on but the port itself.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Destroying the ChildProcess is what ends the server. The port reservations stay held, so restart
// can reuse them.
void ProsodyServer::stop() { process_.reset(); }

}  // namespace pv::test
