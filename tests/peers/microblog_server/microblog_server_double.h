// The microblog service as the tests and the local service meet it: an HTTP
// server on loopback with the OAuth endpoints (request token, an authorize
// page that asks for a user name and password and then shows the PIN, a
// refusal page, access token) and the REST endpoints the client calls,
// answering from fixtures of our own. Every signature it receives is checked
// (HMAC-SHA1 and PLAINTEXT); stale timestamps and replayed nonces are
// refused. Tests can replace the answer of any path (the service's JSON
// "error" replies, HTTP 401, HTML error pages, dropped connections).
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "peers/http_server/http_test_server.h"
#include "peers/microblog_server/oauth_verifier.h"
#include "core/value.h"

namespace pv::test {

class MicroblogServerDouble {
public:
    // The application's consumer, the only one the double knows.
    static constexpr const char* kConsumerKey = "4725190386";
    static constexpr const char* kConsumerSecret = "7c1e9a04b3f26d58e0a9c4b71d3f8e62";
    // The account that signs in on the authorize page.
    static constexpr const char* kLoginName = "tester@example.com";
    static constexpr const char* kPassword = "pass1234";
    static constexpr const char* kUserId = "1864001";

    MicroblogServerDouble();
    ~MicroblogServerDouble();
    MicroblogServerDouble(const MicroblogServerDouble&) = delete;
    MicroblogServerDouble& operator=(const MicroblogServerDouble&) = delete;

    // "http://127.0.0.1:<port>", without a trailing slash.
    std::string baseAddress() const;
    int port() const { return server_.port(); }

    // Answers the path (without query) with this reply from now on, before any check.
    void answer(const std::string& path, ScriptedReply reply);
    void clearAnswers();

    // An access token issued as if the user had signed in: the reply body
    // the service sends ("oauth_token=..&oauth_token_secret=..&user_id=..").
    std::string issueAccessToken();
    // The PIN shown for the last successful sign-in on the authorize page.
    std::optional<std::string> lastPin() const;
    // Why requests were refused (signature, timestamp, nonce), in order.
    std::vector<std::string> refusals() const;
    std::vector<ReceivedRequest> requests() const { return server_.requests(); }
    void setKeepsRequests(bool keep) { server_.setKeepsRequests(keep); }
    void setClockOffset(std::chrono::seconds offset) { verifier_.setClockOffset(offset); }
    // The PIN page spells the digits apart ("4 8 2 9 1 5"), so that only a
    // user who copies it can hand it over.
    void setPinSpelledOut(bool spelled) {
        std::lock_guard lock(mutex_);
        pinSpelledOut_ = spelled;
    }

    // The service's error object as it sends it.
    static ScriptedReply errorReply(int status, const std::string& request, const std::string& error);
    static std::string fixture(const std::string& file);

private:
    ScriptedReply handle(const ReceivedRequest& request);
    ScriptedReply handleOAuth(const std::string& path, const ReceivedRequest& request);
    ScriptedReply handleRest(const std::string& path, const ReceivedRequest& request);
    ScriptedReply authorizePage(const std::string& requestToken, const std::string& notice);
    std::optional<ScriptedReply> checkSignature(const ReceivedRequest& request, const std::string& path,
                                                bool accessToken);
    Value userById(long long id) const;
    std::string newToken(const char* prefix);

    HttpTestServer server_;
    OAuthVerifier verifier_;
    mutable std::mutex mutex_;
    std::map<std::string, ScriptedReply> overrides_;
    std::map<std::string, std::string> requestTokens_;  // key -> secret
    std::map<std::string, std::string> pins_;           // request token -> PIN
    std::map<std::string, std::string> accessTokens_;   // key -> secret
    std::optional<std::string> lastPin_;
    bool pinSpelledOut_ = false;
    std::vector<std::string> refusals_;
    Dictionary users_;          // decimal id -> user object
    std::vector<long long> friends_, followers_;
    Array timeline_, directMessages_, comments_;
    long long nextId_ = 6000000000;
    unsigned counter_ = 0;
};

}  // namespace pv::test
