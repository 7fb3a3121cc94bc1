/*
 * Builds the signed-in user, bound-account and friend-line records from reply dictionaries. Each
 * reader starts from a default-constructed record and fills one field per JSON key through the
 * shared account readers, so any field it does not read keeps its declared default. The user
 * reader passes its bound_accounts list to objectsForKey together with the bound-account reader,
 * so each list entry is read exactly as a single account would be.
 */
#include "account/parlavox_user_info.h"

#include "account/json_reading.h"

namespace pv {

using namespace account;

ParlavoxUserBoundAccountInfo ParlavoxUserBoundAccountInfo::accountInfoWithJsonDictionary(const Dictionary& d) {
    ParlavoxUserBoundAccountInfo a;
    a.wUId = textForKey(d, "weibo_uid");
    a.wType = textForKey(d, "weibo_type");
    a.accountName = textForKey(d, "account_name");
    a.screenName = textForKey(d, "screen_name");
    a.authParam = textForKey(d, "auth_param");
    a.isDefault = getBoolValueForKey(d, "is_default", false);
    a.isShow = getBoolValueForKey(d, "is_show", false);
    return a;
}

// Both halves go through describe before they are joined, so the meta is built from whatever each
// Value holds rather than only from texts.
std::string ParlavoxUserBoundAccountInfo::accountMeta() const { return describe(wType) + ":" + describe(wUId); }

ParlavoxUserInfo ParlavoxUserInfo::userInfoWithJsonDictionary(const Dictionary& d) {
    ParlavoxUserInfo u;
    u.kvId = getIntValueForKey(d, "kv_id", -1);
    u.kvCheckToken = textForKey(d, "check_token");
    u.lineNumber = textForKey(d, "line_number");
    u.linePassword = textForKey(d, "line_password");
    u.isAlphaTester = getBoolValueForKey(d, "is_alpha_tester", false);
    u.isBetaTester = getBoolValueForKey(d, "is_beta_tester", false);
    u.isNewUser = getBoolValueForKey(d, "is_new_user", false);
    u.boundAccounts = objectsForKey(d, "bound_accounts", "A bound account",
                                    ParlavoxUserBoundAccountInfo::accountInfoWithJsonDictionary);
    return u;
}

ParlavoxLineInfo ParlavoxLineInfo::lineInfoWithJsonDictionary(const Dictionary& d) {
    ParlavoxLineInfo l;
    l.weiboUid = textForKey(d, "weibo_uid");
    l.kvId = textForKey(d, "kv_id");
    l.accountName = textForKey(d, "account_name");
    l.lineNumber = textForKey(d, "line_number");
    l.isOnline = getBoolValueForKey(d, "is_online", false);
    return l;
}

std::int32_t ParlavoxLineInfo::isOnlineInt() const {
    // A line whose number describes to an empty text counts as having no line, whatever isOnline
    // says; for example, is_online true with an empty line_number still gives -1.
    if (describe(lineNumber).empty()) return -1;
    return isOnline ? 1 : 0;
}

}  // namespace pv
