// The account server of the local service: sign-up by SMS code (the code
// goes to the log and to a hook instead of a phone), one line per user,
// sessions, bound accounts, address-book friends, friend status and missed
// calls, all kept in memory and, when a file is given, saved there so that
// the users and their lines outlive a restart. It answers through the
// account-server double, which checks every request's fields.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "peers/account_server/account_server_double.h"
#include "core/value.h"

namespace pv::test {

struct LocalUser {
    int kvId = 0;
    std::string mobile;
    std::string checkToken;
    std::string lineNumber;
    std::string linePassword;
    std::string deviceToken;
    bool notify = true;
    // Address-book friends: phone key → name the user gave.
    std::map<std::string, std::string> friends;
    int friendVersion = 0;
    Array missedCalls;
};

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

    // A call to the callee that nobody answered: kept for the callee's
    // missed-call list and pushed to the callee's device. The callee is the
    // number dialled: a line or a user's mobile number, either of them
    // with 1081 before it, as the call manager takes them.
    void recordMissedCall(const std::string& dialled, const std::string& callerLine);

    // The address-book friend key of a number (Base64 of its MD5).
    static std::string phoneKey(const std::string& number);

private:
    std::optional<ScriptedReply> handle(const std::string& path, const AccountServerDouble::FieldMap& fields);
    ScriptedReply getCode(const AccountServerDouble::FieldMap& fields);
    ScriptedReply verifyAndBind(const AccountServerDouble::FieldMap& fields);
    // The user and whether it is new.
    std::optional<std::pair<LocalUser, bool>> findOrCreate(const std::string& mobile, const std::string& deviceToken);
    ScriptedReply friendStatus(const std::string& ownNumber, const std::string& numbersJson);
    ScriptedReply updateFriends(LocalUser& user, const std::string& updatesJson);
    ScriptedReply getFriends(const LocalUser& user) const;
    ScriptedReply removeMissedCalls(LocalUser& user, const std::string& idsJson);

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
