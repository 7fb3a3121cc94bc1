// One address that serves an HTTP proxy and a SOCKS5 proxy at once, as some
// proxy programs do: the first byte of a connection tells which the client
// speaks to (5 for SOCKS5, 4 for SOCKS4, anything else HTTP). HTTP goes on
// to a LoginProxy, SOCKS5 to a Socks5TestProxy, both behind it; SOCKS4 is
// counted and closed.
#pragma once

#include <memory>
#include <string>

#include "peers/http_server/http_test_server.h"
#include "peers/http_server/login_proxy.h"

namespace pv::test {

class SharedPortProxy {
public:
    // The HTTP side wants this login (Basic).
    SharedPortProxy(std::string user, std::string password);
    ~SharedPortProxy();
    SharedPortProxy(const SharedPortProxy&) = delete;
    SharedPortProxy& operator=(const SharedPortProxy&) = delete;

    int port() const;
    const LoginProxy& http() const { return http_; }
    const Socks5TestProxy& socks() const { return socks_; }
    // Connections that began as SOCKS version 4.
    int socks4Connections() const;

private:
    struct Impl;
    LoginProxy http_;
    Socks5TestProxy socks_;
    std::shared_ptr<Impl> impl_;
};

}  // namespace pv::test
