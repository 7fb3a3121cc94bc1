/*
 * Listens on an ephemeral loopback port and reads the first byte of each connection to choose a
 * back end: a 4 is counted and the connection closed, a 5 goes to the SOCKS5 proxy, and anything
 * else goes to the LoginProxy. That byte is written to the back end first, and then the two
 * sockets are relayed in both directions. Everything runs on one io_context thread that the
 * constructor starts.
 */
#include "peers/http_server/shared_port_proxy.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <atomic>
#include <memory>
#include <thread>

#include "peers/http_server/socket_relay.h"

namespace pv::test {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

struct SharedPortProxy::Impl {
    asio::io_context io;
    tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
    std::thread thread;
    int httpPort = 0, socksPort = 0;
    std::atomic<int> socks4{0};

    // Re-arms itself after each connection, so an accept stays pending until an error ends the
    // loop.
    void accept() {
        acceptor.async_accept([this](const boost::system::error_code& ec, tcp::socket socket) {
            if (ec) return;
            route(std::make_shared<tcp::socket>(std::move(socket)));
            accept();
        });
    }

    void route(std::shared_ptr<tcp::socket> client) {
        // Shared pointers keep the client socket and the one-byte buffer alive until the last
        // handler that uses them has run.
        auto first = std::make_shared<std::array<char, 1>>();
        asio::async_read(*client, asio::buffer(*first), [this, client, first](const boost::system::error_code& ec, std::size_t) {
            if (ec) return;
            if ((*first)[0] == 4) {
                ++socks4;
                boost::system::error_code ignored;
                client->close(ignored);
                return;
            }
            const int port = (*first)[0] == 5 ? socksPort : httpPort;
            auto behind = std::make_shared<tcp::socket>(io);
            behind->async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)),
                                  [client, behind, first](const boost::system::error_code& ec) {
                                      if (ec) return;
                                      // The byte already read must reach the back end first, or
                                      // the proxy behind would see its protocol start one byte
                                      // late.
                                      asio::async_write(*behind, asio::buffer(*first), [client, behind, first](
                                                                                            const boost::system::error_code& ec, std::size_t) {
                                          if (ec) return;
                                          relay(client, behind);
                                          relay(behind, client);
                                      });
                                  });
        });
    }
};

// http_ and socks_ are built before impl_, in declaration order, so their ports are known before
// the accept loop starts.
SharedPortProxy::SharedPortProxy(std::string user, std::string password)
    : http_(std::move(user), std::move(password)), impl_(std::make_shared<Impl>()) {
    impl_->httpPort = http_.port();
    impl_->socksPort = socks_.port();
    impl_->accept();
    // The thread gets a raw pointer; the destructor joins it before impl_ is released.
    impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

// Stopping and joining first means no handler is still running when impl_, then socks_ and http_,
// are destroyed.
SharedPortProxy::~SharedPortProxy() {
    impl_->io.stop();
    impl_->thread.join();
    impl_.reset();
}

int SharedPortProxy::port() const { return impl_->acceptor.local_endpoint().port(); }

int SharedPortProxy::socks4Connections() const { return impl_->socks4; }

}  // namespace pv::test
