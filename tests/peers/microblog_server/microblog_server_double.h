// The microblog service as the tests and the local service meet it: an HTTP
// server on loopback with the OAuth endpoints (request token, an authorize
// page that asks for a user name and password and then shows the PIN, a
// refusal page, access token) and the REST endpoints the client calls,
// answering from fixtures of our own and from a social graph (who follows
// whom, read in cursor pages) that tests can grow. Every user of the
// fixtures can sign in; each access token acts for the user it was issued to. Every signature it receives is checked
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
#include "peers/microblog_server/social_graph.h"
#include "core/value.h"

namespace pv::test {

class MicroblogServerDouble {
public:
    // The application's consumer, the only one the double knows.
    static constexpr const char* kConsumerKey = "4725190386";
    static constexpr const char* kConsumerSecret = "7c1e9a04b3f26d58e0a9c4b71d3f8e62";
    // The account that signs in on the authorize page; every other user
    // signs in as "<domain>@example.com" (user1864003@example.com) with the
    // same password.
    static constexpr const char* kLoginName = "tester@example.com";
    static constexpr const char* kPassword = "pass1234";
    static constexpr const char* kUserId = "1864001";
    // Page sizes the service allows: profiles and bare ids.
    static constexpr long long kMaxProfilesPerPage = 200;
    static constexpr long long kMaxIdsPerPage = 5000;

    // On the port when it is free, else on any free one (see port()).
    explicit MicroblogServerDouble(int preferredPort = 0);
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
    std::string issueAccessToken(const std::string& userId = kUserId);
    // The user an access token was issued to; none for a token (or secret) the service never issued.
    std::optional<std::string> accessTokenUser(const std::string& token, const std::string& secret) const;

    // The social graph: users (made-up profiles with this screen name) and
    // who follows whom.
    void addUser(long long id, const std::string& screenName);
    void follow(long long follower, long long followed);
    // Statuses the user posted, newest first.
    Array statusesBy(long long userId) const;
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
    std::string newToken(const char* prefix);
    // The user the authorize page signs in with this name and password; 0 when none.
    long long loginUser(const std::string& name, const std::string& password) const;

    OAuthVerifier verifier_;
    mutable std::mutex mutex_;
    std::map<std::string, ScriptedReply> overrides_;
    struct Grant {
        std::string pin;
        std::string userId;
    };
    struct AccessToken {
        std::string secret;
        std::string userId;
    };
    std::map<std::string, std::string> requestTokens_;  // key -> secret
    std::map<std::string, Grant> pins_;                 // request token -> PIN and the user who signed in
    std::map<std::string, AccessToken> accessTokens_;   // key -> secret and user
    std::optional<std::string> lastPin_;
    bool pinSpelledOut_ = false;
    std::vector<std::string> refusals_;
    SocialGraph graph_;
    Array timeline_, directMessages_, comments_;
    long long nextId_ = 6000000000;
    unsigned counter_ = 0;
    // Last: it goes first, so no answer under way outlives what it reads.
    HttpTestServer server_;
};

}  // namespace pv::test
