// A client connection for HTTP: a TCP socket, optionally tunnelled through an
// HTTP or SOCKS5 proxy, optionally wrapped in TLS with the certificate chain
// and host name checked; and the errors of the connection as the request
// engine reports them.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"

namespace pv {

// Error domains and codes of connections.
inline constexpr const char* kPosixErrorDomain = "NSPOSIXErrorDomain";
inline constexpr const char* kCFNetworkErrorDomain = "kCFErrorDomainCFNetwork";
inline constexpr const char* kOSStatusErrorDomain = "NSOSStatusErrorDomain";
inline constexpr const char* kSocksErrorDomain = "kCFStreamErrorDomainSOCKS";
inline constexpr long kCFHostErrorHostNotFound = 1;
inline constexpr long kCFErrorHTTPParseFailure = 303;
inline constexpr long kCFErrorHTTPConnectionLost = -1005;
inline constexpr long kCFErrorUnsupportedURL = -1002;
inline constexpr long kSSLErrorProtocol = -9800;
inline constexpr long kSSLErrorCertificateChainInvalid = -9807;

struct TlsSettings {
    bool validatesCertificateChain = true;
    // PEM files of a client identity; empty for none.
    std::string clientCertificateFile;
    std::string clientPrivateKeyFile;
    // Extra PEM certificates sent after the identity's.
    std::vector<std::string> extraCertificateFiles;
};

struct StreamProxy {
    enum class Type { Http, Socks };
    Type type = Type::Http;
    std::string host;
    int port = 0;
};

}  // namespace pv

namespace pv::net {

class Connection {
public:
    explicit Connection(boost::asio::io_context& io) : socket_(io) {}
    ~Connection() { close(); }

    boost::asio::io_context& context() { return static_cast<boost::asio::io_context&>(socket_.get_executor().context()); }
    boost::asio::ip::tcp::socket& socket() { return socket_; }
    bool isOpen() const { return socket_.is_open(); }
    bool isTls() const { return tls_ != nullptr; }

    template <class Buffers, class Handler>
    void asyncReadSome(const Buffers& buffers, Handler&& handler) {
        if (tls_) tls_->async_read_some(buffers, std::forward<Handler>(handler));
        else socket_.async_read_some(buffers, std::forward<Handler>(handler));
    }
    template <class Buffers, class Handler>
    void asyncWrite(const Buffers& buffers, Handler&& handler);

    void close();
    // Wraps the socket in TLS; the connection keeps the context alive.
    boost::asio::ssl::stream<boost::asio::ip::tcp::socket&>& wrapInTls(std::shared_ptr<boost::asio::ssl::context> ctx) {
        tlsContext_ = std::move(ctx);
        tls_ = std::make_unique<boost::asio::ssl::stream<boost::asio::ip::tcp::socket&>>(socket_, *tlsContext_);
        return *tls_;
    }

    // Where the connection leads: reused only for the same key.
    std::string key;
    // A proxy refused the tunnel on this connection (it asked for credentials);
    // the next request on it asks for the tunnel again.
    bool tunnelPending = false;
    // Bytes read past the end of the last exchange (a tunnel's answer, a proxy's refusal).
    boost::beast::flat_buffer leftover;

private:
    boost::asio::ip::tcp::socket socket_;
    std::shared_ptr<boost::asio::ssl::context> tlsContext_;
    std::unique_ptr<boost::asio::ssl::stream<boost::asio::ip::tcp::socket&>> tls_;
};

// Errors as the engine sees them.
Error posixError(int code, std::string description);
Error streamError(const std::string& domain, long code, std::string description);
Error errorFromSystem(const boost::system::error_code& ec);

}  // namespace pv::net

#include <boost/asio/write.hpp>

namespace pv::net {
template <class Buffers, class Handler>
void Connection::asyncWrite(const Buffers& buffers, Handler&& handler) {
    if (tls_) boost::asio::async_write(*tls_, buffers, std::forward<Handler>(handler));
    else boost::asio::async_write(socket_, buffers, std::forward<Handler>(handler));
}
}  // namespace pv::net
