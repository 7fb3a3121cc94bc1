#include "account/wb_search_user_result.h"

#include "account/json_reading.h"
#include "platform/core/log.h"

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
    r.hitCount = intForKey(d, "hit_count");
    r.nextPosition = textForKey(d, "next_position");
    if (const Value& list = d["users"]; list.isArray()) {
        r.users.emplace();
        for (const Value& element : list.array()) {
            if (element.isDictionary())
                r.users->push_back(WBUser::userWithJsonDictionary(element.dictionary()));
            else
                log::warning("A user that is not a JSON object was left out: " + element.debugDescription());
        }
    }
    return r;
}

}  // namespace pv
