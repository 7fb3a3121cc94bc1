// A user of the local service as the account server keeps it: the session,
// the line, the bound microblog account, and one friend list per account.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/value.h"
#include "peers/local_service/versioned_friend_list.h"

namespace pv::test {

// One of the user's accounts ("addr": the mobile number; "sina": the bound
// microblog account) with its friends.
struct LocalFriendAccount {
    explicit LocalFriendAccount(const std::string& type) : list(type) {}
    // What the user's phone uploaded and named: user id -> person_info.
    std::map<std::string, Dictionary> uploaded;
    // What the user's phone downloads, made from `uploaded` and from who
    // uses the service.
    VersionedFriendList list;
};

struct LocalUser {
    int kvId = 0;
    std::string mobile;
    std::string checkToken;
    std::string lineNumber;
    std::string linePassword;
    std::string deviceToken;
    bool notify = true;
    // The bound microblog account; no uid when none is bound.
    std::string sinaUid;
    std::string sinaAuthParam;
    LocalFriendAccount addrFriends{"addr"};
    LocalFriendAccount sinaFriends{"sina"};
    // Invitations the user sent: account type and invited user id.
    std::vector<std::pair<std::string, std::string>> invitations;
    Array missedCalls;

    LocalFriendAccount* friendAccount(const std::string& type) {
        return type == "addr" ? &addrFriends : type == "sina" ? &sinaFriends : nullptr;
    }
};

}  // namespace pv::test
