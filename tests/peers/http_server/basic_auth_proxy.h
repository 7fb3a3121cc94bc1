// An HTTP proxy on loopback that wants Basic credentials, as a company's
// proxy does: a request without them, or with others, is answered 407 with
// a Basic challenge; one with them is forwarded to its origin (loopback
// only) and the origin's answer relayed, and a CONNECT is tunnelled. Every
// request it saw is kept, with whether it carried the credentials.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "peers/http_server/http_test_server.h"

namespace pv::test {

class BasicAuthProxy {
public:
    BasicAuthProxy(std::string user, std::string password, std::string realm = "parlavox proxy");
    ~BasicAuthProxy();
    BasicAuthProxy(const BasicAuthProxy&) = delete;
    BasicAuthProxy& operator=(const BasicAuthProxy&) = delete;

    int port() const { return server_.port(); }
    const std::string& realm() const { return realm_; }

    struct Seen {
        std::string method;
        std::string target;  // the absolute URL, or "host:port" of a CONNECT
        bool authorized = false;
    };
    std::vector<Seen> requests() const;
    // The requests answered 407.
    std::size_t challenges() const;

private:
    struct Log;
    std::string realm_;
    std::string expected_;  // the "Proxy-Authorization" value that passes
    std::shared_ptr<Log> log_;
    HttpTestServer server_;
};

}  // namespace pv::test
