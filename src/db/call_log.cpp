/*
 * Gives a new call log the current time and picks the name shown for it.
 */
#include "db/call_log.h"

#include "foundation/extensions/date_utilities.h"

namespace pv {

CallLog::CallLog() : startDate(dateNow()) {}

std::string CallLog::displayName() const {
    if (compositeName && !compositeName->empty()) return *compositeName;
    if (phoneNumber && !phoneNumber->empty()) return *phoneNumber;
    return "未知";
}

}  // namespace pv
