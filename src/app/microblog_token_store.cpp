/*
 * Keeps one OAuth access token in the user defaults for the engines it creates, acting as their
 * delegate. makeEngine sets the application's consumer credentials and points the engine back at
 * this store. The store then saves, loads and removes the token under one fixed key.
 */
#include "app/microblog_token_store.h"

#include "account/account_keys.h"
#include "platform/services/user_defaults.h"

namespace pv {

namespace {
constexpr const char* kConsumerKey = "4725190386";
constexpr const char* kConsumerSecret = "7cb64fc3ac15e6bec39a109b3037fe75";
}  // namespace

std::shared_ptr<OAuthEngine> MicroblogTokenStore::makeEngine() {
    // The engine is given this store as its delegate, so the store must outlive the engine.
    auto engine = std::make_shared<OAuthEngine>(this);
    engine->setConsumerKey(kConsumerKey);
    engine->setConsumerSecret(kConsumerSecret);
    return engine;
}

void MicroblogTokenStore::storeCachedOAuthData(const std::string& data, const std::string&) {
    // Synchronizing at once writes the token out without waiting for the next automatic save.
    UserDefaults::standard().setObject(account::kAuthData, data);
    UserDefaults::standard().synchronize();
}

std::optional<std::string> MicroblogTokenStore::cachedOAuthDataForUsername(const std::string&) {
    return UserDefaults::standard().stringForKey(account::kAuthData);
}

void MicroblogTokenStore::removeCachedOAuthDataForUsername(const std::string&) {
    UserDefaults::standard().removeObjectForKey(account::kAuthData);
    UserDefaults::standard().synchronize();
}

}  // namespace pv
