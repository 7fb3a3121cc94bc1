// Bytes from one socket to another until either side ends (the other is
// then shut for sending): one direction of a tunnel or a relay.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <memory>

namespace pv::test {

void relay(std::shared_ptr<boost::asio::ip::tcp::socket> from, std::shared_ptr<boost::asio::ip::tcp::socket> to);

}  // namespace pv::test
