// A friend of the user as the account server lists it, and one page of the
// friend list. A friend rebuilt from the JSON text the friend store keeps
// has only its type, user id and person details.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "account/wb_person_info.h"

namespace pv {

struct WBFriend {
    Value weiboType;  // "addr" or "sina"
    Value weiboUid;
    Value category;  // "added", "updated" or "removed" in a friend page
    std::optional<WBPersonInfo> personInfo;
    std::int32_t kvId = 0;
    Value lineNumber;
    bool isSupportPush = false;
    bool isEnterprise = false;
    Value exchangeNumber;

    static WBFriend friendWithJsonDictionary(const Dictionary& dictionary);
    // Only weibo_type, weibo_uid and person_info, each when set.
    Dictionary friendToJsonDictionary() const;
};

struct WBFriendResult {
    std::int32_t friendVersion = 0;
    std::int32_t nextPosition = 0;
    std::optional<std::vector<WBFriend>> friends;  // none when the reply has no list

    static WBFriendResult friendResultWithJsonDictionary(const Dictionary& dictionary);
};

}  // namespace pv
