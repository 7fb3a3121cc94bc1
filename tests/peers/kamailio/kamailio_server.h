// Kamailio (Debian's kamailio) as the call manager of the tests and of the
// local service: a generated configuration on loopback, its own folder and
// control socket, started in the foreground and stopped with SIGTERM. Lines
// (number and password) are known to it from a hash table that can be
// filled while it runs. Locations live in memory, or, given a folder, also
// in a text table there that a restart reads back, so that phones still
// running stay reachable without registering again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "peers/support/child_process.h"
#include "support/reserved_port.h"

namespace pv::test {

class KamailioServer {
public:
    // advertisedPort: the port phones reach it at (the relay's phone-facing
    // port on 127.0.0.1), which it names as its own in Via and Record-Route.
    // locationFolder: where the locations are kept across restarts (made
    // when missing); empty: in memory only.
    explicit KamailioServer(std::uint16_t advertisedPort, std::filesystem::path locationFolder = {});
    ~KamailioServer();
    KamailioServer(const KamailioServer&) = delete;
    KamailioServer& operator=(const KamailioServer&) = delete;

    // False when Kamailio is not installed or did not come up (see log()).
    bool start();
    void stop();
    bool running() const { return process_ != nullptr; }

    // Its real SIP port on 127.0.0.1 (the relay's upstream destination).
    std::uint16_t port() const { return port_; }

    // Adds or replaces a line; before start() it is kept for the start.
    bool addLine(const std::string& number, const std::string& password);
    // Makes another number (a user's mobile number) reach a line, likewise.
    bool addNumber(const std::string& number, const std::string& line);

    std::string log() const;
    static bool available();

private:
    struct Entry {
        const char* table;
        std::string key, value;
    };
    bool add(Entry entry);
    bool set(const Entry& entry);
    bool answersOptions(std::uint16_t port) const;
    bool prepareLocationFolder();
    void note(const std::string& line) const;

    std::filesystem::path dir_;
    std::uint16_t advertisedPort_;
    std::filesystem::path locationFolder_;
    std::optional<ReservedPort> reservation_;
    std::uint16_t port_ = 0;
    std::unique_ptr<ChildProcess> process_;
    std::mutex mutex_;
    std::vector<Entry> entries_;
};

}  // namespace pv::test
