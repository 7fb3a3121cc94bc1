/*
 * Builds and runs the requests behind get and the two posts. Each escapes the URL, adds the
 * consumer key as source, and lets buildRequest fill and, if asked, sign an NSMutableURLRequest.
 * It then hands the request to start, which creates a URLExchange wired to this object's event
 * methods. Those methods record the status, keep the reply bytes, switch the activity indicator
 * off and clear connection_ before calling the subclass hook. One exchange runs per object at a
 * time: starting another cancels the first.
 */
#include "microblog/url_connection.h"

#include "microblog/auth_url_encoding.h"
#include "core/log.h"
#include "core/percent_coding.h"
#include "core/text.h"
#include "ui/services/application.h"

namespace pv {

namespace {

void setIndicator(bool on) { UIApplication::sharedApplication().setNetworkActivityIndicatorVisible(on); }

}  // namespace

std::string URLConnection::escapeURLText(const std::string& text) {
    // RFC 2396's unreserved and reserved marks, and "%" for escapes already there.
    static constexpr auto kMarks = PercentKeptBytes::alphanumericsAnd("-_.!~*'();/?:@&=+$,%");
    // For example "a b|c" becomes "a%20b%7Cc", while "a%20b" is left as it is because "%" is kept.
    return percentEncode(text, kMarks);
}

URLConnection::URLConnection(std::shared_ptr<OAuthEngine> engine) : engine_(std::move(engine)) {}

URLConnection::~URLConnection() {
    // The exchange's handlers hold this raw pointer, so cancelling stops them from reporting after
    // destruction.
    if (connection_) connection_->cancel();
}

NSURLRequest URLConnection::buildRequest(const std::string& escapedURL,
                                         const std::function<void(NSMutableURLRequest&)>& configure) {
    // URL text that does not parse falls back to an empty Url rather than failing here.
    const Url url = Url::parse(escapedURL).value_or(Url());
    // Signing needs an engine: with needAuth set but no engine, the request goes out unsigned with
    // the plain timeout.
    if (needAuth_ && engine_) {
        AuthMutableURLRequest request(url, engine_->consumer(), engine_->accessToken(), std::nullopt, nullptr);
        request.setHTTPShouldHandleCookies(false);
        configure(request);
        // After the body is final, so that its parameters are signed.
        request.prepare();
        return request;
    }
    NSMutableURLRequest request(url, NSURLRequestCachePolicy::ReloadIgnoringLocalAndRemoteCacheData,
                                kUnsignedTimeoutSeconds);
    request.setHTTPShouldHandleCookies(false);
    configure(request);
    return request;
}

void URLConnection::get(const std::string& url) {
    statusCode_ = 0;
    requestURL_ = url;
    const std::string escaped = escapeURLText(url);
    const std::string key = engine_ ? engine_->consumerKey() : std::string();
    // The consumer key joins any query already there: "a.json" becomes "a.json?source=KEY" and
    // "a.json?count=20" becomes "a.json?count=20&source=KEY". It is added after escaping, so the
    // key itself is not escaped.
    const std::string full = escaped + (escaped.find('?') == std::string::npos ? "?" : "&") + "source=" + key;
    start(buildRequest(full, [](NSMutableURLRequest&) {}));
}

void URLConnection::post(const std::string& url, const std::optional<std::string>& body) {
    statusCode_ = 0;
    requestURL_ = url;
    const std::string key = engine_ ? engine_->consumerKey() : std::string();
    // The key goes last in the body: "id=5" becomes "id=5&source=KEY", and no body becomes
    // "source=KEY". Nothing is escaped here, so callers pass the body already encoded.
    const std::string text = body ? *body + "&source=" + key : "source=" + key;
    // The lambda captures text by reference, which holds because buildRequest calls configure
    // before it returns.
    start(buildRequest(escapeURLText(url), [&](NSMutableURLRequest& request) {
        request.setHTTPMethod("POST");
        request.setValueForHTTPHeaderField("application/x-www-form-urlencoded", "Content-Type");
        request.setValueForHTTPHeaderField(std::to_string(text.size()), "Content-Length");
        request.setHTTPBody(Data(text.begin(), text.end()));
    }));
}

void URLConnection::post(const std::string& url, const Data& multipartBody) {
    statusCode_ = 0;
    requestURL_ = url;
    // No source field is added to a multipart body; the caller puts it among the parts.
    start(buildRequest(escapeURLText(url), [&](NSMutableURLRequest& request) {
        request.setHTTPMethod("POST");
        request.setValueForHTTPHeaderField(std::string("multipart/form-data; boundary=") + kBoundary, "Content-Type");
        request.setValueForHTTPHeaderField(std::to_string(multipartBody.size()), "Content-Length");
        request.setHTTPBody(multipartBody);
    }));
}

void URLConnection::start(const NSURLRequest& request) {
    // A request started on a busy object replaces the one running.
    if (connection_) connection_->cancel();
    lastRequest_ = request;
    URLExchange::Handlers handlers;
    handlers.response = [this](const NSHTTPURLResponse& r) { connectionDidReceiveResponse(r); };
    handlers.finished = [this](const std::optional<NSHTTPURLResponse>&, const Data& data) {
        connectionDidFinishLoading(data);
    };
    handlers.failed = [this](const std::optional<NSHTTPURLResponse>&, const Error& error) {
        connectionDidFailWithError(error);
    };
    handlers.challenge = [this](URLExchange& exchange, int failures) {
        connectionDidReceiveAuthenticationChallenge(exchange, failures);
    };
    // Bytes left from an earlier reply are dropped before the new exchange starts.
    buf_.clear();
    connection_ = URLExchange::create(request, std::move(handlers));
    setIndicator(true);
    // false starts the exchange asynchronously, so its outcomes arrive later from the main loop.
    connection_->start(false);
}

void URLConnection::cancel() {
    // The indicator is switched off even when nothing was running.
    setIndicator(false);
    if (!connection_) return;
    connection_->cancel();
    connection_.reset();
}

void URLConnection::connectionDidReceiveResponse(const NSHTTPURLResponse& response) {
    statusCode_ = response.statusCode;
    log::debug("Response: " + std::to_string(statusCode_));
    // Only the body after the latest response is kept, matching what URLExchange collects.
    buf_.clear();
}

void URLConnection::connectionDidFinishLoading(const Data& data) {
    setIndicator(false);
    buf_ = data;
    std::optional<std::string> text(std::in_place, buf_.begin(), buf_.end());
    // Invalid UTF-8 gives the hook no text, though buf() still holds the bytes.
    if (!text::isValidUtf8(*text)) text.reset();
    // Cleared before the hook, so isRunning is false there and a request the hook starts does not
    // cancel this finished exchange.
    connection_.reset();
    URLConnectionDidFinishLoading(text);
}

void URLConnection::connectionDidFailWithError(const Error& error) {
    setIndicator(false);
    connection_.reset();
    buf_.clear();
    log::warning("Connection failed: Error: " + error.localizedDescription() + " " + requestURL_);
    URLConnectionDidFailWithError(error);
}

}  // namespace pv
