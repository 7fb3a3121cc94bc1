// One request to the product's account server. A caller creates it with the
// user-defaults key of one of the user's own accounts ("kv_addr_account" or
// "kv_community_account"), a delegate and a reply action, and calls exactly
// one endpoint. The request posts a form through the HTTP client, turns the
// reply into JSON, plain text or an error, calls the action once on the main
// thread with itself and the reply, and lets itself go after that turn of the
// main loop. The caller need not keep it.
//
// The reply object is a dictionary or an array for a JSON reply, a string
// for a plain-text reply, and null when hasError() is true.
//
// The delegate is not owned: when one is given and has gone away by the time
// the reply comes, the action is not called; otherwise it is kept alive
// until the action returns.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "account/parlavox_user_info.h"
#include "http/form_data_request.h"
#include "core/value.h"

namespace pv {

class ParlavoxApi : public PVHTTPRequestDelegate, public std::enable_shared_from_this<ParlavoxApi> {
public:
    using Action = std::function<void(ParlavoxApi& request, const Value& obj)>;
    using Text = std::optional<std::string>;

    // Reads kv_id, kv_check_token and the account meta under the key now.
    static std::shared_ptr<ParlavoxApi> create(const std::string& accountKey, std::weak_ptr<const void> delegate,
                                               Action action);
    static std::shared_ptr<ParlavoxApi> create(const std::string& accountKey, Action action) {
        return create(accountKey, std::weak_ptr<const void>(), std::move(action));
    }
    ~ParlavoxApi() override;

    // ---- endpoints (one per request) ----
    void getCode(const Text& mobileNumber);
    void verifyAndBind(const Text& mobileNumber, const Text& authCode, bool forceBound);
    void getFriendsStatus(const Text& text, const Text& userMobilePhoneNumber, const Value& mobilePhoneNumbers,
                          bool isNeedLineinfo);
    void bindAccount(const Text& weiboType, const Text& weiboUid, const Text& aParam, bool forceBound);
    void getAppVersion(const Text& appUid);
    void getBoundAccounts();
    void getFriendStatus(const Value& weiboUids, bool needLineInfo);
    void getFriendLineinfo(const Value& weiboUids);
    void sendHeartbeat();
    void sendClientStartupinfo(const Text& jid, const Text& pluginVersion);
    void batchSendInvitation(const Text& friendsData);
    void accountUnbind(bool forceUnbound);
    void notificationSetting(bool notificationFlag);
    void hangupDataLog(const Text& appData, const Text& receivedPackets, const Text& lostPackets,
                       const Text& localMaxEnergy, const Text& remoteMaxEnergy, const Text& selfWeiboUid);
    void missedCallList();
    void removedMissedCall(const Value& callIds);
    void searchUser(const Text& screenName, const Text& position, int count);
    void saveFriends(const Text& friendsData, bool returnSaveFriends);
    void removeFriend(const Text& friendWeiboType, const Text& friendWeiboUid);
    void updateFriends(const Text& updateFriends);
    void getFriends(const Text& oldVersion, const Text& position, int count);
    void updateRemark(const Text& friendWeiboType, const Text& friendWeiboUid, const Text& remarkName);
    void makeFriend(const Text& otherWeiboType, const Text& otherWeiboUid, const Text& reason);
    void getUnreadFriendAuthMsg(int count);
    void resetUnreadFriendAuthMsg(const Text& friendAuthMsgId);
    void replyToFriendAuthMsg(const Text& friendAuthMsgId, const Text& replyAction, const Text& replyMemo);

    // ---- reply parsing ----
    // True when the text contains "OK" in any letter case.
    static bool parseGetCodeDidReceive(const Value& text);
    // The user info of a user-info reply, stored in the user defaults; none
    // (and nothing stored) when the reply is not a dictionary or has no kv_id.
    static std::optional<ParlavoxUserInfo> parseVerifyAndBindDidReceive(const Value& obj);
    static std::optional<ParlavoxUserInfo> parseBindAccountDidReceive(const Value& obj);
    static std::optional<ParlavoxUserInfo> parseAccountUnbindDidReceive(const Value& obj);
    // Each element's account_name to its line; a later name replaces an earlier one.
    static std::map<std::string, ParlavoxLineInfo> parseGetFriendsStatusDidReceive(const Value& obj);

    // ---- the account state in the user defaults ----
    // Writes the account keys from the JSON text of a user-info reply in one
    // save; false (and nothing written) when the text is not a JSON object or
    // the save fails.
    static bool saveParlavoxUserInfo(const std::string& text);
    static std::optional<ParlavoxUserInfo> getParlavoxUserInfoInNSUserDefaults();
    // Removes every key of the account (account::kAccountKeys) in one save;
    // false (and all kept) when it fails.
    static bool removeParlavoxUserInfoInNSUserDefaults();
    // The keys a signed-in account needs that the user defaults lack or hold
    // empty or as white space alone: the user info (also when it is not a
    // JSON object with a service id), the session, the line, and the
    // address-book account when the user info holds one. Empty when the
    // account is whole.
    static std::vector<std::string> missingAccountKeys();
    enum class StoredAccount { Whole, None, Incomplete };
    // At start-up: whether the account stored is whole, lacks a key it needs
    // (Incomplete, what it lacks logged) or is not there (None, keys left
    // without an account logged). Anything but a whole account is for the
    // caller to remove, with the rows it left.
    static StoredAccount checkStoredAccount();
    // The first bound account of the type; an "addr" account's authParam is
    // reduced to its auth_token value in place.
    static ParlavoxUserBoundAccountInfo* getBoundAccount(ParlavoxUserInfo* userInfo, const std::string& weiboType);

    // ---- state after the reply ----
    bool hasError() const { return hasError_; }
    void setHasError(bool value) { hasError_ = value; }
    std::int32_t errorCode() const { return errorCode_; }
    void setErrorCode(std::int32_t value) { errorCode_ = value; }
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    void setErrorMessage(std::optional<std::string> value) { errorMessage_ = std::move(value); }
    // Logs every finished request (address, posted body, reply) with the
    // session token and other secrets masked.
    bool isDebug() const { return isDebug_; }
    void setIsDebug(bool value) { isDebug_ = value; }

    const Text& kvId() const { return kvId_; }
    const Text& kvCheckToken() const { return kvCheckToken_; }
    const std::string& weiboType() const { return weiboType_; }
    const std::string& weiboUid() const { return weiboUid_; }

    // The HTTP client's callbacks.
    void requestFinished(PVHTTPRequest& request) override;
    void requestFailed(PVHTTPRequest& request) override;

private:
    using Fields = std::vector<std::pair<std::string, Text>>;

    ParlavoxApi(const std::string& accountKey, std::weak_ptr<const void> delegate, Action action);
    Fields session() const;
    Fields account() const;
    void send(const std::string& path, const Fields& fields);
    void fail(std::int32_t code, std::string message);
    void report(const Value& obj);

    Text kvId_;
    Text kvCheckToken_;
    std::string weiboType_;
    std::string weiboUid_;
    std::weak_ptr<const void> delegate_;
    bool hasDelegate_ = false;
    Action action_;
    bool hasError_ = false;
    std::int32_t errorCode_ = 0;
    std::optional<std::string> errorMessage_;
    bool isDebug_ = false;

    bool sent_ = false;
    bool reported_ = false;
    std::shared_ptr<PVFormDataRequest> request_;
    std::shared_ptr<ParlavoxApi> self_;  // alive from sending until the reply has been handled
};

}  // namespace pv
