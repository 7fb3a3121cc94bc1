/*
 * Reads one missed call from a reply dictionary, with all six fields going through textForKey; no
 * integer or boolean reader is used.
 */
#include "account/wb_missed_call.h"

#include "account/json_reading.h"

namespace pv {

WBMissedCall WBMissedCall::missedCallWithJsonDictionary(const Dictionary& d) {
    using account::textForKey;
    WBMissedCall c;
    c.callId = textForKey(d, "call_id");
    c.callerLineNumber = textForKey(d, "caller_line_number");
    c.callerWeiboType = textForKey(d, "caller_weibo_type");
    c.callerWeiboUid = textForKey(d, "caller_weibo_uid");
    c.callerScreenName = textForKey(d, "caller_screen_name");
    c.callStartTime = textForKey(d, "call_start_time");
    return c;
}

}  // namespace pv
