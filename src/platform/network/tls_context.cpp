#include "platform/network/tls_context.h"

#include <boost/asio/ip/address.hpp>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cstdio>

namespace pv::net {

namespace asio = boost::asio;

std::shared_ptr<asio::ssl::context> makeTlsClientContext(const TlsClientOptions& options,
                                                         std::optional<std::string>& error) {
    auto ctx = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
    ctx->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                     asio::ssl::context::no_sslv3);
    boost::system::error_code ec;
    if (options.verifyPeer) {
        // Each step's error is its own: a later success must not hide it.
        if (ctx->set_default_verify_paths(ec); ec) error = "system trust store: " + ec.message();
        if (!options.trustedCertificatesFile.empty()) {
            boost::system::error_code fileEc;
            ctx->load_verify_file(options.trustedCertificatesFile, fileEc);
            if (fileEc) error = "trusted certificates " + options.trustedCertificatesFile + ": " + fileEc.message();
        }
        boost::system::error_code modeEc;
        if (ctx->set_verify_mode(asio::ssl::verify_peer, modeEc); modeEc) error = "peer verification: " + modeEc.message();
    } else {
        ctx->set_verify_mode(asio::ssl::verify_none, ec);
    }
    if (!options.clientCertificateFile.empty()) {
        ec.clear();
        ctx->use_certificate_chain_file(options.clientCertificateFile, ec);
        if (!ec)
            ctx->use_private_key_file(options.clientPrivateKeyFile.empty() ? options.clientCertificateFile
                                                                           : options.clientPrivateKeyFile,
                                      asio::ssl::context::pem, ec);
        if (!ec && !options.extraCertificatesFile.empty()) {
            if (FILE* f = std::fopen(options.extraCertificatesFile.c_str(), "r")) {
                while (X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr)) {
                    if (SSL_CTX_add_extra_chain_cert(ctx->native_handle(), cert) != 1) X509_free(cert);
                }
                std::fclose(f);
            }
        }
        if (ec && !error) error = "client identity: " + ec.message();
    }
    return ctx;
}

std::optional<std::string> bindTlsStreamToHost(SSL* ssl, const std::string& host, bool verifyPeer) {
    if (host.find('\0') != std::string::npos) return "host name with a NUL byte";
    boost::system::error_code addrEc;
    (void)asio::ip::make_address(host, addrEc);
    const bool isAddress = !addrEc;
    if (!isAddress && !host.empty() && SSL_set_tlsext_host_name(ssl, host.c_str()) != 1)
        return "host name not sendable: " + host;
    if (!verifyPeer) return std::nullopt;
    // An empty name would switch the name check off rather than fail it.
    if (host.empty()) return "no host name to verify the peer against";
    const int set = isAddress ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str())
                              : SSL_set1_host(ssl, host.c_str());
    if (set != 1) return "host name not checkable: " + host;
    return std::nullopt;
}

}  // namespace pv::net
