/*
 * Reads the account server's settings from the user defaults with built-in fallbacks, removes
 * groups of keys in one save, and builds the MD5 signatures of anonymous requests.
 */
#include "account/account_keys.h"

#include "foundation/extensions/md5_util.h"
#include "platform/services/user_defaults.h"

namespace pv::account {

namespace {

std::string setting(const char* key, const char* fallback) {
    auto value = UserDefaults::standard().stringForKey(key);
    // A stored empty text counts as unset, so it falls back to the default.
    return value && !value->empty() ? *value : std::string(fallback);
}

}  // namespace

std::string serverBaseAddress() {
    std::string base = setting(kServerSetting, kDefaultServer);
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

bool removeKeys(std::span<const char* const> keys) {
    Dictionary gone;
    for (const char* key : keys) gone.set(key, Value());
    return UserDefaults::standard().setObjects(gone);
}

std::string appSecret() { return setting(kAppSecretSetting, kDefaultAppSecret); }

std::string signature(const std::string& loginAccount) {
    return MD5Util().md5HexDigest(std::string(kAppKey) + ":" + loginAccount + ":" + appSecret());
}

std::string signature(const std::string& loginAccount, const std::string& argument) {
    return MD5Util().md5HexDigest(std::string(kAppKey) + ":" + loginAccount + ":" + argument + ":" + appSecret());
}

}  // namespace pv::account
