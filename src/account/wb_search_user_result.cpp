/*
 * Reads a user search reply: the hit count as an integer, next_position as a Value rather than an
 * integer, and the users list through objectsForKey with the single-user reader, which reads
 * person_info only when it is a dictionary.
 */
#include "account/wb_search_user_result.h"

#include "account/json_reading.h"

namespace pv {

using namespace account;

WBUser WBUser::userWithJsonDictionary(const Dictionary& d) {
    WBUser u;
    u.weiboType = textForKey(d, "weibo_type");
    u.weiboUid = textForKey(d, "weibo_uid");
    if (const Value& info = d["person_info"]; info.isDictionary())
        u.personInfo = WBPersonInfo::personInfoWithJsonDictionary(info.dictionary());
    return u;
}

WBSearchUserResult WBSearchUserResult::searchUserResultWithJsonDictionary(const Dictionary& d) {
    WBSearchUserResult r;
    r.hitCount = getIntValueForKey(d, "hit_count", -1);
    r.nextPosition = textForKey(d, "next_position");
    r.users = objectsForKey(d, "users", "A user", WBUser::userWithJsonDictionary);
    return r;
}

}  // namespace pv
