// The signed-in account in the user defaults, written from user-info replies.
#include <algorithm>

#include "account/account_keys.h"
#include "account/json_reading.h"
#include "account/parlavox_api.h"
#include "foundation/extensions/string_additions.h"
#include "json/string_json_parsing.h"
#include "core/log.h"
#include "platform/services/user_defaults.h"

namespace pv {

namespace {

std::optional<Dictionary> jsonObject(const Value& text) {
    if (!text.isString()) return std::nullopt;
    auto parsed = JSONValue(text.string());
    if (!parsed || !parsed->isDictionary()) return std::nullopt;
    return parsed->dictionary();
}

// The keys no signed-in account can do without: the user info, the session
// and the line.
constexpr std::array<const char*, 5> kNeededKeys = {account::kUser, account::kId, account::kCheckToken,
                                                    account::kUsername, account::kPassword};

std::string joined(const std::vector<std::string>& keys) {
    std::string out;
    for (const auto& key : keys) out += (out.empty() ? "" : ", ") + key;
    return out;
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
    // One save for every key: an account stored in part (a session without
    // its line password) would fail at every start and say nothing. A null
    // value removes its key.
    Dictionary keys;
    keys.set(account::kUser, text);
    ParlavoxUserInfo user = ParlavoxUserInfo::userInfoWithJsonDictionary(parsed->dictionary());
    keys.set(account::kId, std::to_string(user.kvId));
    keys.set(account::kCheckToken, user.kvCheckToken);
    keys.set(account::kUsername, user.lineNumber);
    keys.set(account::kPassword, user.linePassword);

    if (const auto* addr = getBoundAccount(&user, "addr")) {
        keys.set(account::kAddrAccount, addr->accountMeta());
        keys.set(account::kAddrAuthParam, addr->authParam);
    }
    if (const auto* sina = getBoundAccount(&user, "sina")) {
        keys.set(account::kCommunityAccount, sina->accountMeta());
        keys.set(account::kCommunityAuthParam, sina->authParam);
        const auto param = jsonObject(sina->authParam);
        const Value* token = param ? param->find("oauth_token") : nullptr;
        const Value* secret = param ? param->find("oauth_token_secret") : nullptr;
        if (token && secret && !token->isNull() && !secret->isNull()) {
            keys.set(account::kAuthData, "oauth_token=" + account::describe(*token) +
                                                "&oauth_token_secret=" + account::describe(*secret) +
                                                "&user_id=" + account::describe(sina->wUId));
        } else {
            // No token to keep: an older account's token must not stand for this one.
            log::warning("saveParlavoxUserInfo: the microblog account carries no access token");
            keys.set(account::kAuthData, Value());
        }
    }
    if (!UserDefaults::standard().setObjects(keys)) {
        log::error("saveParlavoxUserInfo: the account could not be saved; the one stored before stands");
        return false;
    }
    return true;
}

std::vector<std::string> ParlavoxApi::missingAccountKeys() {
    const auto& defaults = UserDefaults::standard();
    // A text of white space alone serves no better than none: a line
    // password of blanks is refused at every registration, unexplained.
    const auto lacks = [&](const char* key) {
        const auto text = defaults.stringForKey(key);
        return !text || isWhitespaceAndNewlines(*text);
    };
    // The user info as the replies that write it are taken: a JSON object
    // with a service id.
    auto user = getParlavoxUserInfoInNSUserDefaults();
    if (user && user->kvId == 0) user.reset();
    std::vector<std::string> missing;
    for (const char* key : kNeededKeys)
        if (lacks(key) || (std::string_view(key) == account::kUser && !user)) missing.emplace_back(key);
    // The user's own requests and calls go out as this account.
    if (getBoundAccount(user ? &*user : nullptr, "addr") && lacks(account::kAddrAccount))
        missing.emplace_back(account::kAddrAccount);
    return missing;
}

ParlavoxApi::StoredAccount ParlavoxApi::checkStoredAccount() {
    const auto missing = missingAccountKeys();
    if (missing.empty()) return StoredAccount::Whole;
    const auto& defaults = UserDefaults::standard();
    const auto held = [&](const char* key) { return !defaults.objectForKey(key).isNull(); };
    std::vector<std::string> left;
    for (const char* key : account::kAccountKeys)
        if (held(key)) left.emplace_back(key);
    if (left.empty()) return StoredAccount::None;  // nobody has signed up
    const bool stored = std::any_of(kNeededKeys.begin(), kNeededKeys.end(), held) || held(account::kAddrAccount);
    if (stored)
        log::writef(log::Level::Error, "the stored account lacks %s; the user signs up again", joined(missing).c_str());
    else  // an earlier account's friend version would skip the next one's friends
        log::writef(log::Level::Warning, "keys of no account are left (%s); they go", joined(left).c_str());
    return stored ? StoredAccount::Incomplete : StoredAccount::None;
}

std::optional<ParlavoxUserInfo> ParlavoxApi::getParlavoxUserInfoInNSUserDefaults() {
    const auto text = UserDefaults::standard().stringForKey(account::kUser);
    if (!text || text->empty()) return std::nullopt;
    const auto parsed = JSONValue(*text);
    if (!parsed || !parsed->isDictionary()) return std::nullopt;
    return ParlavoxUserInfo::userInfoWithJsonDictionary(parsed->dictionary());
}

bool ParlavoxApi::removeParlavoxUserInfoInNSUserDefaults() {
    if (account::removeKeys(account::kAccountKeys)) return true;
    log::error("removeParlavoxUserInfoInNSUserDefaults: the account could not be removed; it stays stored");
    return false;
}

}  // namespace pv
