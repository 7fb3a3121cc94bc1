// One call-log row: a summary row of kv_call_log (a run of like calls) or a
// per-call row of kv_call_log_detail.
#pragma once

#include <optional>
#include <string>

#include "core/value.h"

namespace pv {

struct CallLog {
    enum Type { kTypeNone = 0, kTypeOutgoing = 1, kTypeIncoming = 2, kTypeMissed = 3 };

    CallLog();

    int pk = 0;        // the summary row's key (a detail row read back: its own key)
    int parentPk = 0;  // the summary row a detail row belongs to
    std::optional<std::string> phoneNumber;
    std::optional<std::string> compositeName;
    int type = kTypeNone;
    std::optional<Date> startDate;  // the moment of creation until set
    long duration = 0;              // whole seconds of talk
    std::optional<std::string> wUid;
    std::optional<std::string> wType;  // "addr" or "sina"
    std::optional<std::string> profileImageUrl;  // in memory only, never stored
    int abUid = -1;
    int abIdentifier = -1;
    int countNum = 0;

    // The name, else the number, else "未知".
    std::string displayName() const;
};

}  // namespace pv
