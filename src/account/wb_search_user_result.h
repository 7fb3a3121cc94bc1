// A user search reply and its users (no screen sends the search yet).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "account/wb_person_info.h"

namespace pv {

struct WBUser {
    Value weiboType;
    Value weiboUid;
    std::optional<WBPersonInfo> personInfo;

    static WBUser userWithJsonDictionary(const Dictionary& dictionary);
};

struct WBSearchUserResult {
    std::int32_t hitCount = 0;
    Value nextPosition;
    std::optional<std::vector<WBUser>> users;

    static WBSearchUserResult searchUserResultWithJsonDictionary(const Dictionary& dictionary);
};

}  // namespace pv
