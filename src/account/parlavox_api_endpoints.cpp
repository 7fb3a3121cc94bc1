// The account server's operations: each posts its fields in the server's order.
#include <algorithm>
#include <cctype>

#include "account/account_keys.h"
#include "account/json_reading.h"
#include "account/parlavox_api.h"
#include "json/object_json_writing.h"
#include "platform/services/user_defaults.h"

namespace pv {

namespace {

// Flags go out as the words "true" and "false".
const char* flag(bool value) { return value ? "true" : "false"; }

// Lists travel as their JSON text.
ParlavoxApi::Text json(const Value& list) { return JSONRepresentation(list); }

// Appends each later list to the first in argument order, so the session fields come first, then
// the account fields, then the endpoint's own.
template <class... More>
std::vector<std::pair<std::string, ParlavoxApi::Text>> join(std::vector<std::pair<std::string, ParlavoxApi::Text>> a,
                                                            const More&... more) {
    (a.insert(a.end(), more.begin(), more.end()), ...);
    return a;
}

}  // namespace

void ParlavoxApi::getCode(const Text& mobileNumber) {
    // The signature covers the number alone; with no number it is taken over an empty account,
    // while login_account is posted as an entry without key or value.
    send("/auth/get_code", {{"app_key", std::string(account::kAppKey)},
                            {"login_account", mobileNumber},
                            {"signature", account::signature(mobileNumber.value_or(""))}});
}

void ParlavoxApi::verifyAndBind(const Text& mobileNumber, const Text& authCode, bool /*forceBound*/) {
    // Posted without the session or application key fields.
    Fields fields = {{"login_account", mobileNumber}, {"auth_code", authCode}};
    // The device token is added whenever the key holds text, an empty one included; with no stored
    // token the field is left out.
    if (auto token = UserDefaults::standard().stringForKey(account::kDeviceToken)) fields.push_back({"device_token", token});
    send("/auth/verify_and_bind", fields);
}

void ParlavoxApi::getFriendsStatus(const Text& text, const Text& userMobilePhoneNumber,
                                   const Value& mobilePhoneNumbers, bool isNeedLineinfo) {
    // The signature takes the text argument as its extra part, not the friend_accounts JSON posted
    // beside it; a list that cannot be written as JSON posts an entry without key or value.
    send("/relation/get_friend_status",
         {{"app_key", std::string(account::kAppKey)},
          {"login_account", userMobilePhoneNumber},
          {"friend_accounts", json(mobilePhoneNumbers)},
          {"signature", account::signature(userMobilePhoneNumber.value_or(""), text.value_or(""))},
          {"need_lineinfo", std::string(isNeedLineinfo ? "true" : "false")}});
}

void ParlavoxApi::bindAccount(const Text& weiboType, const Text& weiboUid, const Text& aParam, bool forceBound) {
    // The session fields are named one by one here, so unlike session() no version is posted.
    send("/register/account_bind", {{"weibo_type", weiboType},
                                    {"weibo_uid", weiboUid},
                                    {"auth_param", aParam},
                                    {"kv_id", kvId_},
                                    {"check_token", kvCheckToken_},
                                    {"force_bound", std::string(flag(forceBound))}});
}

// Posts app_uid alone, without session fields or signature.
void ParlavoxApi::getAppVersion(const Text& appUid) { send("/register/get_app_version", {{"app_uid", appUid}}); }

void ParlavoxApi::getBoundAccounts() { send("/account/get_bound_accounts", session()); }

void ParlavoxApi::getFriendStatus(const Value& weiboUids, bool needLineInfo) {
    // request_param is a one-element array holding the own account's type and uid with the list,
    // e.g. [{"weibo_type":"sina","weibo_uid":"42","weibo_uids":["7","9"]}].
    const Value request =
        Array{Dictionary{{"weibo_type", weiboType_}, {"weibo_uid", weiboUid_}, {"weibo_uids", weiboUids}}};
    send("/account/get_friend_status",
         join(session(), Fields{{"request_param", json(request)}, {"need_lineinfo", std::string(flag(needLineInfo))}}));
}

// The same request, with line info always asked for.
void ParlavoxApi::getFriendLineinfo(const Value& weiboUids) { getFriendStatus(weiboUids, true); }

void ParlavoxApi::sendHeartbeat() {
    // The interval is fixed text, not read from any setting.
    send("/account/send_heartbeat", join(session(), account(), Fields{{"beat_interval", std::string("280")}}));
}

void ParlavoxApi::sendClientStartupinfo(const Text& jid, const Text& pluginVersion) {
    send("/account/send_client_startupinfo",
         join(session(), account(), Fields{{"jid", jid}, {"plugin_version", pluginVersion}}));
}

void ParlavoxApi::batchSendInvitation(const Text& friendsData) {
    // friendsData is already text and posted as it is, unlike the lists passed as values
    // elsewhere.
    send("/account/batch_send_invitation", join(session(), account(), Fields{{"friends_data", friendsData}}));
}

void ParlavoxApi::accountUnbind(bool forceUnbound) {
    send("/setting/account_unbind",
         join(session(), account(), Fields{{"force_unbound", std::string(flag(forceUnbound))}}));
}

void ParlavoxApi::notificationSetting(bool notificationFlag) {
    send("/setting/notification_setting",
         join(session(), Fields{{"notification_flag", std::string(flag(notificationFlag))}}));
}

void ParlavoxApi::hangupDataLog(const Text& appData, const Text& receivedPackets, const Text& lostPackets,
                                const Text& localMaxEnergy, const Text& remoteMaxEnergy, const Text& selfWeiboUid) {
    // Session fields only, without the account fields, then the call's figures under the server's
    // capitalised names.
    send("/callrecord/hangup_data_log",
         join(session(), Fields{{"AppData", appData},
                                {"ReceivedPackets", receivedPackets},
                                {"LostPackets", lostPackets},
                                {"LocalMaxEnergy", localMaxEnergy},
                                {"RemoteMaxEnergy", remoteMaxEnergy},
                                {"selfWeiboUid", selfWeiboUid}}));
}

void ParlavoxApi::missedCallList() { send("/callrecord/missed_call_list", session()); }

void ParlavoxApi::removedMissedCall(const Value& callIds) {
    send("/callrecord/remove_missed_call", join(session(), Fields{{"call_ids", json(callIds)}}));
}

void ParlavoxApi::searchUser(const Text& screenName, const Text& position, int count) {
    // Only the own account's type is sent, not its uid; count is written in decimal, e.g. 20 as
    // "20".
    send("/friend/search_user", join(session(), Fields{{"weibo_type", weiboType_},
                                                       {"screen_name", screenName},
                                                       {"position", position},
                                                       {"count", std::to_string(count)}}));
}

void ParlavoxApi::saveFriends(const Text& friendsData, bool returnSaveFriends) {
    send("/friend/save_friends",
         join(session(), account(),
              Fields{{"friends_data", friendsData}, {"return_save_friends", std::string(flag(returnSaveFriends))}}));
}

void ParlavoxApi::removeFriend(const Text& friendWeiboType, const Text& friendWeiboUid) {
    // The friend is named by its own type and uid, after the account fields that name the user.
    send("/friend/remove_friend", join(session(), account(),
                                       Fields{{"friend_weibo_type", friendWeiboType}, {"friend_weibo_uid", friendWeiboUid}}));
}

void ParlavoxApi::updateFriends(const Text& updateFriendsList) {
    send("/friend/update_friends", join(session(), account(), Fields{{"update_friends", updateFriendsList}}));
}

void ParlavoxApi::getFriends(const Text& oldVersion, const Text& position, int count) {
    send("/friend/get_friends",
         join(session(), account(),
              Fields{{"old_version", oldVersion}, {"position", position}, {"count", std::to_string(count)}}));
}

void ParlavoxApi::updateRemark(const Text& friendWeiboType, const Text& friendWeiboUid, const Text& remarkName) {
    send("/friend/update_remark", join(session(), account(),
                                       Fields{{"friend_weibo_type", friendWeiboType},
                                              {"friend_weibo_uid", friendWeiboUid},
                                              {"remark_name", remarkName}}));
}

void ParlavoxApi::makeFriend(const Text& otherWeiboType, const Text& otherWeiboUid, const Text& reason) {
    send("/friend/make_friend",
         join(session(), account(),
              Fields{{"other_weibo_type", otherWeiboType}, {"other_weibo_uid", otherWeiboUid}, {"reason", reason}}));
}

void ParlavoxApi::getUnreadFriendAuthMsg(int count) {
    send("/friend/get_unread_friend_auth_msg", join(session(), account(), Fields{{"count", std::to_string(count)}}));
}

void ParlavoxApi::resetUnreadFriendAuthMsg(const Text& friendAuthMsgId) {
    send("/friend/reset_unread_friend_auth_msg",
         join(session(), account(), Fields{{"friend_auth_msg_id", friendAuthMsgId}}));
}

void ParlavoxApi::replyToFriendAuthMsg(const Text& friendAuthMsgId, const Text& replyAction, const Text& replyMemo) {
    send("/friend/reply_to_friend_auth_msg",
         join(session(), account(),
              Fields{{"friend_auth_msg_id", friendAuthMsgId}, {"reply_action", replyAction}, {"reply_memo", replyMemo}}));
}

// Parsing replies

bool ParlavoxApi::parseGetCodeDidReceive(const Value& text) {
    // A JSON reply is never a string, so it reads as false.
    if (!text.isString()) return false;
    std::string upper = text.string();
    // An upper-cased copy is searched, so "ok" and "Ok" match, as does any text holding those two
    // letters together, e.g. "book".
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    return upper.find("OK") != std::string::npos;
}

std::optional<ParlavoxUserInfo> ParlavoxApi::parseVerifyAndBindDidReceive(const Value& obj) {
    if (!obj.isDictionary()) return std::nullopt;
    ParlavoxUserInfo user = ParlavoxUserInfo::userInfoWithJsonDictionary(obj.dictionary());
    // A reply whose kv_id reads as 0 is taken as carrying none, and nothing is stored.
    if (user.kvId == 0) return std::nullopt;
    // The reply is written back to JSON text because saveParlavoxUserInfo stores that text under
    // the user key and parses it again; a value that cannot be written, or a failed save, returns
    // none.
    const auto text = JSONRepresentation(obj);
    if (!text || !saveParlavoxUserInfo(*text)) return std::nullopt;
    // The user returned is the one read here, so an addr authParam is still whole; the save
    // reduced it only in its own copy.
    return user;
}

std::optional<ParlavoxUserInfo> ParlavoxApi::parseBindAccountDidReceive(const Value& obj) {
    // Same reading and storing as the verify-and-bind reply.
    return parseVerifyAndBindDidReceive(obj);
}

std::optional<ParlavoxUserInfo> ParlavoxApi::parseAccountUnbindDidReceive(const Value& obj) {
    return parseVerifyAndBindDidReceive(obj);
}

std::map<std::string, ParlavoxLineInfo> ParlavoxApi::parseGetFriendsStatusDidReceive(const Value& obj) {
    std::map<std::string, ParlavoxLineInfo> lines;
    // Anything but an array gives an empty map.
    if (!obj.isArray()) return lines;
    for (const Value& element : obj.array()) {
        // Elements that are not objects are skipped without a warning.
        if (!element.isDictionary()) continue;
        auto line = ParlavoxLineInfo::lineInfoWithJsonDictionary(element.dictionary());
        // The key is the name's text: a numeric name 123 keys as "123" and a null one as "", so
        // entries without a name collapse into one.
        lines[account::describe(line.accountName)] = std::move(line);
    }
    return lines;
}

}  // namespace pv
