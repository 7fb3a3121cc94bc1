#include "platform/network/connection.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <array>
#include <cstring>
#include <mutex>

#include "platform/core/log.h"
#include "platform/network/tls_context.h"

namespace pv::net {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

Error streamError(const std::string& domain, long code, std::string description) {
    return Error::make(domain, code, std::move(description));
}

Error posixError(int code, std::string description) {
    return streamError(kPosixErrorDomain, code, std::move(description));
}

Error errorFromSystem(const boost::system::error_code& ec) {
    if (ec == asio::error::eof || ec == asio::error::connection_reset || ec == asio::ssl::error::stream_truncated)
        return streamError(kCFNetworkErrorDomain, kCFErrorHTTPConnectionLost, "The network connection was lost");
    if (ec == asio::error::host_not_found || ec == asio::error::host_not_found_try_again ||
        ec == asio::error::no_data)
        return streamError(kCFNetworkErrorDomain, kCFHostErrorHostNotFound, "The host was not found");
    if (ec.category() == asio::error::get_ssl_category() || ec.category() == asio::ssl::error::get_stream_category())
        return streamError(kOSStatusErrorDomain, kSSLErrorProtocol, ec.message());
    if (ec.category() == boost::system::system_category() || ec.category() == boost::system::generic_category())
        return posixError(ec.value(), ec.message());
    return streamError(kCFNetworkErrorDomain, ec.value(), ec.message());
}

void Connection::close() {
    boost::system::error_code ignored;
    if (socket_.is_open()) {
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
    }
}

std::string connectionKey(const Destination& d, const std::optional<StreamProxy>& proxy, const TlsSettings& tls) {
    std::string key = d.scheme + "://" + d.host + ":" + std::to_string(d.port);
    if (proxy)
        key += (proxy->type == StreamProxy::Type::Socks ? " socks " : " http ") + proxy->host + ":" +
               std::to_string(proxy->port);
    if (d.scheme == "https")
        key += tls.validatesCertificateChain ? " verified" : " unverified";
    if (!tls.clientCertificateFile.empty()) key += " as " + tls.clientCertificateFile;
    return key;
}

namespace {

class ConnectOp : public std::enable_shared_from_this<ConnectOp> {
public:
    ConnectOp(std::shared_ptr<Connection> c, Destination d, std::optional<StreamProxy> p, TlsSettings t,
              std::string proxyAuth, std::function<void(ConnectResult)> done)
        : conn_(std::move(c)),
          dest_(std::move(d)),
          proxy_(std::move(p)),
          tls_(std::move(t)),
          proxyAuth_(std::move(proxyAuth)),
          done_(std::move(done)),
          resolver_(conn_->context()) {}

    void start() {
        const std::string& host = proxy_ ? proxy_->host : dest_.host;
        const int port = proxy_ ? proxy_->port : dest_.port;
        auto self = shared_from_this();
        // An address needs no lookup.
        boost::system::error_code literal;
        const auto address = asio::ip::make_address(host, literal);
        if (!literal) {
            auto results = tcp::resolver::results_type::create(tcp::endpoint(address, static_cast<unsigned short>(port)),
                                                               host, std::to_string(port));
            return connectTo(results);
        }
        resolver_.async_resolve(host, std::to_string(port),
                                [self](const boost::system::error_code& ec, tcp::resolver::results_type results) {
                                    if (ec) return self->finish(errorFromSystem(ec));
                                    self->connectTo(results);
                                });
    }

    // HTTP CONNECT through the proxy; its answer decides whether TLS follows.
    void tunnel() {
        const std::string authority = dest_.host + ":" + std::to_string(dest_.port);
        request_ = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
        if (!proxyAuth_.empty()) request_ += "Proxy-Authorization: " + proxyAuth_ + "\r\n";
        request_ += "\r\n";
        auto self = shared_from_this();
        asio::async_write(conn_->socket(), asio::buffer(request_), [self](const boost::system::error_code& ec, std::size_t) {
            if (ec) return self->finish(errorFromSystem(ec));
            self->readTunnelAnswer();
        });
    }

private:
    void connectTo(const tcp::resolver::results_type& results) {
        auto self = shared_from_this();
        asio::async_connect(conn_->socket(), results, [self](const boost::system::error_code& ec, const tcp::endpoint&) {
            if (ec) return self->finish(errorFromSystem(ec));
            boost::system::error_code ignored;
            self->conn_->socket().set_option(tcp::no_delay(true), ignored);
            if (!self->proxy_) return self->startTls();
            if (self->proxy_->type == StreamProxy::Type::Socks) return self->socksGreeting();
            if (self->dest_.scheme == "https") return self->tunnel();
            self->finish({});
        });
    }

    void readTunnelAnswer() {
        auto self = shared_from_this();
        auto buf = conn_->leftover.prepare(4096);
        conn_->socket().async_read_some(buf, [self](const boost::system::error_code& ec, std::size_t n) {
            self->conn_->leftover.commit(n);
            if (ec) return self->finish(errorFromSystem(ec));
            http::response_parser<http::empty_body> parser;
            parser.skip(true);
            parser.header_limit(64 * 1024);
            boost::system::error_code perr;
            const auto data = self->conn_->leftover.data();
            const std::size_t used = parser.put(data, perr);
            if (perr == http::error::need_more) {
                if (self->conn_->leftover.size() > 64 * 1024)
                    return self->finish(streamError(kCFNetworkErrorDomain, kCFErrorHTTPParseFailure,
                                                    "proxy answer too large"));
                return self->readTunnelAnswer();
            }
            if (perr)
                return self->finish(streamError(kCFNetworkErrorDomain, kCFErrorHTTPParseFailure,
                                                "bad proxy answer: " + perr.message()));
            if (parser.get().result_int() / 100 != 2) {
                self->conn_->tunnelPending = true;
                ConnectResult r;
                r.tunnelRefused = true;
                return self->done_(r);
            }
            self->conn_->leftover.consume(used);
            self->conn_->tunnelPending = false;
            self->startTls();
        });
    }

    void socksGreeting() {
        request_ = std::string("\x05\x01\x00", 3);
        auto self = shared_from_this();
        asio::async_write(conn_->socket(), asio::buffer(request_), [self](const boost::system::error_code& ec, std::size_t) {
            if (ec) return self->finish(errorFromSystem(ec));
            asio::async_read(self->conn_->socket(), asio::buffer(self->reply_, 2),
                             [self](const boost::system::error_code& ec, std::size_t) {
                                 if (ec) return self->finish(errorFromSystem(ec));
                                 if (self->reply_[0] != 5 || self->reply_[1] != 0)
                                     return self->finish(streamError(kSocksErrorDomain, 1,
                                                                     "SOCKS proxy refused the greeting"));
                                 self->socksConnect();
                             });
        });
    }

    void socksConnect() {
        if (dest_.host.size() > 255)
            return finish(streamError(kSocksErrorDomain, 1, "host name too long for SOCKS"));
        request_ = std::string("\x05\x01\x00\x03", 4);
        request_ += static_cast<char>(dest_.host.size());
        request_ += dest_.host;
        request_ += static_cast<char>((dest_.port >> 8) & 0xff);
        request_ += static_cast<char>(dest_.port & 0xff);
        auto self = shared_from_this();
        asio::async_write(conn_->socket(), asio::buffer(request_), [self](const boost::system::error_code& ec, std::size_t) {
            if (ec) return self->finish(errorFromSystem(ec));
            asio::async_read(self->conn_->socket(), asio::buffer(self->reply_, 5),
                             [self](const boost::system::error_code& ec, std::size_t) {
                                 if (ec) return self->finish(errorFromSystem(ec));
                                 if (self->reply_[0] != 5 || self->reply_[1] != 0)
                                     return self->finish(streamError(kSocksErrorDomain, self->reply_[1],
                                                                     "SOCKS proxy refused the connection"));
                                 // Rest of the bound address: its length depends on its type.
                                 std::size_t rest = 0;
                                 switch (self->reply_[3]) {
                                     case 1: rest = 4 - 1 + 2; break;
                                     case 4: rest = 16 - 1 + 2; break;
                                     case 3: rest = static_cast<std::size_t>(self->reply_[4]) + 2; break;
                                     default:
                                         return self->finish(streamError(kSocksErrorDomain, 1, "bad SOCKS reply"));
                                 }
                                 asio::async_read(self->conn_->socket(), asio::buffer(self->reply_, rest),
                                                  [self](const boost::system::error_code& ec, std::size_t) {
                                                      if (ec) return self->finish(errorFromSystem(ec));
                                                      self->startTls();
                                                  });
                             });
        });
    }

    void startTls() {
        if (dest_.scheme != "https") return finish({});
        TlsClientOptions options;
        options.verifyPeer = tls_.validatesCertificateChain;
        options.clientCertificateFile = tls_.clientCertificateFile;
        options.clientPrivateKeyFile = tls_.clientPrivateKeyFile;
        options.extraCertificatesFile = tls_.extraCertificatesFile;
        std::optional<std::string> identityError;
        auto ctx = makeTlsClientContext(options, identityError);
        if (identityError) return finish(streamError(kOSStatusErrorDomain, kSSLErrorProtocol, *identityError));
        auto& stream = conn_->wrapInTls(std::move(ctx));
        if (auto bindError = bindTlsStreamToHost(stream.native_handle(), dest_.host, tls_.validatesCertificateChain))
            return finish(streamError(kOSStatusErrorDomain, kSSLErrorCertificateChainInvalid, *bindError));
        auto self = shared_from_this();
        stream.async_handshake(asio::ssl::stream_base::client, [self, &stream](const boost::system::error_code& ec) {
            if (!ec) return self->finish({});
            const long verify = SSL_get_verify_result(stream.native_handle());
            if (verify != X509_V_OK)
                return self->finish(streamError(kOSStatusErrorDomain, kSSLErrorCertificateChainInvalid,
                                                std::string("certificate rejected: ") +
                                                    X509_verify_cert_error_string(verify)));
            if (ec == asio::error::eof || ec == asio::error::connection_reset)
                return self->finish(errorFromSystem(ec));
            self->finish(streamError(kOSStatusErrorDomain, kSSLErrorProtocol, "TLS handshake failed: " + ec.message()));
        });
    }

    void finish(std::optional<Error> error) {
        ConnectResult r;
        r.error = std::move(error);
        if (r.error) conn_->close();
        done_(std::move(r));
    }

    std::shared_ptr<Connection> conn_;
    Destination dest_;
    std::optional<StreamProxy> proxy_;
    TlsSettings tls_;
    std::string proxyAuth_;
    std::function<void(ConnectResult)> done_;
    tcp::resolver resolver_;
    std::string request_;
    std::array<std::uint8_t, 262> reply_{};
};

}  // namespace

void resumeTunnel(const std::shared_ptr<Connection>& connection, const Destination& destination,
                  const std::optional<StreamProxy>& proxy, const TlsSettings& tls, std::string proxyAuthorization,
                  std::function<void(ConnectResult)> done) {
    std::make_shared<ConnectOp>(connection, destination, proxy, tls, std::move(proxyAuthorization), std::move(done))
        ->tunnel();
}

void connect(const std::shared_ptr<Connection>& connection, const Destination& destination,
             const std::optional<StreamProxy>& proxy, const TlsSettings& tls, std::string proxyAuthorization,
             std::function<void(ConnectResult)> done) {
    connection->key = connectionKey(destination, proxy, tls);
    std::make_shared<ConnectOp>(connection, destination, proxy, tls, std::move(proxyAuthorization), std::move(done))
        ->start();
}

}  // namespace pv::net
