// An HTTP proxy on loopback that wants a login, as a company's proxy does:
// Basic, or Digest (checked strictly: see DigestChecker). A request without
// the login, or with another, is answered 407 with a challenge; one with it
// is forwarded to its origin (loopback only) and the origin's answer relayed,
// and a CONNECT is tunnelled. Every request it saw is kept, with whether it
// carried the login.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "peers/http_server/digest_checker.h"
#include "peers/http_server/http_test_server.h"

namespace pv::test {

class LoginProxy {
public:
    enum class Scheme { Basic, Digest };
    LoginProxy(std::string user, std::string password, Scheme scheme = Scheme::Basic,
               std::string realm = "parlavox proxy");
    ~LoginProxy();
    LoginProxy(const LoginProxy&) = delete;
    LoginProxy& operator=(const LoginProxy&) = delete;

    int port() const { return server_.port(); }
    const std::string& realm() const { return realm_; }

    struct Seen {
        std::string method;
        std::string target;  // the absolute URL, or "host:port" of a CONNECT
        bool authorized = false;
        bool offeredLogin = false;  // it carried a "Proxy-Authorization"
        std::string refusedBecause;  // a login that was not taken, why
    };
    std::vector<Seen> requests() const;
    // The requests answered 407.
    std::size_t challenges() const;
    // Those that offered a login the proxy did not take (stale Digest nonces
    // aside: those were right).
    std::size_t refusals() const;

    // Digest: the nonces handed out so far go stale.
    void expireNonces();
    // The next request with the login is read, then its connection closed
    // without an answer, as a proxy that goes down does.
    void dropNextAuthorized();

private:
    struct State;
    std::string realm_;
    std::shared_ptr<State> state_;
    HttpTestServer server_;
};

}  // namespace pv::test
