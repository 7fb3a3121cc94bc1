// The buddy list's synchronisation: binding the signed-in microblog account
// at the account server, downloading the buddies by version page by page
// into community_buddy, and the mutual-follower pass (the user's profile,
// the smaller list as profiles, the other as ids) whose difference from the
// stored buddies is uploaded as a friend update list. Each reply starts the
// next step; an error or a reply of the wrong shape is logged and ends its
// chain. A download stores nothing until its last page, and then stores
// additions and removals together, so a chain that fails midway leaves the
// buddies as they were.
#include <cstdlib>

#include "account/account_keys.h"
#include "account/parlavox_api.h"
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
#include "screens/buddy_list_keys.h"
#include "screens/buddy_list_view_controller.h"
#include "screens/screen_reply.h"

namespace pv {

namespace {

constexpr int kFriendPageSize = 200;
constexpr int kProfilePageSize = 100;
constexpr int kIdPageSize = 2000;
// The account server's answer that it no longer accepts the microblog binding.
constexpr int kErrorBindingNotAccepted = 40022;

std::string text(const Value& v) { return v.isString() ? v.string() : std::string(); }

void logAccountError(const char* selector, const ParlavoxApi& request) {
    log::writef(log::Level::Error, "%s error!!!, errorCode:%d, errorMessage:%s", selector, request.errorCode(),
                request.errorMessage().value_or("").c_str());
}

void logMicroblogError(const char* selector, const WeiboClient& client) {
    log::writef(log::Level::Error, "%s error!!!, errorMessage:%s, errordetail:%s", selector,
                client.errorMessage().value_or("").c_str(), client.errorDetail().value_or("").c_str());
}

void logFormatError(const char* selector, const Value& obj) {
    log::writef(log::Level::Error, "%s data format error.%s", selector, obj.debugDescription().c_str());
}

// The microblog user id the engine signed in as.
std::string engineUser(const std::shared_ptr<OAuthEngine>& engine) {
    return engine ? engine->username().value_or("") : std::string();
}

int storedBuddyVersion() {
    return std::atoi(UserDefaults::standard().stringForKey(kBuddyFriendVersion).value_or("0").c_str());
}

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

std::shared_ptr<ParlavoxApi> BuddyListViewController::accountRequest(
    void (BuddyListViewController::*handler)(ParlavoxApi&, const Value&)) {
    return screenRequest(account::kCommunityAccount, self(), handler);
}

std::shared_ptr<WeiboClient> BuddyListViewController::microblogRequest(
    void (BuddyListViewController::*handler)(WeiboClient&, const Value&)) {
    std::weak_ptr<BuddyListViewController> weak = self();
    return WeiboClient::create(std::weak_ptr<const void>(self()), engine_,
                               [weak, handler](WeiboClient& client, const Value& obj) {
                                   if (auto held = weak.lock()) ((*held).*handler)(client, obj);
                               });
}

// ---- the signed-in user's profile ----

void BuddyListViewController::getSinaWeiboUser() {
    if (!engine_) return;
    microblogRequest(&BuddyListViewController::getSinaWeiboUserDidReceive)->getUser(engineUser(engine_));
}

void BuddyListViewController::getSinaWeiboUserDidReceive(WeiboClient& client, const Value& obj) {
    if (client.hasError()) return logMicroblogError("getSinaWeiboUserDidReceive", client);
    if (!obj.isDictionary()) return logFormatError("getSinaWeiboUserDidReceive", obj);
    UserDefaults::standard().setObject(kCommunityAccountInfo, JSONRepresentation(obj).value_or("{}"));
    UserDefaults::standard().synchronize();
}

// ---- binding ----

void BuddyListViewController::boundParlavox() {
    if (!engine_ || !engine_->accessToken()) return;
    const AuthToken& token = *engine_->accessToken();
    // Exactly these two members, in this order, as the server reads them.
    const std::string authParam = "{\"oauth_token\":\"" + token.key().value_or("") + "\",\"oauth_token_secret\":\"" +
                                  token.secret().value_or("") + "\"}";
    accountRequest(&BuddyListViewController::boundParlavoxDidReceive)
        ->bindAccount(std::string("sina"), engineUser(engine_), authParam, true);
}

void BuddyListViewController::boundParlavoxDidReceive(ParlavoxApi& request, const Value& obj) {
    if (request.hasError()) return logAccountError("boundParlavoxDidReceive", request);
    if (!obj.isDictionary()) return logFormatError("boundParlavoxDidReceive", obj);
    if (!ParlavoxApi::parseBindAccountDidReceive(obj)) {
        log::error("boundParlavoxDidReceive: the reply names no user");
        return;
    }
    displayAuthorizedUI();
    getParlavoxFriends("");
}

// ---- the download ----

void BuddyListViewController::getParlavoxFriends(const std::string& position) {
    if (position.empty()) {
        if (downloading_) {
            // One chain at a time: this one follows the running one.
            downloadAgain_ = true;
            return;
        }
        downloading_ = true;
        downloadVersion_ = UserDefaults::standard().stringForKey(kBuddyFriendVersion).value_or("");
        waitAddData_.clear();
        waitRemoveData_.clear();
    }
    downloadPosition_ = std::atoi(position.c_str());
    accountRequest(&BuddyListViewController::getParlavoxFriendsDidReceive)
        ->getFriends(downloadVersion_, position, kFriendPageSize);
}

void BuddyListViewController::getParlavoxFriendsDidReceive(ParlavoxApi& request, const Value& obj) {
    if (request.hasError()) {
        logAccountError("getParlavoxFriendsDidReceive", request);
        const bool unbound = request.errorCode() == kErrorBindingNotAccepted;
        endDownload();
        if (unbound)
            if (AppShell* shell = appShell()) shell->unboundCommAccount();
        return;
    }
    // A list of friends that is not a list would pass for a page without changes.
    if (!obj.isDictionary() || (obj.dictionary().contains("friends") && !obj["friends"].isArray())) {
        logFormatError("getParlavoxFriendsDidReceive", obj);
        endDownload();
        return;
    }
    const WBFriendResult page = WBFriendResult::friendResultWithJsonDictionary(obj.dictionary());
    log::writef(log::Level::Info, "friendVersion = %d, nextPosition = %d", page.friendVersion, page.nextPosition);
    for (const WBFriend& f : page.friends.value_or(std::vector<WBFriend>{})) {
        const std::string category = text(f.category);
        if (category == "added" || category == "updated") {
            if (!f.personInfo || text(f.personInfo->screenName).empty() || text(f.weiboUid).empty()) continue;
            waitAddData_.push_back(buddyOf(f));
        } else if (category == "removed") {
            if (!text(f.weiboUid).empty()) waitRemoveData_.push_back(text(f.weiboUid));
        }
    }
    if (page.nextPosition > 0) {
        // A page that does not move on would be asked for again and again.
        if (page.nextPosition <= downloadPosition_) {
            log::writef(log::Level::Error,
                        "getParlavoxFriendsDidReceive: next_position %d does not move past %d; the download stops",
                        page.nextPosition, downloadPosition_);
            endDownload();
            return;
        }
        getParlavoxFriends(std::to_string(page.nextPosition));
        return;
    }

    // The last page: store everything at once, or nothing.
    const bool changed = !waitAddData_.empty() || !waitRemoveData_.empty();
    if (changed) {
        AppShell* shell = appShell();
        if (!shell || !WeiboBuddyMgr(shell->appDb()).applyWeiboBuddyChanges(waitAddData_, waitRemoveData_)) {
            log::error("getParlavoxFriendsDidReceive: the buddies could not be stored; the version stays");
            endDownload();
            return;
        }
        for (const CommunityBuddy& buddy : waitAddData_) rememberBuddy(buddy);
    }
    waitAddData_.clear();
    waitRemoveData_.clear();
    const int stored = storedBuddyVersion();
    if (page.friendVersion < stored)
        log::writef(log::Level::Warning, "buddy version goes back from %d to %d", stored, page.friendVersion);
    UserDefaults::standard().setObject(kBuddyFriendVersion, std::to_string(page.friendVersion));
    UserDefaults::standard().synchronize();
    if (changed) queryWeiboBuddyListLocal();
    endDownload();
    if (buddyList_.empty()) getRemoteAttachedBuddyList(false);
}

void BuddyListViewController::rememberBuddy(const CommunityBuddy& buddy) {
    const std::string uid = buddy.wUid.value_or("");
    if (buddy.kvId != 0) allBuddyPresenceListenerDic_[std::to_string(buddy.kvId)] = uid;
    localAttachedBuddyDic_[uid] = buddy;
}

void BuddyListViewController::endDownload() {
    downloading_ = false;
    waitAddData_.clear();
    waitRemoveData_.clear();
    if (downloadAgain_) {
        downloadAgain_ = false;
        getParlavoxFriends("");
    }
}

// ---- the local store ----

void BuddyListViewController::queryWeiboBuddyListLocal() {
    log::info("查询本地数据库中社区好友 load...");
    AppShell* shell = appShell();
    std::vector<CommunityBuddy> rows;
    if (shell && shell->appDb()) rows = WeiboBuddyMgr(shell->appDb()).queryWeiboBuddyListByType(std::string("sina"));
    if (!rows.empty()) {
        buddyList_.clear();
        localAttachedBuddyDic_.clear();
        for (const CommunityBuddy& row : rows) {
            localAttachedBuddyDic_[row.wUid.value_or("")] = row;
            if (row.kvId > 0) {
                buddyList_.push_back(row);
                allBuddyPresenceListenerDic_[std::to_string(row.kvId)] = row.wUid.value_or("");
            }
        }
        refreshBuddyTableView();
    }
    reportStoredFriends();
}

void BuddyListViewController::reportStoredFriends() {
    if (auto invite = buddyInviteDelegate_.lock()) invite->notifyGetRemoteAttachedBuddyListDidReceive(localAttachedBuddyDic_);
}

// ---- the mutual-follower pass ----

void BuddyListViewController::getRemoteAttachedBuddyList(bool force) {
    if (!force && !buddyList_.empty()) return;
    if (!engine_) return;
    if (followerPass_) {
        log::info("a pass over the mutual followers is already running");
        return;
    }
    followerPass_ = true;
    log::writef(log::Level::Info, "======== %s", engineUser(engine_).c_str());
    microblogRequest(&BuddyListViewController::getRemoteAttachedBuddyListDidReceive)->getUser(engineUser(engine_));
}

void BuddyListViewController::getRemoteAttachedBuddyListDidReceive(WeiboClient& client, const Value& obj) {
    if (!passReplyUsable("getRemoteAttachedBuddyListDidReceive", client, obj)) return;
    UserDefaults::standard().setObject(kCommunityAccountInfo, JSONRepresentation(obj).value_or("{}"));
    UserDefaults::standard().synchronize();
    const User me(obj.dictionary());
    if (me.friendsCount == 0 || me.followersCount == 0) return endFollowerPass();
    reomteBasicBuddyDic_.clear();
    reomteAttachedBuddyDic_.clear();
    // The smaller list as profiles, the other as bare ids.
    if (me.followersCount < me.friendsCount)
        getFollowers(-1);
    else
        getFriends(-1);
}

void BuddyListViewController::getFriends(long long cursor) {
    microblogRequest(&BuddyListViewController::friendsDidReceive)
        ->getFriends(engineUser(engine_), static_cast<int>(cursor), kProfilePageSize);
}

void BuddyListViewController::getFollowers(long long cursor) {
    microblogRequest(&BuddyListViewController::followersDidReceive)
        ->getFollowers(engineUser(engine_), static_cast<int>(cursor), kProfilePageSize);
}

void BuddyListViewController::getFollowersIds(long long cursor) {
    microblogRequest(&BuddyListViewController::followersIdsDidReceive)
        ->getFollowersIds(engineUser(engine_), static_cast<int>(cursor), kIdPageSize);
}

void BuddyListViewController::getFriendsIds(long long cursor) {
    microblogRequest(&BuddyListViewController::friendsIdsDidReceive)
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
    if (!passReplyUsable(selector, client, obj)) return;
    if (obj["users"].isArray())
        for (const Value& entry : obj["users"].array()) {
            if (!entry.isDictionary()) continue;
            auto user = User::userWithJsonDictionary(entry.dictionary());
            if (user->userId && !user->userId->empty()) reomteBasicBuddyDic_[*user->userId] = user;
        }
    const long long next = obj["next_cursor"].toInt64();
    log::writef(log::Level::Info, "[%s next_cursor] = %lld", selector, next);
    if (next != 0) return followers ? getFollowers(next) : getFriends(next);
    if (reomteBasicBuddyDic_.empty()) return endFollowerPass();
    // The other list, as ids.
    followers ? getFriendsIds(-1) : getFollowersIds(-1);
}

void BuddyListViewController::idsDidReceive(const char* selector, WeiboClient& client, const Value& obj,
                                            bool followersWereProfiles) {
    if (!passReplyUsable(selector, client, obj)) return;
    if (obj["ids"].isArray())
        for (const Value& id : obj["ids"].array()) {
            if (!id.isNumber() && !id.isString()) continue;
            const std::string key = id.isString() ? id.string() : std::to_string(id.toInt64());
            if (auto it = reomteBasicBuddyDic_.find(key); it != reomteBasicBuddyDic_.end())
                reomteAttachedBuddyDic_[key] = it->second;
        }
    const long long next = obj["next_cursor"].toInt64();
    log::writef(log::Level::Info, "[%s next_cursor] = %lld", selector, next);
    if (next != 0) return followersWereProfiles ? getFriendsIds(next) : getFollowersIds(next);
    saveAttachedBuddyData();
}

void BuddyListViewController::saveAttachedBuddyData() {
    const Array entries = buddyFriendUpdateList(localAttachedBuddyDic_, reomteAttachedBuddyDic_);
    reomteBasicBuddyDic_.clear();
    reomteAttachedBuddyDic_.clear();
    updateFriends(entries);
}

void BuddyListViewController::updateFriends(const Array& entries) {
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
    accountRequest(&BuddyListViewController::updateFriendsDidReceive)->updateFriends(*text);
}

void BuddyListViewController::updateFriendsDidReceive(ParlavoxApi& request, const Value& obj) {
    endFollowerPass();
    if (request.hasError()) return logAccountError("updateFriendsDidReceive", request);
    if (!obj.isDictionary()) return logFormatError("updateFriendsDidReceive", obj);
    const Value& version = obj["friend_version"];
    const int newVersion = version.isNull() ? -1 : static_cast<int>(version.toInt64());
    if (newVersion > storedBuddyVersion()) getParlavoxFriends("");
}

bool BuddyListViewController::passReplyUsable(const char* selector, const WeiboClient& client, const Value& obj) {
    if (client.hasError())
        logMicroblogError(selector, client);
    else if (!obj.isDictionary())
        logFormatError(selector, obj);
    else
        return true;
    endFollowerPass();
    return false;
}

void BuddyListViewController::endFollowerPass() {
    followerPass_ = false;
    reomteBasicBuddyDic_.clear();
    reomteAttachedBuddyDic_.clear();
}

}  // namespace pv
