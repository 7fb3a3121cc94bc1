// One HTTP exchange of a platform URL request through the project's HTTP
// client, reported on the main thread: the response, then the finished reply
// bytes or the failure, exactly once. A signed request that would travel in
// clear is not sent: it fails at once. The reply is collected here and capped:
// a reply past the limit stops the exchange and fails it, so a runaway body
// never fills memory. Synchronous exchanges run the main loop until they end.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "http/http_request.h"
#include "core/error.h"
#include "platform/network/url_request.h"

namespace pv {

// The HTTP response: where it came from, its status and header fields.
struct NSHTTPURLResponse {
    Url URL;
    int statusCode = 0;
    HttpHeaders allHeaderFields;

    // The usual text for a status, in lower case ("not found").
    static std::string localizedStringForStatusCode(int statusCode);
};

inline constexpr const char* MicroblogReplyErrorDomain = "MicroblogReplyErrorDomain";
inline constexpr long kReplyTooLargeError = 1;

class URLExchange : public PVHTTPRequestDelegate, public std::enable_shared_from_this<URLExchange> {
public:
    static constexpr std::size_t kDefaultReplyLimit = 8 * 1024 * 1024;

    struct Handlers {
        std::function<void(const NSHTTPURLResponse&)> response;
        std::function<void(const std::optional<NSHTTPURLResponse>&, const Data&)> finished;
        std::function<void(const std::optional<NSHTTPURLResponse>&, const Error&)> failed;
        // Asked when the server wants HTTP credentials, with the number of
        // answers it refused already; the handler calls useCredential or
        // cancelChallenge. Without one the exchange ends with the refusal.
        std::function<void(URLExchange&, int previousFailureCount)> challenge;
    };

    static std::shared_ptr<URLExchange> create(const NSURLRequest& request, Handlers handlers,
                                               std::size_t replyLimit = kDefaultReplyLimit);
    ~URLExchange() override;

    // Asynchronous: reports from the main loop later. Synchronous: returns
    // once the outcome has been reported.
    void start(bool synchronous);
    // Stops without reporting anything.
    void cancel();
    bool isRunning() const { return static_cast<bool>(http_); }

    void useCredential(const std::string& user, const std::string& password);
    void cancelChallenge();

    // The HTTP client's callbacks (main thread).
    void didReceiveResponseHeaders(PVHTTPRequest& r, const HttpHeaders& headers) override;
    void didReceiveData(PVHTTPRequest& r, const Data& data) override;
    void requestFinished(PVHTTPRequest& r) override;
    void requestFailed(PVHTTPRequest& r) override;
    void authenticationNeededForRequest(PVHTTPRequest& r) override;
    bool respondsTo(DelegateMessage message) const override;

private:
    URLExchange(const NSURLRequest& request, Handlers handlers, std::size_t replyLimit);
    std::optional<NSHTTPURLResponse> responseOf(PVHTTPRequest& r) const;
    void refuse(const Error& error, bool synchronous);
    void end();

    NSURLRequest request_;
    Handlers handlers_;
    std::size_t replyLimit_;
    std::shared_ptr<PVHTTPRequest> http_;
    Data buffer_;
    std::shared_ptr<URLExchange> self_;  // alive while running
};

}  // namespace pv
