/*
 * Reads friends and friend-list pages from reply dictionaries, and writes a friend back out as a
 * dictionary. A page reads its friends list through objectsForKey with the single-friend reader,
 * and each friend reads its nested person_info through WBPersonInfo. Writing keeps only the type,
 * the user id and the person details.
 */
#include "account/wb_friend.h"

#include "account/json_reading.h"

namespace pv {

using namespace account;

WBFriend WBFriend::friendWithJsonDictionary(const Dictionary& d) {
    WBFriend f;
    f.weiboType = textForKey(d, "weibo_type");
    f.weiboUid = textForKey(d, "weibo_uid");
    f.category = textForKey(d, "category");
    // A missing or non-dictionary person_info leaves personInfo empty rather than holding a person
    // with no fields.
    if (const Value& info = d["person_info"]; info.isDictionary())
        f.personInfo = WBPersonInfo::personInfoWithJsonDictionary(info.dictionary());
    f.kvId = getIntValueForKey(d, "kv_id", -1);
    f.lineNumber = textForKey(d, "line_number");
    f.isSupportPush = getBoolValueForKey(d, "is_support_push", false);
    f.isEnterprise = getBoolValueForKey(d, "is_enterprise", false);
    f.exchangeNumber = textForKey(d, "exchange_number");
    return f;
}

Dictionary WBFriend::friendToJsonDictionary() const {
    Dictionary d;
    if (!weiboType.isNull()) d.set("weibo_type", weiboType);
    if (!weiboUid.isNull()) d.set("weibo_uid", weiboUid);
    if (personInfo) d.set("person_info", personInfo->personInfoToJsonDictionary());
    return d;
}

WBFriendResult WBFriendResult::friendResultWithJsonDictionary(const Dictionary& d) {
    WBFriendResult r;
    r.friendVersion = getIntValueForKey(d, "friend_version", -1);
    r.nextPosition = getIntValueForKey(d, "next_position", -1);
    r.friends = objectsForKey(d, "friends", "A friend", WBFriend::friendWithJsonDictionary);
    return r;
}

}  // namespace pv
