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
        ctx->set_default_verify_paths(ec);
        if (!options.trustedCertificatesFile.empty()) ctx->load_verify_file(options.trustedCertificatesFile, ec);
        ctx->set_verify_mode(asio::ssl::verify_peer, ec);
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
        if (ec) error = "client identity: " + ec.message();
    }
    return ctx;
}

void bindTlsStreamToHost(SSL* ssl, const std::string& host, bool verifyPeer) {
    boost::system::error_code addrEc;
    (void)asio::ip::make_address(host, addrEc);
    const bool isAddress = !addrEc;
    if (!isAddress) SSL_set_tlsext_host_name(ssl, host.c_str());
    if (!verifyPeer) return;
    if (isAddress)
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str());
    else
        SSL_set1_host(ssl, host.c_str());
}

}  // namespace pv::net
