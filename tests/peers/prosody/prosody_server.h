// A Prosody server of the test's own: generated configuration on a free
// loopback port, its own data directory and self-signed certificate, users
// registered with prosodyctl (or, for DIGEST-MD5, in a Cyrus SASL database),
// started in the foreground and stopped with SIGTERM. Users can be added
// while it runs (internal storage is read at each login).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "peers/support/child_process.h"
#include "support/reserved_port.h"

namespace pv::test {

struct ProsodyOptions {
    bool requireEncryption = false;
    // Cyrus SASL back end: offers DIGEST-MD5 and PLAIN.
    bool cyrus = false;
    // The host name in the certificate.
    std::string certificateHost = "localhost";
    std::vector<std::pair<std::string, std::string>> users;
    // The virtual host (the domain part of the users' addresses).
    std::string domain = "localhost";
    // Every stanza in the log (tests read it); a long-running server logs less.
    bool debugLog = true;
    // Further modules to load, and folders to find them in.
    std::vector<std::string> modules;
    std::vector<std::filesystem::path> pluginPaths;
    // The protocol extensions: ping, and the components "conference." (rooms),
    // "pubsub." (publish-subscribe), "proxy." (SOCKS5 bytestreams on
    // proxyPort()) and "gateway." (an external component on componentPort()).
    bool extensions = false;
    // Full rights on the components (node creation needs them).
    std::vector<std::string> admins;
    // Further global configuration lines (a module's ports).
    std::string extraConfig;
    // The client port to take when it is free (a server started again
    // keeps its address); otherwise, as with 0, a free one.
    std::uint16_t port = 0;
    // Where the certificate and its key are kept across runs (made there
    // once, for ten years), so clients that trust it go on trusting the
    // server started again; when empty, a new one for two days in the
    // server's own folder.
    std::filesystem::path certificateFolder;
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
    // Starts a stopped server again on the same ports with the same data.
    bool restart();
    bool running() const { return process_ != nullptr; }

    std::uint16_t port() const { return port_; }
    std::uint16_t proxyPort() const { return proxyReservation_ ? proxyReservation_->port() : 0; }
    std::uint16_t componentPort() const { return componentReservation_ ? componentReservation_->port() : 0; }
    static constexpr const char* kComponentSecret = "gateway-secret";
    const std::string& domain() const { return options_.domain; }
    std::filesystem::path certificate() const { return certificateFolder() / "cert.pem"; }
    std::string log() const;

    // Adds (or changes the password of) a user, before or after start().
    bool registerUser(const std::string& user, const std::string& password);

    static bool available();

private:
    std::filesystem::path certificateFolder() const {
        return options_.certificateFolder.empty() ? dir_ : options_.certificateFolder;
    }
    bool makeCertificate();
    std::string extensionsConfig() const;
    bool launch();

    ProsodyOptions options_;
    std::filesystem::path dir_;
    std::optional<ReservedPort> reservation_;
    std::optional<ReservedPort> proxyReservation_;
    std::optional<ReservedPort> componentReservation_;
    std::uint16_t port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace pv::test
