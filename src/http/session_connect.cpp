// The session's way to a connection ready for the request: the address, the
// socket, a tunnel through an HTTP proxy or a SOCKS5 proxy, and TLS.
#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cstdio>

#include "http/http_session.h"
#include "platform/network/tls_context.h"

namespace pv {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using net::errorFromSystem;
using net::streamError;

namespace {

// The CONNECT answer's head may reach this many bytes; more than this buffered before the head is
// complete fails the session, and the parser is given the same cap.
constexpr std::size_t kTunnelAnswerLimit = 64 * 1024;

// Extra certificates sent after the client identity's own.
bool addExtraCertificates(asio::ssl::context& ctx, const std::vector<std::string>& files, std::string& error) {
    // Each file is read as a run of PEM certificates. A file that cannot be opened stops the whole
    // list and fails the session; files before it have already been added to the context.
    for (const auto& file : files) {
        FILE* f = std::fopen(file.c_str(), "r");
        if (!f) {
            error = "client certificate " + file + " cannot be read";
            return false;
        }
        // The loop stops when no further certificate parses. A certificate that the context
        // accepts is owned by the context from then on; one it refuses is freed here.
        while (X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr))
            if (SSL_CTX_add_extra_chain_cert(ctx.native_handle(), cert) != 1) X509_free(cert);
        ERR_clear_error();  // the end of the file reads as an error
        std::fclose(f);
    }
    return true;
}

}  // namespace

void HttpSession::resolve() {
    enter(Step::Resolving);
    // Through a proxy, the socket goes to the proxy, so only the proxy's name is looked up. For
    // SOCKS the target's name is handed to the proxy as text in socksConnect and is never resolved
    // here.
    const std::string& host = target_.proxy ? target_.proxy->host : target_.host;
    const int port = target_.proxy ? target_.proxy->port : target_.port;
    // An address needs no lookup.
    boost::system::error_code literal;
    // When the host parses as an IPv4 or IPv6 literal, a single-entry result list is made, so
    // literals and looked-up names reach connect the same way.
    const auto address = asio::ip::make_address(host, literal);
    if (!literal) {
        connect(tcp::resolver::results_type::create(tcp::endpoint(address, static_cast<unsigned short>(port)), host,
                                                    std::to_string(port)));
        return;
    }
    // The resolver is kept on the session so that fail and close can cancel a lookup still
    // running.
    resolver_ = std::make_unique<tcp::resolver>(loop_.context());
    resolver_->async_resolve(host, std::to_string(port),
                             [self = shared_from_this()](const boost::system::error_code& ec, tcp::resolver::results_type r) {
                                 // The session may have failed or been closed while the lookup
                                 // ran; its late answer is then dropped.
                                 if (self->gone()) return;
                                 if (ec) return self->fail(errorFromSystem(ec));
                                 self->connect(r);
                             });
}

void HttpSession::connect(const tcp::resolver::results_type& addresses) {
    enter(Step::Connecting);
    // Every fresh connection gets the key for this target, and start compares that key before it
    // reuses the connection for a later request.
    connection_ = std::make_shared<net::Connection>(loop_.context());
    connection_->key = connectionKey(target_);
    // Each step's handler keeps the connection its operation works on.
    asio::async_connect(connection_->socket(), addresses,
                        [self = shared_from_this(), connection = connection_](const boost::system::error_code& ec,
                                                                             const tcp::endpoint&) {
                            if (self->gone()) return;
                            if (ec) return self->fail(errorFromSystem(ec));
                            boost::system::error_code ignored;
                            // Turning off Nagle lets a small head go out at once. A failure to set
                            // the option is ignored and does not fail the request.
                            self->connection_->socket().set_option(tcp::no_delay(true), ignored);
                            // The next step depends on the route. With no proxy it goes to TLS
                            // (plain http goes straight to the head). A SOCKS proxy gets the
                            // greeting. An HTTP proxy with https gets a CONNECT. An HTTP proxy
                            // with plain http reads the head itself.
                            if (!self->target_.proxy) return self->startTls();
                            if (!self->throughHttpProxy()) return self->socksGreeting();
                            if (self->tunnels()) return self->requestTunnel();
                            self->writeHead();
                        });
}

// HTTP CONNECT through the proxy; its answer decides whether TLS follows.
void HttpSession::requestTunnel() {
    enter(Step::Tunnelling);
    // tunnelHead_ is built in the constructor only when tunnels() holds, which is exactly the case
    // in which this step is reached.
    asio::async_write(connection_->socket(), asio::buffer(tunnelHead_),
                      [self = shared_from_this(), connection = connection_](const boost::system::error_code& ec, std::size_t) {
                          if (self->gone()) return;
                          if (ec) return self->fail(errorFromSystem(ec));
                          self->noteActivity();
                          self->readTunnelAnswer();
                      });
}

void HttpSession::readTunnelAnswer() {
    // The answer is gathered 4096 bytes at a time in the connection's leftover buffer, so bytes
    // that arrive after the answer's head stay there for the next step.
    auto buffer = connection_->leftover.prepare(4096);
    connection_->socket().async_read_some(buffer, [self = shared_from_this(), connection = connection_](
                                                      const boost::system::error_code& ec, std::size_t n) {
        if (self->gone()) return;
        auto& leftover = self->connection_->leftover;
        leftover.commit(n);
        if (ec) return self->fail(errorFromSystem(ec));
        self->noteActivity();
        // A fresh parser reads all of leftover on every pass, so a head split across reads is
        // parsed whole once its last piece arrives. skip tells the parser to expect no body after
        // the head.
        http::response_parser<http::empty_body> answer;
        answer.skip(true);
        answer.header_limit(kTunnelAnswerLimit);
        boost::system::error_code parseError;
        const std::size_t used = answer.put(leftover.data(), parseError);
        // The head is not yet complete. Example: after 17 reads of 4096 bytes, leftover holds
        // 69632 bytes, which is more than 65536, so the session fails instead of reading again.
        if (parseError == http::error::need_more) {
            if (leftover.size() > kTunnelAnswerLimit)
                return self->fail(streamError(kCFNetworkErrorDomain, kCFErrorHTTPParseFailure, "proxy answer too large"));
            return self->readTunnelAnswer();
        }
        if (parseError)
            return self->fail(streamError(kCFNetworkErrorDomain, kCFErrorHTTPParseFailure,
                                          "bad proxy answer: " + parseError.message()));
        // Only a 2xx status opens the tunnel.
        if (answer.get().result_int() / 100 != 2) {
            // The refusal (a 407 asking for credentials) is the answer; the
            // connection may ask again once it has them.
            self->connection_->tunnelPending = true;
            // The refusal is left unconsumed in leftover, so parseAnswer hands it to the request's
            // own parser as the request's answer. tunnelRefused_ lets finish keep the connection.
            self->tunnelRefused_ = true;
            self->enter(Step::AwaitingHead);
            return self->parseAnswer();
        }
        // Only the answer's head is dropped. Anything after it is the start of the tunneled
        // stream.
        leftover.consume(used);
        self->connection_->tunnelPending = false;
        self->startTls();
    });
}

void HttpSession::socksGreeting() {
    enter(Step::Socks);
    // The server's two-byte reply must be version 5 and method 0; anything else fails the session.
    scratch_.assign("\x05\x01\x00", 3);  // version 5, one method: none
    asio::async_write(connection_->socket(), asio::buffer(scratch_), [self = shared_from_this(), connection = connection_](
                                                                         const boost::system::error_code& ec, std::size_t) {
        if (self->gone()) return;
        if (ec) return self->fail(errorFromSystem(ec));
        // connection is the captured one, which is still alive here even if connection_ was reset.
        asio::async_read(connection->socket(), asio::buffer(self->socksReply_, 2),
                         [self, connection](const boost::system::error_code& ec, std::size_t) {
                             if (self->gone()) return;
                             if (ec) return self->fail(errorFromSystem(ec));
                             if (self->socksReply_[0] != 5 || self->socksReply_[1] != 0)
                                 return self->fail(streamError(kSocksErrorDomain, 1, "SOCKS proxy refused the greeting"));
                             self->noteActivity();
                             self->socksConnect();
                         });
    });
}

void HttpSession::socksConnect() {
    // The name's length goes out as a single byte, so names longer than 255 bytes cannot be sent.
    if (target_.host.size() > 255) return fail(streamError(kSocksErrorDomain, 1, "host name too long for SOCKS"));
    scratch_.assign("\x05\x01\x00\x03", 4);  // connect to a domain name
    // Example: a 6-byte host and port 8080 send 05 01 00 03 06, then the six name bytes, then 1F
    // 90 (the port high byte first).
    scratch_ += static_cast<char>(target_.host.size());
    scratch_ += target_.host;
    scratch_ += static_cast<char>((target_.port >> 8) & 0xff);
    scratch_ += static_cast<char>(target_.port & 0xff);
    asio::async_write(connection_->socket(), asio::buffer(scratch_), [self = shared_from_this(), connection = connection_](
                                                                         const boost::system::error_code& ec, std::size_t) {
        if (self->gone()) return;
        if (ec) return self->fail(errorFromSystem(ec));
        // The fixed reply part is version, status, reserved and address type, plus the first byte
        // of the bound address. For a domain name, that byte is the name's length.
        asio::async_read(connection->socket(), asio::buffer(self->socksReply_, 5),
                         [self, connection](const boost::system::error_code& ec, std::size_t) {
                             if (self->gone()) return;
                             if (ec) return self->fail(errorFromSystem(ec));
                             // A nonzero status byte is passed on as the error code.
                             if (self->socksReply_[0] != 5 || self->socksReply_[1] != 0)
                                 return self->fail(streamError(kSocksErrorDomain, self->socksReply_[1],
                                                               "SOCKS proxy refused the connection"));
                             // The rest of the bound address: its length depends on its type.
                             switch (self->socksReply_[3]) {
                                 // One byte of the address has already been read. IPv4 leaves 4 −
                                 // 1 + 2 = 5 bytes, IPv6 leaves 16 − 1 + 2 = 17, and a name of
                                 // length L leaves L + 2 (the port included).
                                 case 1: return self->socksBoundAddress(4 - 1 + 2);
                                 case 4: return self->socksBoundAddress(16 - 1 + 2);
                                 case 3: return self->socksBoundAddress(static_cast<std::size_t>(self->socksReply_[4]) + 2);
                                 default: return self->fail(streamError(kSocksErrorDomain, 1, "bad SOCKS reply"));
                             }
                         });
    });
}

// The bound address is read only to remove it from the stream. Its contents are not used, and the
// next bytes belong to the target.
void HttpSession::socksBoundAddress(std::size_t rest) {
    asio::async_read(connection_->socket(), asio::buffer(socksReply_, rest),
                     [self = shared_from_this(), connection = connection_](const boost::system::error_code& ec, std::size_t) {
                         if (self->gone()) return;
                         if (ec) return self->fail(errorFromSystem(ec));
                         self->noteActivity();
                         self->startTls();
                     });
}

void HttpSession::startTls() {
    // Plain http needs no TLS. The head is written on the raw connection, or through the tunnel
    // after a SOCKS or CONNECT step.
    if (target_.scheme != "https") return writeHead();
    enter(Step::TlsHandshake);
    net::TlsClientOptions options;
    options.verifyPeer = target_.tls.validatesCertificateChain;
    options.clientCertificateFile = target_.tls.clientCertificateFile;
    options.clientPrivateKeyFile = target_.tls.clientPrivateKeyFile;
    std::optional<std::string> identityError;
    // makeTlsClientContext reports a client identity it cannot load through identityError, not as
    // a failed return value.
    auto ctx = net::makeTlsClientContext(options, identityError);
    std::string extraError;
    // Extra chain certificates are added only when a client certificate is configured and loaded
    // without error.
    if (!identityError && !target_.tls.clientCertificateFile.empty() &&
        !addExtraCertificates(*ctx, target_.tls.extraCertificateFiles, extraError))
        identityError = extraError;
    if (identityError) return fail(streamError(kOSStatusErrorDomain, kSSLErrorProtocol, *identityError));
    // From here on, the connection reads and writes through the TLS stream that wraps the socket.
    auto& stream = connection_->wrapInTls(std::move(ctx));
    // Verifying without the name to verify against would accept any host.
    if (auto bindError = net::bindTlsStreamToHost(stream.native_handle(), target_.host, target_.tls.validatesCertificateChain))
        return fail(streamError(kOSStatusErrorDomain, kSSLErrorCertificateChainInvalid, *bindError));
    stream.async_handshake(asio::ssl::stream_base::client, [self = shared_from_this(), connection = connection_, &stream](
                                                               const boost::system::error_code& ec) {
        if (self->gone()) return;
        if (!ec) {
            self->noteActivity();
            return self->writeHead();
        }
        // When the handshake fails, the verify result is checked first, so a rejected chain is
        // reported with OpenSSL's reason text rather than as a general protocol error.
        const long verify = SSL_get_verify_result(stream.native_handle());
        if (verify != X509_V_OK)
            return self->fail(streamError(kOSStatusErrorDomain, kSSLErrorCertificateChainInvalid,
                                          std::string("certificate rejected: ") + X509_verify_cert_error_string(verify)));
        // A peer that closed or reset the connection during the handshake is reported as that
        // system error.
        if (ec == asio::error::eof || ec == asio::error::connection_reset) return self->fail(errorFromSystem(ec));
        self->fail(streamError(kOSStatusErrorDomain, kSSLErrorProtocol, "TLS handshake failed: " + ec.message()));
    });
}

std::string HttpSession::connectionKey(const Target& t) {
    std::string key = t.scheme + "://" + t.host + ":" + std::to_string(t.port);
    if (t.proxy)
        key += (t.proxy->type == StreamProxy::Type::Socks ? " socks " : " http ") + t.proxy->host + ":" +
               std::to_string(t.proxy->port);
    if (t.scheme == "https") key += t.tls.validatesCertificateChain ? " verified" : " unverified";
    if (!t.tls.clientCertificateFile.empty()) key += " as " + t.tls.clientCertificateFile;
    return key;
}

}  // namespace pv
