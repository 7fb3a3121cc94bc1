// The buddy list's synchronisation: binding the signed-in microblog account
// at the account server, downloading the buddies by version page by page
// into community_buddy, and the mutual-follower pass (the user's profile,
// the smaller list as profiles, the other as ids) whose difference from the
// stored buddies is uploaded as a friend update list. Each reply starts the
// next step; an error or a reply of the wrong shape is logged and ends its
// chain. A download stores nothing until its last page, and then stores
// additions and removals together, so a chain that fails midway leaves the
// buddies as they were.
#include "account/account_keys.h"
#include "account/parlavox_api.h"
#include "account/reply_logging.h"
#include "account/wb_friend.h"
#include "core/log.h"
#include "db/weibo_buddy_mgr.h"
#include "json/object_json_writing.h"
#include "microblog/oauth_engine.h"
#include "microblog/user.h"
#include "microblog/weibo_client.h"
#include "platform/services/user_defaults.h"
#include "screens/app_shell.h"
#include "screens/buddy_friend_updates.h"
#include "screens/buddy_list_view_controller.h"
#include "screens/screen_reply.h"

namespace pv {

namespace {

// Friend and follower pages carry full profiles, so they are fetched 100 at a time. Id pages take
// 2000.
constexpr int kProfilePageSize = 100;
constexpr int kIdPageSize = 2000;
// The account server's answer that it no longer accepts the microblog binding.
constexpr int kErrorBindingNotAccepted = 40022;

std::string text(const Value& v) { return v.isString() ? v.string() : std::string(); }

void logMicroblogError(const char* selector, const WeiboClient& client) {
    log::writef(log::Level::Error, "%s error!!!, errorMessage:%s, errordetail:%s", selector,
                client.errorMessage().value_or("").c_str(), client.errorDetail().value_or("").c_str());
}

// The microblog user id the engine signed in as.
std::string engineUser(const std::shared_ptr<OAuthEngine>& engine) {
    // Empty when there is no engine or it reports no user name.
    return engine ? engine->username().value_or("") : std::string();
}

// Turns a downloaded friend into a store row. buddyInfo keeps the whole friend as JSON, so other
// screens can rebuild a WBFriend from it. isSupportPush is stored as 1 or 0.
CommunityBuddy buddyOf(const WBFriend& f) {
    CommunityBuddy b;
    b.wType = text(f.weiboType);
    b.wUid = text(f.weiboUid);
    b.screenName = text(f.personInfo->screenName);
    b.name = text(f.personInfo->remarkName);
    b.profileImageUrl = text(f.personInfo->profileImageUrl);
    b.buddyInfo = JSONRepresentation(Value(f.friendToJsonDictionary()));
    b.kvId = f.kvId;
    b.linenumber = text(f.lineNumber);
    b.isSupportPush = f.isSupportPush ? 1 : 0;
    return b;
}

}  // namespace

// Account-server requests are bound to this controller under the community account, with an
// optional handler for a dropped reply.
std::shared_ptr<ParlavoxApi> BuddyListViewController::accountRequest(
    void (BuddyListViewController::*handler)(ParlavoxApi&, const Value&), void (BuddyListViewController::*dropped)()) {
    return screenRequest(account::kCommunityAccount, self(), handler, dropped);
}

std::shared_ptr<WeiboClient> BuddyListViewController::microblogRequest(
    void (BuddyListViewController::*handler)(WeiboClient&, const Value&), void (BuddyListViewController::*dropped)()) {
    // The controller is held weakly, so a reply that arrives after it is gone is ignored. The
    // signed-in account is captured when the request is made; a reply that arrives after that
    // account signed out is logged and goes to dropped instead of handler.
    std::weak_ptr<BuddyListViewController> weak = self();
    return WeiboClient::create(
        std::weak_ptr<const void>(self()), engine_,
        [weak, handler, dropped, account = SignedInAccount::current(account::kCommunityAccount)](WeiboClient& client,
                                                                                                 const Value& obj) {
            const auto held = weak.lock();
            if (!held) return;
            if (account.isStillSignedIn()) return ((*held).*handler)(client, obj);
            logReplyOfSignedOutAccount("microblog service");
            if (dropped) ((*held).*dropped)();
        });
}

// ---- the signed-in user's profile ----

void BuddyListViewController::getSinaWeiboUser() {
    // Without an engine no profile is fetched.
    if (!engine_) return;
    microblogRequest(&BuddyListViewController::getSinaWeiboUserDidReceive)->getUser(engineUser(engine_));
}

void BuddyListViewController::getSinaWeiboUserDidReceive(WeiboClient& client, const Value& obj) {
    if (client.hasError()) return logMicroblogError("getSinaWeiboUserDidReceive", client);
    if (!obj.isDictionary()) return logReplyFormatError("getSinaWeiboUserDidReceive", obj);
    // The profile is stored as JSON text, or as an empty object when it can't be written.
    UserDefaults::standard().setObject(account::kCommunityAccountInfo, JSONRepresentation(obj).value_or("{}"));
    UserDefaults::standard().synchronize();
}

// ---- binding ----

void BuddyListViewController::boundParlavox() {
    // Binding needs an engine with an access token; without one nothing is sent.
    if (!engine_ || !engine_->accessToken()) return;
    const AuthToken& token = *engine_->accessToken();
    // Exactly these two members, in this order, as the server reads them.
    const std::string authParam = "{\"oauth_token\":\"" + token.key().value_or("") + "\",\"oauth_token_secret\":\"" +
                                  token.secret().value_or("") + "\"}";
    // Binds the engine's user name for the microblog type.
    accountRequest(&BuddyListViewController::boundParlavoxDidReceive)
        ->bindAccount(std::string("sina"), engineUser(engine_), authParam, true);
}

void BuddyListViewController::boundParlavoxDidReceive(ParlavoxApi& request, const Value& obj) {
    if (request.hasError()) return logReplyError("boundParlavoxDidReceive", "errorCode", request);
    if (!obj.isDictionary()) return logReplyFormatError("boundParlavoxDidReceive", obj);
    // A reply that names no user keeps the current look and starts no download.
    if (!ParlavoxApi::parseBindAccountDidReceive(obj)) {
        log::error("boundParlavoxDidReceive: the reply names no user");
        return;
    }
    // On success the signed-in look is shown and a download starts from an empty position.
    displayAuthorizedUI();
    getParlavoxFriends("");
}

// ---- the download ----

FriendDownload BuddyListViewController::makeFriendDownload() {
    // take converts each friend into a store row. stored runs after the last page has been
    // committed. failed looks at request errors.
    FriendDownload::Hooks hooks;
    hooks.take = [](const WBFriend& f) { return buddyOf(f); };
    hooks.stored = [this](const FriendChanges& changes) { downloadedBuddiesStored(changes); };
    hooks.failed = [this](const ParlavoxApi& request) {
        // Only the binding-not-accepted code is acted on here; any other error code is ignored by
        // this hook.
        if (request.errorCode() != kErrorBindingNotAccepted) return;
        // The binding is gone: a download waiting to follow would only be refused again.
        download_.dropQueued();
        if (AppShell* shell = appShell()) shell->unboundCommAccount();
    };
    return FriendDownload({"getParlavoxFriendsDidReceive", "sina", account::kCommunityAccount, account::kBuddyFriendVersion,
                           "buddy version"},
                          std::move(hooks));
}

// Every caller in these files passes an empty position.
void BuddyListViewController::getParlavoxFriends(const std::string& position) { download_.start(self(), position); }

// Applies the committed changes to the in-memory maps, then reloads the full rows from the
// database. That reload also reports them to the invite screen.
void BuddyListViewController::downloadedBuddiesStored(const FriendChanges& changes) {
    if (changes.any()) {
        // Read back, a store without buddies would leave the list as it is:
        // the removed buddies leave it here, the last one too.
        for (const std::string& uid : changes.removed) forgetBuddy(uid);
        for (const CommunityBuddy& buddy : changes.added) rememberBuddy(buddy);
        refreshBuddyTableView();
        queryWeiboBuddyListLocal();
    }
    // A list that is still empty after the download starts an unforced mutual-follower pass.
    if (buddyList_.empty()) getRemoteAttachedBuddyList(false);
}

// Only buddies with a kvId are listened to for presence. Every buddy, with or without a kvId, goes
// into localAttachedBuddyDic_ by uid.
void BuddyListViewController::rememberBuddy(const CommunityBuddy& buddy) {
    const std::string uid = buddy.wUid.value_or("");
    if (buddy.kvId != 0) allBuddyPresenceListenerDic_[std::to_string(buddy.kvId)] = uid;
    localAttachedBuddyDic_[uid] = buddy;
}

// Removes the uid from every map and list, the search results included, so no stale row can still
// point at the removed buddy.
void BuddyListViewController::forgetBuddy(const std::string& uid) {
    localAttachedBuddyDic_.erase(uid);
    std::erase_if(allBuddyPresenceListenerDic_, [&](const auto& entry) { return entry.second == uid; });
    std::erase_if(buddyList_, [&](const CommunityBuddy& b) { return b.wUid == uid; });
    std::erase_if(filteredArray_, [&](const CommunityBuddy& b) { return b.wUid == uid; });
}

// ---- the local store ----

void BuddyListViewController::queryWeiboBuddyListLocal() {
    // Rows with kvId above 0 form the table, and all rows become the invite candidates in
    // localAttachedBuddyDic_. When there are no rows, nothing in memory is replaced. The stored
    // friends are reported to the invite screen either way.
    log::info("查询本地数据库中社区好友 load...");
    AppShell* shell = appShell();
    std::vector<CommunityBuddy> rows;
    // Without a shell or database the rows stay empty.
    if (shell && shell->appDb()) rows = WeiboBuddyMgr(shell->appDb()).queryWeiboBuddyListByType(std::string("sina"));
    if (!rows.empty()) {
        buddyList_.clear();
        localAttachedBuddyDic_.clear();
        for (const CommunityBuddy& row : rows) {
            localAttachedBuddyDic_[row.wUid.value_or("")] = row;
            if (row.kvId > 0) {
                buddyList_.push_back(row);
                // Presence is keyed by the kvId as decimal text, so processChtcltEventPresence can
                // look it up.
                allBuddyPresenceListenerDic_[std::to_string(row.kvId)] = row.wUid.value_or("");
            }
        }
        refreshBuddyTableView();
    }
    reportStoredFriends();
}

void BuddyListViewController::reportStoredFriends() {
    // The invite screen is held weakly, so once it is gone nothing is reported.
    if (auto invite = buddyInviteDelegate_.lock()) invite->notifyGetRemoteAttachedBuddyListDidReceive(localAttachedBuddyDic_);
}

// ---- the mutual-follower pass ----

void BuddyListViewController::getRemoteAttachedBuddyList(bool force) {
    // An unforced call runs only while the list is empty, and followerPass_ keeps a second pass
    // from overlapping a running one.
    if (!force && !buddyList_.empty()) return;
    if (!engine_) return;
    if (followerPass_) {
        log::info("a pass over the mutual followers is already running");
        return;
    }
    // Every reply handler of the pass either sends the next request or calls endFollowerPass,
    // which clears this flag.
    followerPass_ = true;
    log::writef(log::Level::Info, "======== %s", engineUser(engine_).c_str());
    microblogRequest(&BuddyListViewController::getRemoteAttachedBuddyListDidReceive, &BuddyListViewController::endFollowerPass)
        ->getUser(engineUser(engine_));
}

void BuddyListViewController::getRemoteAttachedBuddyListDidReceive(WeiboClient& client, const Value& obj) {
    if (!passReplyUsable("getRemoteAttachedBuddyListDidReceive", client, obj)) return;
    // The first step also stores the user's profile, as getSinaWeiboUserDidReceive does.
    UserDefaults::standard().setObject(account::kCommunityAccountInfo, JSONRepresentation(obj).value_or("{}"));
    UserDefaults::standard().synchronize();
    const User me(obj.dictionary());
    // With no friends or no followers there can be no mutual follower, so the pass ends.
    if (me.friendsCount == 0 || me.followersCount == 0) return endFollowerPass();
    reomteBasicBuddyDic_.clear();
    reomteAttachedBuddyDic_.clear();
    // The smaller list as profiles, the other as bare ids.
    cursors_.begin(-1);
    // With 80 followers and 500 friends, followers come as profiles in one page of 100 and friends
    // as ids in one page of 2000. Equal counts take friends as profiles.
    if (me.followersCount < me.friendsCount)
        getFollowers(-1);
    else
        getFriends(-1);
}

void BuddyListViewController::getFriends(long long cursor) {
    microblogRequest(&BuddyListViewController::friendsDidReceive, &BuddyListViewController::endFollowerPass)
        ->getFriends(engineUser(engine_), static_cast<int>(cursor), kProfilePageSize);
}

void BuddyListViewController::getFollowers(long long cursor) {
    microblogRequest(&BuddyListViewController::followersDidReceive, &BuddyListViewController::endFollowerPass)
        ->getFollowers(engineUser(engine_), static_cast<int>(cursor), kProfilePageSize);
}

void BuddyListViewController::getFollowersIds(long long cursor) {
    microblogRequest(&BuddyListViewController::followersIdsDidReceive, &BuddyListViewController::endFollowerPass)
        ->getFollowersIds(engineUser(engine_), static_cast<int>(cursor), kIdPageSize);
}

void BuddyListViewController::getFriendsIds(long long cursor) {
    microblogRequest(&BuddyListViewController::friendsIdsDidReceive, &BuddyListViewController::endFollowerPass)
        ->getFriendsIds(engineUser(engine_), static_cast<int>(cursor), kIdPageSize);
}

void BuddyListViewController::friendsDidReceive(WeiboClient& client, const Value& obj) {
    profilesDidReceive("friendsDidReceive", client, obj, false);
}

void BuddyListViewController::followersDidReceive(WeiboClient& client, const Value& obj) {
    profilesDidReceive("followersDidReceive", client, obj, true);
}

void BuddyListViewController::followersIdsDidReceive(WeiboClient& client, const Value& obj) {
    idsDidReceive("followersIdsDidReceive", client, obj, false);
}

void BuddyListViewController::friendsIdsDidReceive(WeiboClient& client, const Value& obj) {
    idsDidReceive("friendsIdsDidReceive", client, obj, true);
}

void BuddyListViewController::profilesDidReceive(const char* selector, WeiboClient& client, const Value& obj,
                                                 bool followers) {
    // Keeps each page's profiles in reomteBasicBuddyDic_ by user id and follows next_cursor until
    // it is 0. The followers flag says which list the profiles came from, and so which list's ids
    // come next.
    if (!passReplyUsable(selector, client, obj)) return;
    if (obj["users"].isArray())
        for (const Value& entry : obj["users"].array()) {
            if (!entry.isDictionary()) continue;
            auto user = User::userWithJsonDictionary(entry.dictionary());
            // Entries without a user id are skipped. A repeated id keeps the later profile.
            if (user->userId && !user->userId->empty()) reomteBasicBuddyDic_[*user->userId] = user;
        }
    const long long next = obj["next_cursor"].toInt64();
    log::writef(log::Level::Info, "[%s next_cursor] = %lld", selector, next);
    if (next != 0) {
        // When the tracker refuses a cursor as already asked for, the pass ends rather than
        // fetching the same page again.
        if (!nextCursorMovesOn(selector, next)) return endFollowerPass();
        return followers ? getFollowers(next) : getFriends(next);
    }
    // With no profiles there are no candidates, so the ids are not fetched.
    if (reomteBasicBuddyDic_.empty()) return endFollowerPass();
    // The other list, as ids.
    cursors_.begin(-1);
    // The cursor tracking restarts at -1 for the other list's first page.
    followers ? getFriendsIds(-1) : getFollowersIds(-1);
}

void BuddyListViewController::idsDidReceive(const char* selector, WeiboClient& client, const Value& obj,
                                            bool followersWereProfiles) {
    // Keeps an id only when it is also among the profiles, so reomteAttachedBuddyDic_ ends up
    // holding the mutual followers with their profiles.
    if (!passReplyUsable(selector, client, obj)) return;
    if (obj["ids"].isArray())
        for (const Value& id : obj["ids"].array()) {
            if (!id.isNumber() && !id.isString()) continue;
            // Ids may come as numbers or as strings. Numbers become decimal text to match the
            // profile keys, so 1234 becomes "1234".
            const std::string key = id.isString() ? id.string() : std::to_string(id.toInt64());
            if (auto it = reomteBasicBuddyDic_.find(key); it != reomteBasicBuddyDic_.end())
                reomteAttachedBuddyDic_[key] = it->second;
        }
    const long long next = obj["next_cursor"].toInt64();
    log::writef(log::Level::Info, "[%s next_cursor] = %lld", selector, next);
    if (next != 0) {
        if (!nextCursorMovesOn(selector, next)) return endFollowerPass();
        return followersWereProfiles ? getFriendsIds(next) : getFollowersIds(next);
    }
    // After the last id page, the mutual followers are compared with the stored buddies.
    saveAttachedBuddyData();
}

void BuddyListViewController::saveAttachedBuddyData() {
    // The remote maps are cleared once the update list is built from them.
    const Array entries = buddyFriendUpdateList(localAttachedBuddyDic_, reomteAttachedBuddyDic_);
    reomteBasicBuddyDic_.clear();
    reomteAttachedBuddyDic_.clear();
    updateFriends(entries);
}

void BuddyListViewController::updateFriends(const Array& entries) {
    // With no differences the pass ends, and the stored friends are still reported so the invite
    // screen gets a list.
    if (entries.empty()) {
        endFollowerPass();
        reportStoredFriends();
        return;
    }
    const auto text = JSONRepresentation(Value(entries));
    if (!text) {
        log::error("updateFriends: the friend update list could not be written");
        return endFollowerPass();
    }
    log::writef(log::Level::Info, "upload %zu buddy changes", entries.size());
    accountRequest(&BuddyListViewController::updateFriendsDidReceive, &BuddyListViewController::endFollowerPass)
        ->updateFriends(*text);
}

void BuddyListViewController::updateFriendsDidReceive(ParlavoxApi& request, const Value& obj) {
    // The pass ends as soon as the reply arrives, whatever it holds.
    endFollowerPass();
    if (request.hasError()) return logReplyError("updateFriendsDidReceive", "errorCode", request);
    if (!obj.isDictionary()) return logReplyFormatError("updateFriendsDidReceive", obj);
    const Value& version = obj["friend_version"];
    // A missing friend_version reads as -1, which never exceeds a stored version of 0 or more, so
    // no download follows. With 12 stored and 13 in the reply, a new download starts.
    const int newVersion = version.isNull() ? -1 : static_cast<int>(version.toInt64());
    if (newVersion > storedFriendVersion(account::kBuddyFriendVersion).value_or(0)) getParlavoxFriends("");
}

bool BuddyListViewController::nextCursorMovesOn(const char* selector, long long next) {
    if (cursors_.moveTo(next)) return true;
    log::writef(log::Level::Error, "%s: next_cursor %lld was asked for already; the pass stops", selector, next);
    return false;
}

// An error takes priority over shape: an error reply is logged as an error even when its body is a
// dictionary. Any unusable reply ends the pass.
bool BuddyListViewController::passReplyUsable(const char* selector, const WeiboClient& client, const Value& obj) {
    if (client.hasError())
        logMicroblogError(selector, client);
    else if (!obj.isDictionary())
        logReplyFormatError(selector, obj);
    else
        return true;
    endFollowerPass();
    return false;
}

// Clears the flag and both remote maps, so a later pass starts empty.
void BuddyListViewController::endFollowerPass() {
    followerPass_ = false;
    reomteBasicBuddyDic_.clear();
    reomteAttachedBuddyDic_.clear();
}

}  // namespace pv
