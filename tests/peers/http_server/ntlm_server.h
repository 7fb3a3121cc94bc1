// A handler for the test server that speaks NTLM as a Windows server or
// proxy would: a request without credentials gets a challenge list, a
// negotiate message gets a challenge on the same connection, and an
// authenticate message is checked against the account's password (its
// NTLMv2 proof recomputed here, independently of the client) and must come on
// the connection the challenge went out on.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "peers/http_server/http_test_server.h"

namespace pv::test {

struct NtlmAccount {
    std::string user;
    std::string password;
    std::string domain;
};

class NtlmServer {
public:
    // proxy: answer 407 and read "Proxy-Authorization" instead.
    NtlmServer(NtlmAccount account, ScriptedReply success, bool proxy = false);

    HttpTestServer::Handler handler();

    struct Log {
        int negotiations = 0;
        int authenticated = 0;
        int refused = 0;
        int onAnotherConnection = 0;  // an answer whose challenge went out elsewhere
        std::string user, domain, workstation;  // as the last authenticate message gave them
    };
    Log log() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace pv::test
