/*
 * Builds tokens from the service's form-encoded replies and keeps them in the user defaults. The
 * parser walks "&"-separated pieces and keeps only three names. Storage writes key and secret
 * under names built by storeKey. Reading back gives a token only when both are found.
 */
#include "microblog/auth_token.h"

#include "microblog/auth_url_encoding.h"
#include "platform/services/user_defaults.h"

namespace pv {

namespace {

std::string storeKey(const std::string& prefix, const std::string& provider, const char* what) {
    // Prefix "P" and provider "S" give "OAUTH_P_S_KEY".
    return "OAUTH_" + prefix + "_" + provider + "_" + what;
}

}  // namespace

AuthToken AuthToken::initWithHTTPResponseBody(std::string_view body) {
    // Both start absent rather than empty, so names the reply leaves out stay absent.
    AuthToken token{std::nullopt, std::nullopt};
    std::size_t start = 0;
    // Using "<=" gives one more pass on an empty body or one ending in "&"; that piece has no "="
    // and is skipped.
    while (start <= body.size()) {
        const std::size_t end = std::min(body.find('&', start), body.size());
        const std::string_view piece = body.substr(start, end - start);
        // Only the first "=" splits the piece: "oauth_token=a=b" gives the key "a=b".
        const std::size_t eq = piece.find('=');
        // Pieces without "=" name nothing the token keeps.
        if (eq != std::string_view::npos) {
            const std::string_view name = piece.substr(0, eq), value = piece.substr(eq + 1);
            if (name == "oauth_token") token.key_ = URLDecodedString(value);
            else if (name == "oauth_token_secret") token.secret_ = URLDecodedString(value);
            else if (name == "oauth_verifier") token.pin_ = std::string(value);
        }
        start = end + 1;
    }
    return token;
}

std::optional<AuthToken> AuthToken::initWithUserDefaultsUsingServiceProviderName(const std::string& provider,
                                                                                 const std::string& prefix) {
    auto& defaults = UserDefaults::standard();
    auto key = defaults.stringForKey(storeKey(prefix, provider, "KEY"));
    auto secret = defaults.stringForKey(storeKey(prefix, provider, "SECRET"));
    if (!key || !secret) return std::nullopt;
    return AuthToken(std::move(key), std::move(secret));
}

int AuthToken::storeInUserDefaultsWithServiceProviderName(const std::string& provider,
                                                          const std::string& prefix) const {
    // The settings file is readable by the user alone, so the secret is too.
    auto& defaults = UserDefaults::standard();
    defaults.setObject(storeKey(prefix, provider, "KEY"), key_ ? Value(*key_) : Value());
    defaults.setObject(storeKey(prefix, provider, "SECRET"), secret_ ? Value(*secret_) : Value());
    defaults.synchronize();
    // Always 0; nothing the defaults do is reported back.
    return 0;
}

}  // namespace pv
