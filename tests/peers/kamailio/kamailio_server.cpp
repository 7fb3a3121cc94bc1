/*
 * Runs a Kamailio process for a test. The constructor makes a private temporary folder; start()
 * writes the configuration there, launches Kamailio on a reserved loopback port and waits until it
 * answers a SIP OPTIONS probe, and stop() releases the process. Lines and numbers added through
 * add() are kept in entries_ and also sent to a running Kamailio with kamcmd, so each later
 * start() replays them all. Kamailio's output and this class's notes share one log file, and an
 * optional location folder keeps registrations across restarts.
 */
#include "peers/kamailio/kamailio_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "peers/kamailio/kamailio_config.h"
#include "support/reserved_port.h"

namespace pv::test {

namespace {

// Start-up takes well under a second; a loaded machine gets much longer.
constexpr auto kStartTimeout = std::chrono::seconds(60);
constexpr auto kControlTimeout = std::chrono::seconds(30);

// The installed Kamailio's own text-table definitions, which match its
// version of each table.
const std::filesystem::path kTextTables = "/usr/share/kamailio/dbtext/kamailio";

// A file that cannot be opened gives an empty list; trailing spaces and carriage returns are cut
// and blank lines skipped, so a table written here and one written by Kamailio compare equal.
std::vector<std::string> lines(const std::filesystem::path& file) {
    std::vector<std::string> out;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        // Kamailio drops the trailing blank when it writes a table out.
        line.erase(line.find_last_not_of(" \r") + 1);
        if (!line.empty()) out.push_back(line);
    }
    return out;
}

// Writes to a side file and renames it over the target, so the table is replaced whole or not at
// all; returns false when the write or the rename fails.
bool writeLines(const std::filesystem::path& file, const std::vector<std::string>& content) {
    const auto temp = std::filesystem::path(file.string() + ".tmp");
    {
        std::ofstream out(temp);
        for (const auto& line : content) out << line << "\n";
        if (!out) return false;
    }
    std::error_code ec;
    std::filesystem::rename(temp, file, ec);
    return !ec;
}

// The first executable match in these folders, or an empty path when there is none.
std::filesystem::path executable(const char* name) {
    for (const char* dir : {"/usr/sbin", "/usr/bin", "/usr/local/sbin"}) {
        const auto p = std::filesystem::path(dir) / name;
        if (::access(p.c_str(), X_OK) == 0) return p;
    }
    return {};
}

}  // namespace

bool KamailioServer::available() { return !executable("kamailio").empty() && !executable("kamcmd").empty(); }

// mkdtemp fills in the X's; if it fails, dir_ stays empty and start() refuses to run.
KamailioServer::KamailioServer(std::uint16_t advertisedPort, std::filesystem::path locationFolder)
    : advertisedPort_(advertisedPort), locationFolder_(std::move(locationFolder)) {
    std::string pattern = (std::filesystem::temp_directory_path() / "pv-kamailio-XXXXXX").string();
    if (::mkdtemp(pattern.data())) dir_ = pattern;
}

// The process is stopped before the folder it writes to is removed.
KamailioServer::~KamailioServer() {
    stop();
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

std::string KamailioServer::log() const {
    std::ifstream in(dir_ / "kamailio.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Appends to the file that receives Kamailio's output, so notes appear in log() among its lines.
void KamailioServer::note(const std::string& line) const {
    std::ofstream(dir_ / "kamailio.log", std::ios::app) << line << "\n";
}

// The folder holds the location table (at first its definition line only)
// and the version table naming its version; tables of another version of
// Kamailio, which it would refuse, are started afresh.
bool KamailioServer::prepareLocationFolder() {
    const auto definition = lines(kTextTables / "location");
    std::vector<std::string> versions;
    // Keeps the version table's first line plus its rows for the version and location tables;
    // exactly three lines are expected.
    for (const auto& line : lines(kTextTables / "version"))
        if (versions.empty() || line.starts_with("0:version:") || line.starts_with("0:location:"))
            versions.push_back(line);
    if (definition.empty() || versions.size() != 3) {
        note("no definition of the location table in " + kTextTables.string());
        return false;
    }
    std::error_code ec;
    std::filesystem::create_directories(locationFolder_, ec);
    const auto kept = lines(locationFolder_ / "location");
    // The kept table is reused only when its definition line and the version table both match what
    // the installed Kamailio ships.
    if (!kept.empty() && kept.front() == definition.front() && lines(locationFolder_ / "version") == versions)
        return true;
    if (!kept.empty()) note("the kept locations are of another Kamailio version; they start afresh");
    if (!writeLines(locationFolder_ / "version", versions) ||
        !writeLines(locationFolder_ / "location", {definition.front()})) {
        note("cannot write the location table in " + locationFolder_.string());
        return false;
    }
    return true;
}

// Binds an ephemeral loopback UDP port and puts its number in Via and From so the answer comes
// back here; waits at most 250 ms for a reply starting with "SIP/2.0 200", which the configuration
// gives to an OPTIONS without a user part.
bool KamailioServer::answersOptions(std::uint16_t port) const {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    const std::string local = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    const std::string request = "OPTIONS sip:127.0.0.1:" + std::to_string(port) +
                                " SIP/2.0\r\n"
                                "Via: SIP/2.0/UDP " + local + ";branch=z9hG4bK-pv-probe;rport\r\n"
                                "Max-Forwards: 70\r\n"
                                "From: <sip:probe@" + local + ">;tag=probe\r\n"
                                "To: <sip:127.0.0.1:" + std::to_string(port) + ">\r\n"
                                "Call-ID: pv-probe@" + local + "\r\n"
                                "CSeq: 1 OPTIONS\r\n"
                                "Content-Length: 0\r\n\r\n";
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    ::sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    pollfd p{fd, POLLIN, 0};
    bool ok = false;
    if (::poll(&p, 1, 250) > 0) {
        char buf[2048];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        ok = n > 12 && std::string_view(buf, static_cast<std::size_t>(n)).substr(0, 11) == "SIP/2.0 200";
    }
    ::close(fd);
    return ok;
}

bool KamailioServer::start() {
    // A second start while a process is running does nothing.
    if (process_) return true;
    if (!available() || dir_.empty()) return false;
    if (!locationFolder_.empty() && !prepareLocationFolder()) return false;
    const auto controlSocket = dir_ / "control";
    // Kamailio cannot bind port 0 and tell: it gets a reserved port, and
    // should another program hold that port anyway, it ends at once and the
    // next one is tried.
    for (int attempt = 0; attempt < 5 && !process_; ++attempt) {
        // emplace releases the previous attempt's reservation and takes a new port.
        reservation_.emplace();
        port_ = reservation_->port();
        {
            std::ofstream cfg(dir_ / "kamailio.cfg");
            cfg << kamailioConfiguration({port_, advertisedPort_, controlSocket, locationFolder_});
        }
        ChildProcess::Options o;
        o.arguments = {executable("kamailio").string(), "-DD", "-E", "-f", (dir_ / "kamailio.cfg").string(),
                       "-P", (dir_ / "kamailio.pid").string(), "-w", dir_.string(), "-m", "32", "-M", "8"};
        o.output = dir_ / "kamailio.log";
        o.processGroup = true;  // its workers go with it
        auto process = std::make_unique<ChildProcess>(std::move(o));
        const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
        // Probes until Kamailio answers, exits, or the deadline passes, with each probe waiting up
        // to 250 ms; a process that exits, for example because its port was taken, leads to the
        // next attempt.
        while (process->running() && std::chrono::steady_clock::now() < deadline) {
            if (answersOptions(port_)) {
                process_ = std::move(process);
                break;
            }
        }
    }
    if (!process_) return false;
    // Entries are copied under the lock and sent without it, since each kamcmd call may take up to
    // kControlTimeout.
    std::vector<Entry> pending;
    {
        std::lock_guard lock(mutex_);
        pending = entries_;
    }
    for (const Entry& entry : pending)
        if (!set(entry)) return false;
    return true;
}

// Leaves process_ empty, so start() can run again and add() stops sending entries.
void KamailioServer::stop() { process_.reset(); }

// Success needs kamcmd to exit with 0 and print Ok.
bool KamailioServer::set(const Entry& entry) {
    // "s:" keeps digits from being sent as a number.
    const auto result =
        runProgram({executable("kamcmd").string(), "-s", "unix:" + (dir_ / "control").string(), "htable.sets",
                    entry.table, "s:" + entry.key, "s:" + entry.value},
                   kControlTimeout);
    return result.status == 0 && result.output.find("Ok") != std::string::npos;
}

// The entry is always recorded for later starts; when no process is running, the result is true.
bool KamailioServer::add(Entry entry) {
    {
        std::lock_guard lock(mutex_);
        entries_.push_back(entry);
    }
    return !process_ || set(entry);
}

bool KamailioServer::addLine(const std::string& number, const std::string& password) {
    return add({kKamailioLineTable, number, password});
}

bool KamailioServer::addNumber(const std::string& number, const std::string& line) {
    return add({kKamailioNumberTable, number, line});
}

}  // namespace pv::test
