// The user's sign-in with the microblog service and its PIN-based OAuth 1.0
// flow: a request token, the authorize page the sign-in screen shows, the
// PIN the screen finds, the access token. The access token's reply body is
// kept through the delegate (the application keeps it in the settings as
// authData), so the sign-in survives restarts. Main thread only; the two
// token exchanges run to their end (at most the 10-second time-out) before
// they return.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "microblog/auth_data_fetcher.h"
#include "microblog/auth_mutable_url_request.h"
#include "microblog/auth_token.h"

namespace pv {

class OAuthEngineDelegate {
public:
    virtual ~OAuthEngineDelegate() = default;
    // Keep this text as the sign-in; the empty text means none.
    virtual void storeCachedOAuthData(const std::string& /*data*/, const std::string& /*username*/) {}
    // The kept text, if any.
    virtual std::optional<std::string> cachedOAuthDataForUsername(const std::string& /*username*/) {
        return std::nullopt;
    }
    // A token request failed before any reply.
    virtual void oAuthConnectionFailedWithData(const std::optional<Error>& /*error*/) {}
};

class OAuthEngine : public std::enable_shared_from_this<OAuthEngine> {
public:
    using Text = std::optional<std::string>;

    // Keeps the delegate (not owned) and sets the three service URLs.
    explicit OAuthEngine(OAuthEngineDelegate* delegate);
    static std::shared_ptr<OAuthEngine> OAuthEngineWithDelegate(OAuthEngineDelegate* delegate) {
        return std::make_shared<OAuthEngine>(delegate);
    }

    static void setCurrentOAuthEngine(std::shared_ptr<OAuthEngine> engine);
    static const std::shared_ptr<OAuthEngine>& currentOAuthEngine();

    OAuthEngineDelegate* delegate() const { return delegate_; }
    const std::string& consumerKey() const { return consumerKey_; }
    void setConsumerKey(std::string key) { consumerKey_ = std::move(key); }
    const std::string& consumerSecret() const { return consumerSecret_; }
    void setConsumerSecret(std::string secret) { consumerSecret_ = std::move(secret); }
    const Url& requestTokenURL() const { return requestTokenURL_; }
    void setRequestTokenURL(Url url) { requestTokenURL_ = std::move(url); }
    const Url& accessTokenURL() const { return accessTokenURL_; }
    void setAccessTokenURL(Url url) { accessTokenURL_ = std::move(url); }
    const Url& authorizeURL() const { return authorizeURL_; }
    void setAuthorizeURL(Url url) { authorizeURL_ = std::move(url); }
    const Text& username() const { return username_; }
    void setUsername(Text name) { username_ = std::move(name); }
    const Text& pin() const { return pin_; }
    // Keeps the PIN and makes it the verifier of the access and request tokens.
    void setPin(Text pin);

    // True exactly when the consumer exists.
    bool OAuthSetup() const { return consumer_.has_value(); }
    // Made on first use from the key and secret; both must be set (a
    // programming error otherwise: throws std::logic_error).
    const AuthConsumer& consumer();
    const std::optional<AuthToken>& requestToken() const { return requestToken_; }
    const std::optional<AuthToken>& accessToken() const { return accessToken_; }

    // Holds an access token with key and secret, or can read one from the
    // delegate's kept text.
    bool isAuthorized();
    // The unsigned request that opens the service's authorize page; none
    // without a request token that has a key.
    std::optional<AuthMutableURLRequest> authorizeURLRequest() const;
    void requestRequestToken();
    void requestAccessToken();
    // Drops the access token in memory; the delegate keeps its text.
    void signOut() { accessToken_.reset(); }
    // Forgets everything, the kept text included.
    void clearAccessToken();

    // One signed POST without parameters, run to its end.
    void requestURL(const Url& url, const std::optional<AuthToken>& token, AuthFinishCallback onSuccess,
                    AuthFailCallback onFail);
    // The fetcher's callbacks.
    void setRequestToken(const AuthServiceTicket& ticket, const Data& data);
    void setAccessToken(const AuthServiceTicket& ticket, const Data& data);
    void outhTicketFailed(const AuthServiceTicket& ticket, const std::optional<Error>& error);

    // The first "screen_name" or "user_id" value of a form body, as it stands.
    static Text extractUsernameFromHTTPBody(const Text& body);

private:
    static std::optional<std::string> replyText(const AuthServiceTicket& ticket, const Data& data);

    OAuthEngineDelegate* delegate_;
    std::string consumerSecret_;
    std::string consumerKey_;
    Url requestTokenURL_, accessTokenURL_, authorizeURL_;
    Text username_;
    Text pin_;
    std::optional<AuthConsumer> consumer_;
    std::optional<AuthToken> requestToken_;
    std::optional<AuthToken> accessToken_;
};

}  // namespace pv
