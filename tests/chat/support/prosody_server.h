// A Prosody server of the test's own: generated configuration on a free
// loopback port, its own data directory and self-signed certificate, users
// registered with prosodyctl (or, for DIGEST-MD5, in a Cyrus SASL database),
// started in the foreground and stopped with SIGTERM.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/reserved_port.h"

namespace pv::test {

struct ProsodyOptions {
    bool requireEncryption = false;
    // Cyrus SASL back end: offers DIGEST-MD5 and PLAIN.
    bool cyrus = false;
    // The host name in the certificate.
    std::string certificateHost = "localhost";
    std::vector<std::pair<std::string, std::string>> users;
};

class ProsodyServer {
public:
    explicit ProsodyServer(ProsodyOptions options);
    ~ProsodyServer();
    ProsodyServer(const ProsodyServer&) = delete;
    ProsodyServer& operator=(const ProsodyServer&) = delete;

    // False when Prosody is not installed or did not come up.
    bool start();
    void stop();
    bool running() const { return pid_ > 0; }

    std::uint16_t port() const { return port_; }
    const std::string& domain() const { return domain_; }
    std::filesystem::path certificate() const { return dir_ / "cert.pem"; }
    std::string log() const;

    static bool available();

private:
    bool registerUser(const std::string& user, const std::string& password);

    ProsodyOptions options_;
    std::filesystem::path dir_;
    std::string domain_ = "localhost";
    std::optional<ReservedPort> reservation_;
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace pv::test
