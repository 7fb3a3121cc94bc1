// A URL request as the platform's loaders take it (the web view, a URL
// connection): URL, method, header fields, an optional body, time-out, cache
// policy and cookie handling. It is a plain value; callers fill it in (or
// sign it) before handing it over.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/value.h"
#include "platform/network/http_message.h"
#include "platform/network/url.h"

namespace pv {

enum class NSURLRequestCachePolicy {
    UseProtocolCachePolicy = 0,
    ReloadIgnoringLocalCacheData = 1,
    ReturnCacheDataElseLoad = 2,
    ReturnCacheDataDontLoad = 3,
    ReloadIgnoringLocalAndRemoteCacheData = 4,
};

class NSURLRequest {
public:
    static constexpr double kDefaultTimeoutInterval = 60;

    NSURLRequest() = default;
    explicit NSURLRequest(Url url, NSURLRequestCachePolicy cachePolicy = NSURLRequestCachePolicy::UseProtocolCachePolicy,
                          double timeoutInterval = kDefaultTimeoutInterval)
        : url_(std::move(url)), cachePolicy_(cachePolicy), timeout_(timeoutInterval) {}
    // A request for the text; the empty URL when the text is not absolute.
    static NSURLRequest requestWithURLString(std::string_view text) { return NSURLRequest(Url::parse(text).value_or(Url())); }

    const Url& URL() const { return url_; }
    void setURL(Url url) { url_ = std::move(url); }
    const std::string& HTTPMethod() const { return method_; }
    void setHTTPMethod(std::string method) { method_ = std::move(method); }
    const HttpHeaders& allHTTPHeaderFields() const { return headers_; }
    // "" when the field is missing; names compare without case.
    std::string valueForHTTPHeaderField(std::string_view name) const { return headers_.get(name); }
    void setValueForHTTPHeaderField(std::string value, std::string name) { headers_.set(std::move(name), std::move(value)); }
    const std::optional<Data>& HTTPBody() const { return body_; }
    void setHTTPBody(std::optional<Data> body) { body_ = std::move(body); }
    double timeoutInterval() const { return timeout_; }
    void setTimeoutInterval(double seconds) { timeout_ = seconds; }
    NSURLRequestCachePolicy cachePolicy() const { return cachePolicy_; }
    void setCachePolicy(NSURLRequestCachePolicy p) { cachePolicy_ = p; }
    bool HTTPShouldHandleCookies() const { return handleCookies_; }
    void setHTTPShouldHandleCookies(bool h) { handleCookies_ = h; }

    bool operator==(const NSURLRequest&) const = default;

private:
    Url url_;
    std::string method_ = "GET";
    HttpHeaders headers_;
    std::optional<Data> body_;
    NSURLRequestCachePolicy cachePolicy_ = NSURLRequestCachePolicy::UseProtocolCachePolicy;
    double timeout_ = kDefaultTimeoutInterval;
    bool handleCookies_ = true;
};

// The platform's mutable request is the same value.
using NSMutableURLRequest = NSURLRequest;

}  // namespace pv
