// The account server as the tests meet it: an HTTP server on loopback that
// knows every operation's form fields in their order, checks the session and
// the signatures, and answers from fixtures. A request whose fields are not
// the expected ones gets the server's error object with code 40000 and the
// reason, so that a test sees what was wrong. Tests can replace the answer of
// any path (error objects, wrong JSON, HTTP errors, delays).
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "peers/http_server/http_test_server.h"

namespace pv::test {

class AccountServerDouble {
public:
    // The session the double hands out in its user-info replies.
    static constexpr const char* kServiceId = "10001";
    static constexpr const char* kCheckToken = "token-abc";
    static constexpr const char* kAppKey = "840215937761408";
    static constexpr const char* kAppSecret = "a7e03c9b1d54f86e2b90cd";

    using Fields = std::vector<std::pair<std::string, std::string>>;
    // A request whose fields passed the check, by name.
    using FieldMap = std::map<std::string, std::string>;
    // Answers in place of the fixtures; nothing falls back to them.
    using Handler = std::function<std::optional<ScriptedReply>(const std::string& path, const FieldMap& fields)>;
    // Whether a session (service id, check token) is known.
    using SessionCheck = std::function<bool(const std::string& kvId, const std::string& checkToken)>;

    // On the port when it is free, else on any free one (see port()).
    explicit AccountServerDouble(int preferredPort = 0);

    // A server with state of its own (the local service) answers here; the
    // fixtures answer what the handler leaves, and the fixed session above
    // is the only one known unless a check is set. Set both before the first
    // request.
    void setHandler(Handler handler);
    void setSessionCheck(SessionCheck check);

    // "http://127.0.0.1:<port>", without a trailing slash.
    std::string baseAddress() const;
    int port() const { return server_.port(); }
    // Answers the path with this reply from now on, whatever the fields.
    void answer(const std::string& path, ScriptedReply reply);
    void answerFixture(const std::string& path, const std::string& fixtureFile);
    // Answers one request of the path with this reply, after letting `after`
    // of them through as usual; then the path is answered as before.
    void answerOnce(const std::string& path, ScriptedReply reply, int after = 0);

    std::vector<ReceivedRequest> requests() const { return server_.requests(); }
    // A long-running server forgets its requests.
    void setKeepsRequests(bool keep) { server_.setKeepsRequests(keep); }
    // The decoded form fields of the last request, in order.
    Fields lastFields() const;
    std::string lastPath() const;
    // The decoded fields of every request to the path so far, in order
    // (other screens' requests may come between).
    std::vector<Fields> requestsTo(const std::string& path) const;

    // Form body "a=1&b=x%20y" as fields.
    static Fields decodeForm(const std::string& body);
    static std::string fixture(const std::string& file);
    static std::string md5Hex(const std::string& text);

private:
    ScriptedReply handle(const ReceivedRequest& request);

    mutable std::mutex mutex_;
    std::map<std::string, ScriptedReply> overrides_;
    struct OneAnswer {
        ScriptedReply reply;
        int after = 0;
    };
    std::map<std::string, std::vector<OneAnswer>> onceAnswers_;
    Handler handler_;
    SessionCheck sessionCheck_;
    // Last: it goes first, so no answer under way outlives what it reads.
    HttpTestServer server_;
};

// The server's error object, as it sends it.
ScriptedReply accountServerError(int code, const std::string& message);
// A JSON reply, and a plain-text one.
ScriptedReply accountServerJson(std::string body);
ScriptedReply accountServerText(std::string body);

}  // namespace pv::test
