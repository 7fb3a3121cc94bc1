// An OAuth token: key, secret and the verifier PIN. A token read from the
// service's form-encoded reply holds only what the reply names; what it does
// not name stays absent (not the empty text). The empty token (made with no
// arguments) has the empty text as key and secret and no PIN.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pv {

class AuthToken {
public:
    using Text = std::optional<std::string>;

    AuthToken() : key_(std::string()), secret_(std::string()) {}
    AuthToken(Text key, Text secret) : key_(std::move(key)), secret_(std::move(secret)) {}

    // "oauth_token" and "oauth_token_secret" percent-decoded, "oauth_verifier"
    // as it stands; other names ignored, a later piece replacing an earlier.
    static AuthToken initWithHTTPResponseBody(std::string_view body);

    // Kept in the user defaults under OAUTH_<prefix>_<provider>_KEY and _SECRET;
    // none when either is missing.
    static std::optional<AuthToken> initWithUserDefaultsUsingServiceProviderName(const std::string& provider,
                                                                                 const std::string& prefix);
    int storeInUserDefaultsWithServiceProviderName(const std::string& provider, const std::string& prefix) const;

    const Text& key() const { return key_; }
    void setKey(Text key) { key_ = std::move(key); }
    const Text& secret() const { return secret_; }
    void setSecret(Text secret) { secret_ = std::move(secret); }
    const Text& pin() const { return pin_; }
    void setPin(Text pin) { pin_ = std::move(pin); }

    // Both a key and a secret that are not empty.
    bool hasKeyAndSecret() const { return key_ && !key_->empty() && secret_ && !secret_->empty(); }

    bool operator==(const AuthToken&) const = default;

private:
    Text key_;
    Text secret_;
    Text pin_;
};

}  // namespace pv
