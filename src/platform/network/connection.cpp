/*
 * Maps Boost.Asio and Boost.System errors onto the error domains and codes the request engine
 * reports, and closes a connection's socket.
 */
#include "platform/network/connection.h"

#include <boost/asio/ssl/error.hpp>

namespace pv::net {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

Error streamError(const std::string& domain, long code, std::string description) {
    return Error::make(domain, code, std::move(description));
}

Error posixError(int code, std::string description) {
    return streamError(kPosixErrorDomain, code, std::move(description));
}

Error errorFromSystem(const boost::system::error_code& ec) {
    // End of stream, a reset and a cut-short TLS stream all count as a lost connection. They are
    // tested before the category checks below so they are not reported as POSIX or SSL errors.
    if (ec == asio::error::eof || ec == asio::error::connection_reset || ec == asio::ssl::error::stream_truncated)
        return streamError(kCFNetworkErrorDomain, kCFErrorHTTPConnectionLost, "The network connection was lost");
    if (ec == asio::error::host_not_found || ec == asio::error::host_not_found_try_again ||
        ec == asio::error::no_data)
        return streamError(kCFNetworkErrorDomain, kCFHostErrorHostNotFound, "The host was not found");
    // Any other TLS error becomes a protocol error carrying the library's message.
    if (ec.category() == asio::error::get_ssl_category() || ec.category() == asio::ssl::error::get_stream_category())
        return streamError(kOSStatusErrorDomain, kSSLErrorProtocol, ec.message());
    // Operating-system errors keep their errno value in the POSIX domain. Any other category keeps
    // its raw value under CFNetwork.
    if (ec.category() == boost::system::system_category() || ec.category() == boost::system::generic_category())
        return posixError(ec.value(), ec.message());
    return streamError(kCFNetworkErrorDomain, ec.value(), ec.message());
}

void Connection::close() {
    boost::system::error_code ignored;
    // Errors from shutdown and close are ignored, and a closed socket is left alone, so close can
    // run again from the destructor.
    if (socket_.is_open()) {
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
    }
}

}  // namespace pv::net
