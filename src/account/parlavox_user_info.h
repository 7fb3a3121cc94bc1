// The signed-in user as the account server describes it, one of the user's
// bound accounts, and the line of a friend.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/value.h"

namespace pv {

struct ParlavoxUserBoundAccountInfo {
    Value wUId;
    Value wType;  // "addr" (the user's mobile-number account) or "sina" (the bound microblog account)
    Value accountName;
    Value screenName;
    // JSON text: for "addr" the key auth_token, for "sina" oauth_token and oauth_token_secret.
    Value authParam;
    bool isDefault = false;
    bool isShow = false;

    static ParlavoxUserBoundAccountInfo accountInfoWithJsonDictionary(const Dictionary& dictionary);
    // The account meta: type, a colon and user id ("addr:12345").
    std::string accountMeta() const;
};

struct ParlavoxUserInfo {
    std::int32_t kvId = 0;  // 0 when the reply has none, -1 when it is null
    Value kvCheckToken;
    Value lineNumber;
    Value linePassword;
    bool isAlphaTester = false;
    bool isBetaTester = false;
    bool isNewUser = false;
    std::optional<std::vector<ParlavoxUserBoundAccountInfo>> boundAccounts;

    static ParlavoxUserInfo userInfoWithJsonDictionary(const Dictionary& dictionary);
};

struct ParlavoxLineInfo {
    Value weiboUid;
    Value kvId;
    Value accountName;
    Value lineNumber;
    bool isOnline = false;

    static ParlavoxLineInfo lineInfoWithJsonDictionary(const Dictionary& dictionary);
    // -1 without a line number, else 1 online and 0 offline.
    std::int32_t isOnlineInt() const;
};

}  // namespace pv
