// The account server of the local service: sign-up by SMS code (the code
// goes to the log and to a hook instead of a phone), one line per user,
// sessions, the bound microblog account, versioned friend lists of both
// accounts with remark names, invitations, friend status and missed calls,
// all kept in memory and, when a file is given, saved there so that the
// users and their lines outlive a restart. It answers through the
// account-server double, which checks every request's fields. Changes that
// one user's actions make to another user's lists or bound accounts reach
// that user as a data-update message through the chat server (a hook).
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "peers/account_server/account_server_double.h"
#include "peers/local_service/local_user.h"
#include "core/value.h"

namespace pv::test {

class LocalAccounts {
public:
    struct Hooks {
        // A user's line and chat login must exist before the user hears of
        // them; false refuses the sign-up.
        std::function<bool(const LocalUser&)> issueLine;
        // The SMS that would go to the phone.
        std::function<void(const std::string& mobile, const std::string& code)> sendCode;
        // A missed-call push for the user's device.
        std::function<void(const LocalUser&, const Value& payload)> push;
        // Whether the microblog service issued this access token to the
        // account uid; no check when unset.
        std::function<bool(const std::string& uid, const std::string& token, const std::string& secret)>
            microblogTokenValid;
        // A data-update message for the user's phone, from the service's
        // chat account: {"data_update":[{"data_type":...}, ...]}.
        std::function<void(const LocalUser&, const Value& message)> dataUpdate;
    };

    // Installs itself as the double's handler and session check. With a
    // file, users are loaded from it (and their lines issued again) and
    // every change is saved.
    LocalAccounts(AccountServerDouble& server, Hooks hooks, std::filesystem::path file = {});

    // The last code sent to the number (the sign-up screen's test hook).
    std::optional<std::string> lastCode(const std::string& mobile) const;
    // Signs the number up as a verified code does (tests that need a second
    // user without its screens): the user, new or known; nothing when the
    // line cannot be issued.
    std::optional<LocalUser> signUp(const std::string& mobile, const std::string& deviceToken = {});
    std::vector<LocalUser> users() const;
    std::optional<LocalUser> user(int kvId) const;
    std::optional<LocalUser> userWithMobile(const std::string& mobile) const;

    // A call to the callee that nobody answered: kept for the callee's
    // missed-call list and pushed to the callee's device. The callee is the
    // number dialled: a line or a user's mobile number, either of them
    // with 1081 before it, as the call manager takes them.
    void recordMissedCall(const std::string& dialled, const std::string& callerLine);

    // The address-book friend key of a number (Base64 of its MD5).
    static std::string phoneKey(const std::string& number);
    // The user id of the user's own address-book ("addr") account: the key
    // its number has in everyone's friend lists, so that the account meta
    // of its calls names it as a friend.
    static std::string addrUid(const LocalUser& user) { return phoneKey(user.mobile); }

    // Account-server errors the phones act on.
    static constexpr int kErrorBadField = 40000;
    static constexpr int kErrorMicroblogRefused = 40020;
    static constexpr int kErrorNotBound = 40021;
    static constexpr int kErrorBindingNotAccepted = 40022;
    static constexpr int kErrorBoundToAnother = 40023;
    static constexpr int kErrorNoSuchFriend = 40024;

private:
    using Fields = AccountServerDouble::FieldMap;
    // Messages to send once the lock is let go.
    using Notices = std::vector<std::pair<LocalUser, Value>>;

    std::optional<ScriptedReply> handle(const std::string& path, const AccountServerDouble::FieldMap& fields);
    // Notification setting and missed calls.
    std::optional<ScriptedReply> handleAccount(const std::string& path, LocalUser& user, const Fields& fields);
    ScriptedReply getCode(const AccountServerDouble::FieldMap& fields);
    ScriptedReply verifyAndBind(const AccountServerDouble::FieldMap& fields);
    // The user and whether it is new.
    std::optional<std::pair<LocalUser, bool>> findOrCreate(const std::string& mobile, const std::string& deviceToken);
    ScriptedReply friendStatus(const std::string& ownNumber, const std::string& numbersJson);
    ScriptedReply removeMissedCalls(LocalUser& user, const std::string& idsJson);

    // Friends, bindings and invitations (local_accounts_friends.cpp); each
    // runs under the lock and leaves the messages it causes in `notices`.
    std::optional<ScriptedReply> handleFriends(const std::string& path, LocalUser& user, const Fields& fields,
                                               Notices& notices);
    ScriptedReply bindAccount(LocalUser& user, const Fields& fields, Notices& notices);
    ScriptedReply unbindAccount(LocalUser& user, const Fields& fields, Notices& notices);
    // Uploads and remark names change the account's friends; an error
    // reply when the request is refused.
    std::optional<ScriptedReply> updateFriends(LocalUser& user, LocalFriendAccount& account, const Fields& fields);
    std::optional<ScriptedReply> updateRemark(LocalUser& user, LocalFriendAccount& account, const Fields& fields);
    ScriptedReply getFriends(LocalUser& user, LocalFriendAccount& account, const Fields& fields);
    ScriptedReply sendInvitations(LocalUser& user, const LocalFriendAccount& account, const Fields& fields);
    // The account the request names, when it is one of the user's.
    LocalFriendAccount* requestAccount(LocalUser& user, const Fields& fields, Notices& notices);
    // Rebuilds every user's lists; a user whose lists changed through
    // another user (`actor`) is told, and the actor is not.
    void refreshFriendLists(const LocalUser* actor, Notices& notices);
    void notify(const Notices& notices);

    LocalUser* userBySession(const std::string& kvId, const std::string& checkToken);
    LocalUser* userByMobile(const std::string& mobile);
    LocalUser* userByLine(const std::string& line);
    LocalUser* userByNumber(const std::string& dialled);
    Value userInfo(const LocalUser& user, bool isNew) const;
    void load();
    void save() const;

    Hooks hooks_;
    std::filesystem::path file_;
    mutable std::mutex mutex_;
    std::vector<LocalUser> users_;
    std::map<std::string, std::string> codes_;
    int nextMissedCallId_ = 1;
    int nextKvId_ = 0;
    int nextLine_ = 0;
};

}  // namespace pv::test
