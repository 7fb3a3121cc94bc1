// A friend-authorisation message (no screen reads them yet). Which keys fill
// the fields depends on the category: "request" or "reply".
#pragma once

#include <cstdint>

#include "core/value.h"

namespace pv {

struct WBFriendAuthMsg {
    std::int32_t friendAuthMsgId = 0;
    Value category;
    Value timeStamp;
    Value weiboType;
    std::int32_t weiboUid = 0;
    Value screenName;
    Value profileImageUrl;
    Value memo;
    bool isAccept = false;
    Value replyAction;  // never filled from JSON

    static WBFriendAuthMsg friendAuthMsgWithJsonDictionary(const Dictionary& dictionary);
};

}  // namespace pv
