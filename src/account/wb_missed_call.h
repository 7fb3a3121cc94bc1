// One missed call as the account server reports it.
#pragma once

#include "core/value.h"

namespace pv {

struct WBMissedCall {
    Value callId;  // kept as the reader made it (a number stays a number)
    Value callerLineNumber;
    Value callerWeiboType;
    Value callerWeiboUid;
    Value callerScreenName;
    Value callStartTime;

    static WBMissedCall missedCallWithJsonDictionary(const Dictionary& dictionary);
};

}  // namespace pv
