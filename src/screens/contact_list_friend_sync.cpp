// The contacts tab's friend synchronisation with the account server: the
// download of the address-book friends by version, page by page, stored
// together once the last page is in; the upload of the difference between
// the address book and the friends; and a new download when the server's
// version has moved past the stored one.
#include <cstdlib>

#include "account/account_keys.h"
#include "account/parlavox_api.h"
#include "account/reply_logging.h"
#include "account/wb_friend.h"
#include "core/log.h"
#include "db/weibo_buddy_mgr.h"
#include "foundation/extensions/dictionary_additions.h"
#include "json/object_json_writing.h"
#include "platform/services/user_defaults.h"
#include "screens/app_shell.h"
#include "screens/contact_list_view_controller.h"
#include "screens/screen_reply.h"

namespace pv {

namespace {

constexpr const char* kAddrFriendVersion = "addr_friend_version";
constexpr int kFriendPageSize = 200;

std::string text(const Value& v) { return v.isString() ? v.string() : std::string(); }

}  // namespace

void ContactListViewController::getAddrFriends(const std::string& position) {
    const std::optional<std::string> version = UserDefaults::standard().stringForKey(kAddrFriendVersion);
    if (position.empty()) {
        waitAddDataToDB_.clear();
        waitRemoveDataFromDB_.clear();
    }
    screenRequest(account::kAddrAccount, self(), &ContactListViewController::getAddrFriendsDidReceive)
        ->getFriends(version.value_or(""), position, kFriendPageSize);
}

void ContactListViewController::getAddrFriendsDidReceive(ParlavoxApi& request, const Value& obj) {
    if (request.hasError()) {
        logReplyError("getAddrFriendsDidReceive", "errorCode", request);
        waitAddDataToDB_.clear();
        waitRemoveDataFromDB_.clear();
        return;
    }
    if (!obj.isDictionary() || !(obj["friends"].isNull() || obj["friends"].isArray())) {
        // A page that cannot be read ends the chain: nothing of it is stored.
        logReplyFormatError("getAddrFriendsDidReceive", Value(""));
        waitAddDataToDB_.clear();
        waitRemoveDataFromDB_.clear();
        return;
    }
    const WBFriendResult page = WBFriendResult::friendResultWithJsonDictionary(obj.dictionary());
    for (const WBFriend& f : page.friends.value_or(std::vector<WBFriend>{})) {
        const std::string category = text(f.category);
        const std::string uid = text(f.weiboUid);
        if (uid.empty()) {
            log::warning("getAddrFriendsDidReceive: a friend without weibo_uid is skipped");
            continue;
        }
        if (category == "removed") {
            waitRemoveDataFromDB_.push_back(uid);
            continue;
        }
        if (category != "added" && category != "updated") continue;
        if (text(f.weiboType) != "addr") {
            // Stored, it would join the microblog friends of the buddies tab.
            log::writef(log::Level::Warning, "getAddrFriendsDidReceive: a friend of type \"%s\" is skipped",
                        text(f.weiboType).c_str());
            continue;
        }
        if (!f.personInfo || text(f.personInfo->screenName).empty()) continue;
        CommunityBuddy buddy;
        buddy.wType = text(f.weiboType);
        buddy.wUid = uid;
        const auto owner = allPhoneKeyAndAb_.find(uid);
        buddy.abUid = owner == allPhoneKeyAndAb_.end() ? -1 : std::atoi(owner->second.c_str());
        buddy.screenName = text(f.personInfo->screenName);
        buddy.name = text(f.personInfo->remarkName);
        buddy.profileImageUrl = text(f.personInfo->profileImageUrl);
        buddy.buddyInfo = JSONRepresentation(Value(f.friendToJsonDictionary()));
        buddy.kvId = f.kvId;
        if (f.lineNumber.isString()) buddy.linenumber = f.lineNumber.string();
        buddy.isSupportPush = f.isSupportPush ? 1 : 0;
        allAddrPresenceListenerDic_[std::to_string(buddy.kvId)] = uid;
        allAddrFriendsDic_[uid] = buddy;
        waitAddDataToDB_.push_back(std::move(buddy));
    }
    if (page.nextPosition > 0) {
        getAddrFriends(std::to_string(page.nextPosition));
        return;
    }
    storeDownloadedFriends(page.friendVersion);
}

void ContactListViewController::storeDownloadedFriends(int friendVersion) {
    const bool changed = !waitAddDataToDB_.empty() || !waitRemoveDataFromDB_.empty();
    if (changed) {
        AppShell* shell = appShell();
        if (!shell || !shell->appDb() ||
            !WeiboBuddyMgr(shell->appDb()).applyWeiboBuddyChanges(waitAddDataToDB_, waitRemoveDataFromDB_)) {
            // The version stays, so the next download brings the same changes again.
            log::error("getAddrFriendsDidReceive: the friends could not be stored; the previous ones are kept");
            waitAddDataToDB_.clear();
            waitRemoveDataFromDB_.clear();
            return;
        }
        queryAddrFriendsListLocal();
    }
    waitAddDataToDB_.clear();
    waitRemoveDataFromDB_.clear();
    UserDefaults& defaults = UserDefaults::standard();
    const std::int64_t stored = std::atoll(defaults.stringForKey(kAddrFriendVersion).value_or("0").c_str());
    if (friendVersion < stored)
        log::writef(log::Level::Warning, "address-book friend version went back from %lld to %d",
                    static_cast<long long>(stored), friendVersion);
    defaults.setObject(kAddrFriendVersion, std::to_string(friendVersion));
    defaults.synchronize();
    uploadAddrFriends();
}

void ContactListViewController::uploadAddrFriends() {
    updateAddrFriends(addrFriendUpdateList(contactListArray_, allAddrFriendsDic_, allPhoneKeyAndAb_));
}

void ContactListViewController::updateAddrFriends(const Array& changes) {
    if (changes.empty()) return;
    const std::optional<std::string> json = JSONRepresentation(Value(changes));
    if (!json) return;
    screenRequest(account::kAddrAccount, self(), &ContactListViewController::updateAddrFriendsDidReceive)
        ->updateFriends(*json);
}

void ContactListViewController::updateAddrFriendsDidReceive(ParlavoxApi& request, const Value& obj) {
    if (request.hasError()) {
        logReplyError("updateAddrFriendsDidReceive", "errorCode", request);
        return;
    }
    if (!obj.isDictionary()) {
        logReplyFormatError("updateAddrFriendsDidReceive", Value(""));
        return;
    }
    const std::int64_t server = getIntValueForKey(obj.dictionary(), "friend_version", -1);
    const std::int64_t stored =
        std::atoll(UserDefaults::standard().stringForKey(kAddrFriendVersion).value_or("0").c_str());
    if (stored < server) getAddrFriends("");
}

}  // namespace pv
