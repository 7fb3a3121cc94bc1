// One HTTP exchange with the microblog service's API host, run on the main
// loop: a GET, a form POST or a multipart POST, with the application's
// "source" parameter (the consumer key) added and, when needAuth is set, an
// OAuth signature from the engine's consumer and access token. The reply
// bytes and status are collected, the network activity indicator switched,
// and the outcome handed to the two hooks that a subclass overrides. Nothing
// here reads the reply.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "microblog/oauth_engine.h"
#include "microblog/url_exchange.h"

namespace pv {

class URLConnection {
public:
    static constexpr const char* kBoundary = "0194784892923";
    static constexpr double kUnsignedTimeoutSeconds = 120;

    explicit URLConnection(std::shared_ptr<OAuthEngine> engine);
    virtual ~URLConnection();
    URLConnection(const URLConnection&) = delete;
    URLConnection& operator=(const URLConnection&) = delete;

    void get(const std::string& url);
    void post(const std::string& url, const std::optional<std::string>& body);
    void post(const std::string& url, const Data& multipartBody);
    void cancel();

    const std::string& requestURL() const { return requestURL_; }
    void setRequestURL(std::string url) { requestURL_ = std::move(url); }
    int statusCode() const { return statusCode_; }
    void setStatusCode(int code) { statusCode_ = code; }
    const Data& buf() const { return buf_; }
    bool needAuth() const { return needAuth_; }
    void setNeedAuth(bool signed_) { needAuth_ = signed_; }
    const std::shared_ptr<OAuthEngine>& engine() const { return engine_; }
    bool isRunning() const { return static_cast<bool>(connection_); }

    // The request as last sent (for tests and logs).
    const NSURLRequest& lastRequest() const { return lastRequest_; }

    // RFC 2396 escaping of a whole URL text: every byte outside the
    // unreserved and reserved sets becomes %XX; "%" stays, so escapes
    // already present survive.
    static std::string escapeURLText(const std::string& text);

protected:
    // The subclass's hooks: the reply as UTF-8 text (none when it is not
    // valid UTF-8), or the failure.
    virtual void URLConnectionDidFinishLoading(const std::optional<std::string>& /*text*/) {}
    virtual void URLConnectionDidFailWithError(const Error& /*error*/) {}
    // The server asks for HTTP credentials; the default refuses.
    virtual void connectionDidReceiveAuthenticationChallenge(URLExchange& exchange, int /*previousFailureCount*/) {
        exchange.cancelChallenge();
    }

    // The platform connection's events.
    void connectionDidReceiveResponse(const NSHTTPURLResponse& response);
    void connectionDidFinishLoading(const Data& data);
    void connectionDidFailWithError(const Error& error);

private:
    // The request for the URL, filled in by configure and then, when
    // needAuth is set, signed.
    NSURLRequest buildRequest(const std::string& escapedURL, const std::function<void(NSMutableURLRequest&)>& configure);
    void start(const NSURLRequest& request);

    std::string requestURL_;
    std::shared_ptr<URLExchange> connection_;
    Data buf_;
    int statusCode_ = 0;
    bool needAuth_ = false;
    std::shared_ptr<OAuthEngine> engine_;
    NSURLRequest lastRequest_;
};

}  // namespace pv
