// The signed-in account in the user defaults, written from user-info replies.
#include "account/account_keys.h"
#include "account/json_reading.h"
#include "account/parlavox_api.h"
#include "json/string_json_parsing.h"
#include "core/log.h"
#include "platform/services/user_defaults.h"

namespace pv {

namespace {

// A value that would be none removes the key.
void store(UserDefaults& defaults, const char* key, const Value& value) {
    if (value.isNull())
        defaults.removeObjectForKey(key);
    else
        defaults.setObject(key, value);
}

std::optional<Dictionary> jsonObject(const Value& text) {
    if (!text.isString()) return std::nullopt;
    auto parsed = JSONValue(text.string());
    if (!parsed || !parsed->isDictionary()) return std::nullopt;
    return parsed->dictionary();
}

}  // namespace

ParlavoxUserBoundAccountInfo* ParlavoxApi::getBoundAccount(ParlavoxUserInfo* userInfo, const std::string& weiboType) {
    if (!userInfo || !userInfo->boundAccounts) return nullptr;
    for (auto& bound : *userInfo->boundAccounts) {
        if (!(bound.wType.isString() && bound.wType.string() == weiboType)) continue;
        if (weiboType == "addr") {
            const auto param = jsonObject(bound.authParam);
            const Value* token = param ? param->find("auth_token") : nullptr;
            bound.authParam = token ? *token : Value();
        }
        return &bound;
    }
    return nullptr;
}

bool ParlavoxApi::saveParlavoxUserInfo(const std::string& text) {
    const auto parsed = JSONValue(text);
    if (!parsed || !parsed->isDictionary()) {
        // Writing the account keys from nothing would sign the user in as nobody.
        log::error("saveParlavoxUserInfo: the user-info reply is not a JSON object; nothing stored");
        return false;
    }
    auto& defaults = UserDefaults::standard();
    defaults.setObject(account::kUser, text);
    ParlavoxUserInfo user = ParlavoxUserInfo::userInfoWithJsonDictionary(parsed->dictionary());
    defaults.setObject(account::kId, std::to_string(user.kvId));
    store(defaults, account::kCheckToken, user.kvCheckToken);
    store(defaults, account::kUsername, user.lineNumber);
    store(defaults, account::kPassword, user.linePassword);

    if (const auto* addr = getBoundAccount(&user, "addr")) {
        defaults.setObject(account::kAddrAccount, addr->accountMeta());
        store(defaults, account::kAddrAuthParam, addr->authParam);
    }
    if (const auto* sina = getBoundAccount(&user, "sina")) {
        defaults.setObject(account::kCommunityAccount, sina->accountMeta());
        store(defaults, account::kCommunityAuthParam, sina->authParam);
        const auto param = jsonObject(sina->authParam);
        const Value* token = param ? param->find("oauth_token") : nullptr;
        const Value* secret = param ? param->find("oauth_token_secret") : nullptr;
        if (token && secret && !token->isNull() && !secret->isNull()) {
            defaults.setObject(account::kAuthData, "oauth_token=" + account::describe(*token) +
                                                       "&oauth_token_secret=" + account::describe(*secret) +
                                                       "&user_id=" + account::describe(sina->wUId));
        } else {
            // No token to keep: an older account's token must not stand for this one.
            log::warning("saveParlavoxUserInfo: the microblog account carries no access token");
            defaults.removeObjectForKey(account::kAuthData);
        }
    }
    defaults.synchronize();
    return true;
}

std::optional<ParlavoxUserInfo> ParlavoxApi::getParlavoxUserInfoInNSUserDefaults() {
    const auto text = UserDefaults::standard().stringForKey(account::kUser);
    if (!text || text->empty()) return std::nullopt;
    const auto parsed = JSONValue(*text);
    if (!parsed || !parsed->isDictionary()) return std::nullopt;
    return ParlavoxUserInfo::userInfoWithJsonDictionary(parsed->dictionary());
}

void ParlavoxApi::removeParlavoxUserInfoInNSUserDefaults() {
    auto& defaults = UserDefaults::standard();
    for (const char* key : {account::kUser, account::kId, account::kCheckToken, account::kAddrAccount,
                            account::kCommunityAccount, account::kAuthData})
        defaults.removeObjectForKey(key);
    defaults.synchronize();
}

}  // namespace pv
