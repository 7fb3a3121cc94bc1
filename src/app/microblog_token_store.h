// The microblog sign-in kept across launches: the engines the shell makes
// keep their access token in the user defaults under "authData".
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "microblog/oauth_engine.h"

namespace pv {

class MicroblogTokenStore : public OAuthEngineDelegate {
public:
    // A new engine with the application's consumer key and secret, keeping
    // its token here.
    std::shared_ptr<OAuthEngine> makeEngine();

    // The user name is not used: one sign-in is kept.
    void storeCachedOAuthData(const std::string& data, const std::string& username) override;
    std::optional<std::string> cachedOAuthDataForUsername(const std::string& username) override;
    void removeCachedOAuthDataForUsername(const std::string& username);
};

}  // namespace pv
