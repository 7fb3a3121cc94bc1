/*
 * Runs the PIN-based OAuth exchange with the microblog service and keeps its state: consumer,
 * request token, PIN and access token. The order is fixed: requestRequestToken fills the request
 * token, then authorizeURLRequest can build the page request from that token's key, then setPin,
 * then requestAccessToken. Both exchanges are POSTs through AuthDataFetcher, whose callbacks
 * replace the tokens. A complete access-token reply is handed to the delegate under the username
 * it names, and isAuthorized reads that text back on a later run.
 */
#include "microblog/oauth_engine.h"

#include <stdexcept>

#include "microblog/auth_parameter_additions.h"
#include "microblog/microblog_server.h"
#include "core/log.h"
#include "core/text.h"

namespace pv {

namespace {

// A function-local static, so the process-wide current engine exists from the first call and
// starts empty.
std::shared_ptr<OAuthEngine>& currentEngine() {
    static std::shared_ptr<OAuthEngine> engine;
    return engine;
}

// A server string plus path that does not parse gives an empty Url rather than failing
// construction.
Url serviceURL(const std::string& path) { return Url::parse(microblogServer() + path).value_or(Url()); }

}  // namespace

OAuthEngine::OAuthEngine(OAuthEngineDelegate* delegate)
    : delegate_(delegate),
      requestTokenURL_(serviceURL("/oauth/request_token")),
      accessTokenURL_(serviceURL("/oauth/access_token")),
      authorizeURL_(serviceURL("/oauth/authorize")) {}

void OAuthEngine::setCurrentOAuthEngine(std::shared_ptr<OAuthEngine> engine) {
    if (currentEngine() != engine) currentEngine() = std::move(engine);
}

const std::shared_ptr<OAuthEngine>& OAuthEngine::currentOAuthEngine() { return currentEngine(); }

void OAuthEngine::setPin(Text pin) {
    pin_ = std::move(pin);
    // Both tokens get the PIN as verifier, so whichever is signed next carries it; a nullopt PIN
    // is passed on too.
    if (accessToken_) accessToken_->setPin(pin_);
    if (requestToken_) requestToken_->setPin(pin_);
}

const AuthConsumer& OAuthEngine::consumer() {
    // Built once; changing the key or secret afterwards has no effect until clearAccessToken
    // resets consumer_.
    if (!consumer_) {
        if (consumerKey_.empty() || consumerSecret_.empty())
            throw std::logic_error(
                "You must first set your Consumer Key and Consumer Secret properties. "
                "Visit the service's developer site to register your application and get them.");
        consumer_ = AuthConsumer{consumerKey_, consumerSecret_};
    }
    return *consumer_;
}

bool OAuthEngine::isAuthorized() {
    if (accessToken_ && accessToken_->hasKeyAndSecret()) return true;
    // The lookup uses the current username, or the empty one when none is known yet; on success
    // the username is replaced by what the kept body names, which may be none.
    const Text kept = delegate_ ? delegate_->cachedOAuthDataForUsername(username_.value_or("")) : std::nullopt;
    if (kept && !kept->empty()) {
        accessToken_ = AuthToken::initWithHTTPResponseBody(*kept);
        username_ = extractUsernameFromHTTPBody(kept);
        if (accessToken_->hasKeyAndSecret()) return true;
    }
    // On every failing path an empty token is left in place rather than none.
    accessToken_ = AuthToken(std::nullopt, std::nullopt);
    return false;
}

// Without a request token's key the page could not sign anyone in: the
// user would type the password into a page that can only fail.
std::optional<AuthMutableURLRequest> OAuthEngine::authorizeURLRequest() const {
    if (!requestToken_ || requestToken_->key().value_or("").empty()) return std::nullopt;
    // No consumer is passed, so the request is unsigned; only oauth_token travels, as a parameter.
    AuthMutableURLRequest request(authorizeURL_, std::nullopt, *requestToken_, std::nullopt, nullptr);
    setParameters(request, {{"oauth_token", *requestToken_->key()}});
    return request;
}

void OAuthEngine::requestURL(const Url& url, const std::optional<AuthToken>& token, AuthFinishCallback onSuccess,
                             AuthFailCallback onFail) {
    AuthMutableURLRequest request(url, consumer(), token, std::nullopt, nullptr);
    if (pin_ && !pin_->empty()) request.token().setPin(pin_);
    request.setHTTPMethod("POST");
    // The exchange runs the main loop; whoever owns the engine may let it go meanwhile.
    auto keep = weak_from_this().lock();
    AuthDataFetcher().fetchDataWithRequest(std::move(request), std::move(onSuccess), std::move(onFail));
}

void OAuthEngine::requestRequestToken() {
    // The callbacks capture this as a raw pointer, so the engine must outlive the fetch.
    requestURL(
        requestTokenURL_, std::nullopt, [this](const auto& t, const auto& d) { setRequestToken(t, d); },
        [this](const auto& t, const auto& e) { outhTicketFailed(t, e); });
}

void OAuthEngine::requestAccessToken() {
    requestURL(
        accessTokenURL_, requestToken_, [this](const auto& t, const auto& d) { setAccessToken(t, d); },
        [this](const auto& t, const auto& e) { outhTicketFailed(t, e); });
}

std::optional<std::string> OAuthEngine::replyText(const AuthServiceTicket& ticket, const Data& data) {
    if (!ticket.didSucceed) {
        // The status is shown as 0 when there was no response at all.
        log::warning("microblog token request answered " +
                     std::to_string(ticket.response ? ticket.response->statusCode : 0) + "; nothing changes");
        return std::nullopt;
    }
    std::string text(data.begin(), data.end());
    if (!text::isValidUtf8(text)) {
        log::warning("microblog token reply is not text; nothing changes");
        return std::nullopt;
    }
    return text;
}

void OAuthEngine::setRequestToken(const AuthServiceTicket& ticket, const Data& data) {
    const auto text = replyText(ticket, data);
    if (!text) return;
    // The whole token is replaced, so a PIN set before the reply is reapplied to the new one.
    requestToken_ = AuthToken::initWithHTTPResponseBody(*text);
    if (pin_ && !pin_->empty()) requestToken_->setPin(pin_);
}

void OAuthEngine::setAccessToken(const AuthServiceTicket& ticket, const Data& data) {
    auto text = replyText(ticket, data);
    if (!text) return;
    // For example, with PIN 123456 the reply "oauth_token=a&oauth_token_secret=b&screen_name=c"
    // becomes "…&screen_name=c&oauth_verifier=123456"; this extended text is also what the
    // delegate keeps.
    if (pin_ && !pin_->empty() && text->find("oauth_verifier") == std::string::npos)
        *text += "&oauth_verifier=" + *pin_;
    AuthToken token = AuthToken::initWithHTTPResponseBody(*text);
    // A reply that names no complete token is not a sign-in: nothing is kept
    // and the token held before stays.
    if (!token.hasKeyAndSecret()) {
        log::warning("microblog access-token reply lacks oauth_token or oauth_token_secret; nothing kept");
        return;
    }
    const Text name = extractUsernameFromHTTPBody(text);
    // A reply that names no user still sets the access token below, but nothing is kept, so that
    // sign-in lasts only while the process runs.
    if (name && !name->empty()) {
        username_ = name;
        if (delegate_) delegate_->storeCachedOAuthData(*text, *name);
    }
    accessToken_ = std::move(token);
}

void OAuthEngine::outhTicketFailed(const AuthServiceTicket&, const std::optional<Error>& error) {
    log::warning("microblog token request failed: " + (error ? error->localizedDescription() : std::string("no reply")));
    if (delegate_) delegate_->oAuthConnectionFailedWithData(error);
}

void OAuthEngine::clearAccessToken() {
    // The empty text is stored under the current username, which the delegate takes to mean no
    // sign-in.
    if (delegate_) delegate_->storeCachedOAuthData("", username_.value_or(""));
    accessToken_.reset();
    consumer_.reset();
    setPin(std::nullopt);
    requestToken_.reset();
}

OAuthEngine::Text OAuthEngine::extractUsernameFromHTTPBody(const Text& body) {
    if (!body) return std::nullopt;
    // Splits on '&' and skips pieces without exactly one '='. For example,
    // "oauth_token=a&user_id=42&screen_name=bob" yields "42", because user_id comes first; the
    // value is not percent-decoded.
    std::string_view rest = *body;
    while (true) {
        const std::size_t amp = rest.find('&');
        const std::string_view piece = rest.substr(0, amp);
        const std::size_t eq = piece.find('=');
        // Exactly two parts: one "=".
        if (eq != std::string_view::npos && piece.find('=', eq + 1) == std::string_view::npos) {
            const std::string_view name = piece.substr(0, eq);
            if (name == "screen_name" || name == "user_id") return std::string(piece.substr(eq + 1));
        }
        if (amp == std::string_view::npos) break;
        rest = rest.substr(amp + 1);
    }
    return std::nullopt;
}

}  // namespace pv
