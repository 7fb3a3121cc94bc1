/*
 * Copies bytes from one socket to the other, one read of up to 16384 bytes at a time, writing each
 * read in full before the next; a read error or end of stream shuts the destination for sending,
 * while a write error just stops.
 */
#include "peers/http_server/socket_relay.h"

#include <boost/asio/write.hpp>

#include <array>

namespace pv::test {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

void relay(std::shared_ptr<tcp::socket> from, std::shared_ptr<tcp::socket> to) {
    auto buffer = std::make_shared<std::array<char, 16384>>();
    from->async_read_some(asio::buffer(*buffer), [from, to, buffer](const boost::system::error_code& ec, std::size_t n) {
        if (ec) {
            boost::system::error_code ignored;
            to->shutdown(tcp::socket::shutdown_send, ignored);
            return;
        }
        asio::async_write(*to, asio::buffer(buffer->data(), n), [from, to, buffer](const boost::system::error_code& ec, std::size_t) {
            if (!ec) relay(from, to);
        });
    });
}

}  // namespace pv::test
