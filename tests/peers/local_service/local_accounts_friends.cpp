// The local account server's friends: binding the microblog account, the
// friend lists of both accounts (uploads, paged downloads by version,
// remark names) and invitations.
#include <map>

#include "core/log.h"
#include "peers/local_service/account_replies.h"
#include "peers/local_service/friend_request_checks.h"
#include "peers/local_service/local_accounts.h"

namespace pv::test {

using local::field;
using local::json;
using local::parse;
using local::text;

namespace {

// The largest page a download may ask for; getFriends refuses a count below 1 or above this with
// kErrorBadField.
constexpr int kMaxPageSize = 1000;

// Each element of updates is one data_type entry, so one message can tell a phone about both of
// its lists at once, as refreshFriendLists does when both change.
Value dataUpdate(Array updates) { return Dictionary{{"data_update", std::move(updates)}}; }

// refreshFriendLists passes "addr" for the address-book list and "community" for the microblog
// list.
Value friendsUpdate(const char* friendType) {
    return Dictionary{{"data_type", "friends_update"}, {"friend_type", friendType}};
}

// Tells a phone to read its bound accounts again: sent when a binding moves to another user, or
// when requestAccount accepts the bare-number addr id.
Value boundAccountsChange() { return Dictionary{{"data_type", "bound_accounts_change"}}; }

// Every field check in this file answers with error 40000 and the reason as its text.
ScriptedReply badField(const std::string& why) { return accountServerError(LocalAccounts::kErrorBadField, why); }

// What a friend's phone can be reached by, for the lists of others. A phone
// that is not running cannot be called here (only missed calls are pushed),
// so presence decides whether a friend shows as online.
void addLine(Dictionary& entry, const LocalUser* user) {
    // Without a user (a microblog friend who has not signed up, or the owner's own entry) the
    // entry gets kv_id 0 and an empty line, which is how such a friend shows as one to invite.
    entry.set("kv_id", user ? user->kvId : 0);
    entry.set("line_number", user ? user->lineNumber : std::string());
    // Always false here, whatever device token the friend has.
    entry.set("is_support_push", false);
}

// The address-book list shows the uploaded numbers of users of the service.
VersionedFriendList::Friends addrView(const LocalUser& owner, const std::map<std::string, const LocalUser*>& byKey) {
    // Only uploaded keys that match some user's phoneKey appear: of ten uploaded numbers of which
    // two belong to users, the view holds those two, and the owner's own number is skipped.
    VersionedFriendList::Friends out;
    for (const auto& [key, info] : owner.addrFriends.uploaded) {
        const auto it = byKey.find(key);
        if (it == byKey.end() || it->second == &owner) continue;
        // A copy, so the fallback name below does not change what was uploaded.
        Dictionary person = info;
        // A friend uploaded without a screen name shows the friend's mobile number instead.
        if (text(person["screen_name"]).empty()) person.set("screen_name", it->second->mobile);
        Dictionary entry{{"weibo_type", "addr"}, {"weibo_uid", key}, {"person_info", std::move(person)}};
        addLine(entry, it->second);
        out[key] = std::move(entry);
    }
    return out;
}

// The microblog list shows every uploaded friend, users of the service with
// their line and the others with service id 0 (they can be invited).
VersionedFriendList::Friends sinaView(const LocalUser& owner, const std::map<std::string, const LocalUser*>& byUid) {
    VersionedFriendList::Friends out;
    // An unbound user's microblog view is empty, so the next assign empties the list as well.
    if (owner.sinaUid.empty()) return out;
    for (const auto& [uid, info] : owner.sinaFriends.uploaded) {
        const auto it = byUid.find(uid);
        // The owner's own uid is treated like someone who has not signed up: shown with id 0, not
        // as a callable friend.
        const LocalUser* user = it == byUid.end() || it->second == &owner ? nullptr : it->second;
        Dictionary entry{{"weibo_type", "sina"}, {"weibo_uid", uid}, {"person_info", info}};
        addLine(entry, user);
        out[uid] = std::move(entry);
    }
    return out;
}

// Clears what the microblog binding brought; the versioned list itself is emptied later by
// refreshFriendLists through sinaView.
void dropBinding(LocalUser& user) {
    user.sinaUid.clear();
    user.sinaAuthParam.clear();
    user.sinaFriends.uploaded.clear();
}

}  // namespace

// Routes bind and unbind, then the four friend paths; any other path gives nullopt so that other
// handlers can take it. The friend paths first resolve the account named by weibo_type and
// weibo_uid; uploads and remark names then rebuild every user's lists, save, and answer with that
// account's new version.
std::optional<ScriptedReply> LocalAccounts::handleFriends(const std::string& path, LocalUser& user,
                                                          const Fields& fields, Notices& notices) {
    if (path == "/register/account_bind") return bindAccount(user, fields, notices);
    if (path == "/setting/account_unbind") return unbindAccount(user, fields, notices);
    const bool friendRequest = path == "/friend/get_friends" || path == "/friend/update_friends" ||
                               path == "/friend/update_remark" || path == "/account/batch_send_invitation";
    if (!friendRequest) return std::nullopt;
    // This may already have queued a bound_accounts_change notice, which is sent even when the
    // request is refused below.
    LocalFriendAccount* account = requestAccount(user, fields, notices);
    if (!account)
        return accountServerError(kErrorBindingNotAccepted, "the account " + field(fields, "weibo_type") + ":" +
                                                                field(fields, "weibo_uid") +
                                                                " is not bound to this user");
    if (path == "/friend/get_friends") return getFriends(user, *account, fields);
    if (path == "/account/batch_send_invitation") return sendInvitations(user, *account, fields);
    // Both return an error reply when refused and nullopt after changing account.uploaded; the
    // list's version only moves when refreshFriendLists assigns the new views.
    const auto refused = path == "/friend/update_friends" ? updateFriends(user, *account, fields)
                                                          : updateRemark(user, *account, fields);
    if (refused) return refused;
    // The user is passed as actor so its own phone gets no notice; other users whose lists changed
    // do.
    refreshFriendLists(&user, notices);
    save();
    // The version after the refresh, so the phone can download the changes since its previous
    // version.
    return json(Dictionary{{"friend_version", account->list.version()}});
}

LocalFriendAccount* LocalAccounts::requestAccount(LocalUser& user, const Fields& fields, Notices& notices) {
    const std::string type = field(fields, "weibo_type"), uid = field(fields, "weibo_uid");
    // The address-book account id is the Base64 MD5 key of the user's mobile, not the number
    // itself.
    if (type == "addr" && uid == addrUid(user)) return &user.addrFriends;
    if (type == "addr" && uid == user.mobile) {
        // A phone signed up when this account's id was the bare number:
        // still its account, and the phone is told to read it anew.
        notices.emplace_back(user, dataUpdate(Array{boundAccountsChange()}));
        return &user.addrFriends;
    }
    // The emptiness check keeps an empty weibo_uid from matching an unbound user.
    if (type == "sina" && !user.sinaUid.empty() && uid == user.sinaUid) return &user.sinaFriends;
    return nullptr;
}

ScriptedReply LocalAccounts::bindAccount(LocalUser& user, const Fields& fields, Notices& notices) {
    const std::string type = field(fields, "weibo_type"), uid = field(fields, "weibo_uid");
    const std::string authParam = field(fields, "auth_param");
    // All checks come before any state changes, so a refused bind leaves every user's binding as
    // it was.
    if (type != "sina") return badField("only microblog (sina) accounts are bound");
    if (uid.empty()) return badField("no weibo_uid");
    // force_bound must be a flag text even when no other user holds the account.
    if (!isFlagText(field(fields, "force_bound"))) return badField("force_bound is not true or false");
    const Value param = parse(authParam);
    if (auto why = checkMicroblogAuthParam(param)) return badField(*why);
    // With the hook unset, any auth_param that passes checkMicroblogAuthParam is accepted.
    if (hooks_.microblogTokenValid &&
        !hooks_.microblogTokenValid(uid, param["oauth_token"].string(), param["oauth_token_secret"].string()))
        return accountServerError(kErrorMicroblogRefused, "the microblog service did not issue this token to " + uid);

    // A uid held by another user moves only when force_bound is "true"; otherwise the bind fails
    // with 40023 before anyone's binding is dropped, since the flag is the same on every pass.
    for (LocalUser& other : users_) {
        if (&other == &user || other.sinaUid != uid) continue;
        if (field(fields, "force_bound") != "true")
            return accountServerError(kErrorBoundToAnother, "the microblog account is bound to another user");
        log::writef(log::Level::Info, "local accounts: microblog account %s moves from %d to %d", uid.c_str(),
                    other.kvId, user.kvId);
        dropBinding(other);
        notices.emplace_back(other, dataUpdate(Array{boundAccountsChange()}));
    }
    // Another microblog account's friends are not this one's.
    if (user.sinaUid != uid) user.sinaFriends.uploaded.clear();
    user.sinaUid = uid;
    user.sinaAuthParam = authParam;
    refreshFriendLists(&user, notices);
    save();
    log::writef(log::Level::Info, "local accounts: %d bound microblog account %s", user.kvId, uid.c_str());
    // Answers with the user info as for a known user (isNew false), which now includes the bound
    // account.
    return json(userInfo(user, false));
}

ScriptedReply LocalAccounts::unbindAccount(LocalUser& user, const Fields& fields, Notices& notices) {
    // Checks run as flag, then type, then the bound uid; a uid other than the bound one gives
    // 40021, as does having no binding.
    if (!isFlagText(field(fields, "force_unbound"))) return badField("force_unbound is not true or false");
    if (field(fields, "weibo_type") != "sina") return badField("only microblog (sina) accounts are unbound");
    if (user.sinaUid.empty() || field(fields, "weibo_uid") != user.sinaUid)
        return accountServerError(kErrorNotBound, "the microblog account is not bound");
    dropBinding(user);
    refreshFriendLists(&user, notices);
    save();
    log::writef(log::Level::Info, "local accounts: %d unbound the microblog account", user.kvId);
    return json(userInfo(user, false));
}

std::optional<ScriptedReply> LocalAccounts::updateFriends(LocalUser& user, LocalFriendAccount& account,
                                                          const Fields& fields) {
    const std::string type = field(fields, "weibo_type");
    const Value updates = parse(field(fields, "update_friends"));
    // checkFriendUpdates must accept the whole update before anything changes, so a refused upload
    // changes nothing.
    if (auto why = checkFriendUpdates(updates, type)) return badField(*why);
    for (const Value& entry : updates.array()) {
        const std::string uid = entry["weibo_uid"].string();
        // Any action other than "removed" adds or replaces the entry, so uploading a uid again
        // replaces its person_info, remark_name included.
        if (entry["action"].string() == "removed")
            account.uploaded.erase(uid);
        else
            account.uploaded[uid] = entry["person_info"].dictionary();
    }
    log::writef(log::Level::Info, "local accounts: %d uploaded %zu %s friend changes", user.kvId,
                updates.array().size(), type.c_str());
    return std::nullopt;
}

std::optional<ScriptedReply> LocalAccounts::updateRemark(LocalUser& user, LocalFriendAccount& account,
                                                         const Fields& fields) {
    const std::string type = field(fields, "weibo_type"), uid = field(fields, "friend_weibo_uid");
    // The named friend must be of the same kind as the account the request names.
    if (field(fields, "friend_weibo_type") != type) return badField("friend_weibo_type is not " + type);
    const auto it = account.uploaded.find(uid);
    // Only uploaded friends can be named; a uid never uploaded, or since removed, gives 40024.
    if (it == account.uploaded.end()) return accountServerError(kErrorNoSuchFriend, "no friend " + uid);
    // Kept inside the uploaded person_info, which the list views copy, so the name reaches the
    // downloaded lists.
    it->second.set("remark_name", field(fields, "remark_name"));
    log::writef(log::Level::Info, "local accounts: %d named friend %s", user.kvId, uid.c_str());
    return std::nullopt;
}

ScriptedReply LocalAccounts::getFriends(LocalUser& user, LocalFriendAccount& account, const Fields& fields) {
    // No old_version means a download from the start (nullopt); an empty position means 0; count
    // has no default and must parse as 1 to 1000.
    const std::string oldText = field(fields, "old_version"), positionText = field(fields, "position");
    std::optional<int> oldVersion;
    if (!oldText.empty()) {
        oldVersion = integerField(oldText);
        if (!oldVersion) return badField("old_version is not a number");
    }
    const std::optional<int> position = positionText.empty() ? 0 : integerField(positionText);
    if (!position || *position < 0) return badField("position is not a position");
    const std::optional<int> count = integerField(field(fields, "count"));
    if (!count || *count < 1 || *count > kMaxPageSize) return badField("count is not 1 to 1000");
    // The versioned list does the paging; next_position in the reply is where the phone asks for
    // the following page.
    const auto page = account.list.page(oldVersion, *position, *count);
    log::writef(log::Level::Info, "local accounts: %d downloads %zu %s friend changes since %s (now %d)", user.kvId,
                page.friends.size(), field(fields, "weibo_type").c_str(), oldText.empty() ? "the start" : oldText.c_str(),
                page.friendVersion);
    return json(Dictionary{{"friend_version", page.friendVersion},
                           {"next_position", page.nextPosition},
                           {"friends", page.friends}});
}

// The account only proves that the type is bound to the user; invitations are kept per user as
// (type, uid) pairs in the order given.
ScriptedReply LocalAccounts::sendInvitations(LocalUser& user, const LocalFriendAccount&, const Fields& fields) {
    const std::string type = field(fields, "weibo_type");
    const Value list = parse(field(fields, "friends_data"));
    if (auto why = checkInvitationList(list, type)) return badField(*why);
    // Every group's uids are appended; a uid invited again is kept again.
    for (const Value& group : list.array())
        for (const Value& uid : group["weibo_uids"].array()) user.invitations.emplace_back(type, uid.string());
    save();
    // The count logged is the user's total invitations so far, not this request's.
    log::writef(log::Level::Info, "local accounts: %d invited %zu people", user.kvId, user.invitations.size());
    // Answers with plain text rather than JSON.
    return accountServerText("OK");
}

void LocalAccounts::refreshFriendLists(const LocalUser* actor, Notices& notices) {
    // When two users share a mobile number or a microblog uid, the later one in users_ wins the
    // key.
    std::map<std::string, const LocalUser*> byKey, byUid;
    for (const LocalUser& u : users_) {
        byKey[phoneKey(u.mobile)] = &u;
        if (!u.sinaUid.empty()) byUid[u.sinaUid] = &u;
    }
    for (LocalUser& u : users_) {
        Array updates;
        // assign's result decides whether the phone is told; both lists of a user go in one
        // message.
        if (u.addrFriends.list.assign(addrView(u, byKey))) updates.push_back(friendsUpdate("addr"));
        if (u.sinaFriends.list.assign(sinaView(u, byUid))) updates.push_back(friendsUpdate("community"));
        // The phone that made the change downloads by itself.
        if (&u != actor && !updates.empty()) notices.emplace_back(u, dataUpdate(std::move(updates)));
    }
}

// Per the Notices type, called once the lock is let go; each notice is logged even when no hook is
// set.
void LocalAccounts::notify(const Notices& notices) {
    for (const auto& [user, message] : notices) {
        log::writef(log::Level::Info, "local accounts: data update for %d", user.kvId);
        if (hooks_.dataUpdate) hooks_.dataUpdate(user, message);
    }
}

}  // namespace pv::test
