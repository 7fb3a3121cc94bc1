/*
 * Runs a throwaway Prosody for the tests. The constructor makes a private temporary directory.
 * start takes a port from a reservation, creates a self-signed certificate with openssl, writes
 * the config, registers the configured users and forks prosody in the foreground. It then polls
 * the port until the server accepts connections. stop sends SIGTERM and falls back to SIGKILL; the
 * destructor stops the server and deletes the directory. run starts each external tool without a
 * shell, appending its output to a log in that directory.
 */
#include "chat/support/prosody_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace pv::test {

namespace {
// Runs a program with arguments (no shell), stdout and stderr to a file, and
// optional text on its standard input; answers its exit status.
int run(const std::vector<std::string>& args, const std::filesystem::path& output, const std::string& input = {},
        const std::vector<std::string>& env = {}) {
    // The pipe becomes the child's standard input. Standard output and error are appended to the
    // output file; if that file cannot be opened, the child keeps the parent's streams.
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[0], 0);
        close(pipeFds[0]);
        close(pipeFds[1]);
        int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
            close(fd);
        }
        // The "NAME=value" entries change only the child's environment, because this runs after
        // fork.
        for (auto& e : env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // execvp searches PATH. If it fails, _exit(127) leaves the child without running exit
        // handlers, and 127 is non-zero, so callers see a failure.
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(pipeFds[0]);
    // The write end is closed whether or not input was given, so the child reads end of file
    // rather than waiting for more.
    if (!input.empty()) (void)!write(pipeFds[1], input.data(), input.size());
    close(pipeFds[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal reports -1, just as a failed pipe does.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One TCP connect attempt to loopback; it succeeds once Prosody is listening on the port.
bool canConnect(std::uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}
}  // namespace

bool ProsodyServer::available() { return access("/usr/bin/prosody", X_OK) == 0; }

ProsodyServer::ProsodyServer(ProsodyOptions options) : options_(std::move(options)) {
    // mkdtemp replaces the X's in place, which is why the pattern is a writable array, and creates
    // a unique directory.
    char pattern[] = "/tmp/pv-prosody-XXXXXX";
    dir_ = mkdtemp(pattern);
    std::filesystem::create_directories(dir_ / "data");
}

// The server is stopped before the directory is removed, because it writes its log and data there.
ProsodyServer::~ProsodyServer() {
    stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

// Reads Prosody's debug log, which the config points at prosody.log; if the file is missing the
// result is empty.
std::string ProsodyServer::log() const {
    std::ifstream in(dir_ / "prosody.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool ProsodyServer::registerUser(const std::string& user, const std::string& password) {
    // Cyrus mode: saslpasswd2 creates the user in the test's own sasldb2, with realm domain_ and
    // application name pvtest to match the Cyrus settings in the config. It reads the password
    // from standard input, hence the newline.
    if (options_.cyrus)
        return run({"saslpasswd2", "-c", "-p", "-f", (dir_ / "sasldb2").string(), "-u", domain_, "-a", "pvtest", user},
                   dir_ / "tools.log", password + "\n") == 0;
    // prosodyctl reads the generated config, so this works only after start has written and closed
    // it.
    return run({"prosodyctl", "--config", (dir_ / "prosody.cfg.lua").string(), "register", user, domain_, password},
               dir_ / "tools.log") == 0;
}

bool ProsodyServer::start() {
    // Returns before reserving a port or creating any files when Prosody is absent.
    if (!available()) return false;
    reservation_.emplace();
    port_ = reservation_->port();
    const auto d = dir_.string();
    // The certificate's CN and subjectAltName both carry certificateHost, so a client that checks
    // the name against that host accepts it. It is valid for 2 days.
    if (run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "/key.pem", "-out",
             d + "/cert.pem", "-days", "2", "-subj", "/CN=" + options_.certificateHost, "-addext",
             "subjectAltName=DNS:" + options_.certificateHost},
            dir_ / "tools.log") != 0)
        return false;
    std::ofstream cfg(dir_ / "prosody.cfg.lua");
    cfg << "daemonize = false\n"
           "run_as_root = true\n"
           "pidfile = \"" << d << "/prosody.pid\"\n"
           "data_path = \"" << d << "/data\"\n"
           "interfaces = { \"127.0.0.1\" }\n"
           "c2s_ports = { " << port_ << " }\n"
           "s2s_ports = { }\nhttp_ports = { }\nhttps_ports = { }\nc2s_direct_tls_ports = { }\n"
           "log = { debug = \"" << d << "/prosody.log\" }\n"
           "plugin_paths = { \"/usr/lib/prosody/modules\" }\n"
           "modules_enabled = { \"roster\"; \"saslauth\"; \"tls\"; \"disco\"; \"presence\"; }\n"
           "modules_disabled = { \"s2s\"; \"offline\"; }\n"
           "c2s_require_encryption = " << (options_.requireEncryption ? "true" : "false") << "\n"
           "allow_unencrypted_plain_auth = true\n"
           "storage = \"internal\"\n"
           "certificates = \"" << d << "/certs\"\n"
           "ssl = { key = \"" << d << "/key.pem\"; certificate = \"" << d << "/cert.pem\"; }\n";
    // The SASL settings file pvtest.conf in the same directory is found through SASL_CONF_PATH,
    // which is set in the child. Its sasldb_path is the file registerUser writes to.
    if (options_.cyrus) {
        cfg << "authentication = \"cyrus\"\n"
               "cyrus_application_name = \"pvtest\"\n"
               "cyrus_service_realm = \"" << domain_ << "\"\n"
               "disable_sasl_mechanisms = { }\n";
        std::ofstream sasl(dir_ / "pvtest.conf");
        sasl << "pwcheck_method: auxprop\nauxprop_plugin: sasldb\nsasldb_path: " << d
             << "/sasldb2\nmech_list: DIGEST-MD5 PLAIN\n";
    } else {
        cfg << "authentication = \"internal_plain\"\n";
    }
    cfg << "VirtualHost \"" << domain_ << "\"\n";
    // The config is closed, and so flushed, before registerUser makes prosodyctl read it.
    cfg.close();
    // The first user that fails to register ends start with false, before any server process
    // exists.
    for (auto& [user, password] : options_.users)
        if (!registerUser(user, password)) return false;

    pid_ = fork();
    if (pid_ == 0) {
        int fd = open((dir_ / "stdout.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
            close(fd);
        }
        setenv("SASL_CONF_PATH", d.c_str(), 1);
        const std::string config = (dir_ / "prosody.cfg.lua").string();
        // -F runs prosody in the foreground. Its own output goes to stdout.log, separate from the
        // debug log.
        execlp("prosody", "prosody", "-F", "--config", config.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // For up to 15 s, checked every 50 ms: success as soon as the port accepts. If the child has
    // already exited (e.g. a bad config), it is reaped and start fails at once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
        if (canConnect(port_)) return true;
        int status;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // On timeout the still-running child is killed, so running() reports false.
    stop();
    return false;
}

void ProsodyServer::stop() {
    // pid_ is -1 when no server was started or it was already reaped, so extra calls do nothing.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // Waits up to 100 × 50 ms = 5 s for a clean exit, then sends SIGKILL and waits without a time
    // limit, so no zombie is left behind.
    for (int i = 0; i < 100; ++i) {
        int status;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

}  // namespace pv::test
