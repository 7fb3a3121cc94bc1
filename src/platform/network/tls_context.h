// TLS for every client connection of ours (HTTP connections, the chat
// socket): one way to build the context and to bind a stream to the host it
// must reach.
#pragma once

#include <boost/asio/ssl/context.hpp>

#include <memory>
#include <optional>
#include <string>

typedef struct ssl_st SSL;

namespace pv::net {

struct TlsClientOptions {
    // Check the peer's chain against the system's trust store (and
    // trustedCertificatesFile) and its name against the host.
    bool verifyPeer = true;
    // Extra PEM certificates to trust; empty for none.
    std::string trustedCertificatesFile;
    // PEM files of a client identity; empty for none. The key defaults to
    // the certificate file.
    std::string clientCertificateFile;
    std::string clientPrivateKeyFile;
    // Extra PEM certificates sent after the identity's.
    std::string extraCertificatesFile;
};

// A client context, SSL 2 and 3 refused. The context is built even when the
// trust store or the client identity cannot be loaded; the error then says
// why, and the connection must not go on.
std::shared_ptr<boost::asio::ssl::context> makeTlsClientContext(const TlsClientOptions& options,
                                                                std::optional<std::string>& error);

// Sends the host name (SNI, names only) and, when verifying, requires the
// peer's certificate to match it (as an address for IP literals). The reason
// when that cannot be set up (an empty or unusable name): the connection
// must then fail, since verifying without a name would accept any host.
std::optional<std::string> bindTlsStreamToHost(SSL* ssl, const std::string& host, bool verifyPeer);

}  // namespace pv::net
