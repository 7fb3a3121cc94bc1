// The contacts tab's friend synchronisation with the account server: the
// download of the address-book friends by version (friend_download.h),
// the upload of the difference between the address book and the friends,
// and a new download when the server's version has moved past the stored
// one.
#include <cstdint>

#include "account/account_keys.h"
#include "account/parlavox_api.h"
#include "account/reply_logging.h"
#include "core/log.h"
#include "foundation/extensions/dictionary_additions.h"
#include "json/object_json_writing.h"
#include "screens/contact_list_view_controller.h"
#include "screens/screen_reply.h"

namespace pv {

namespace {

// Any non-string value, including a missing one, becomes "", so every field filled through it ends
// up as a string.
std::string text(const Value& v) { return v.isString() ? v.string() : std::string(); }

}  // namespace

// Wires the download to this screen. Each friend the server sends goes through
// takeDownloadedFriend, and each stored batch ends in downloadedFriendsStored. download_'s
// initializer calls it, so the hooks capture this.
FriendDownload ContactListViewController::makeFriendDownload() {
    FriendDownload::Hooks hooks;
    hooks.take = [this](const WBFriend& f) { return takeDownloadedFriend(f); };
    hooks.stored = [this](const FriendChanges& changes) { downloadedFriendsStored(changes); };
    return FriendDownload({"getAddrFriendsDidReceive", "addr", account::kAddrAccount, account::kAddrFriendVersion,
                           "address-book friend version"},
                          std::move(hooks));
}

// self() requires the screen to be owned by a shared pointer already.
void ContactListViewController::getAddrFriends(const std::string& position) { download_.start(self(), position); }

CommunityBuddy ContactListViewController::takeDownloadedFriend(const WBFriend& f) {
    const std::string uid = text(f.weiboUid);
    CommunityBuddy buddy;
    buddy.wType = text(f.weiboType);
    buddy.wUid = uid;
    // The uid is looked up among the phone-key owners, and the owner's record id text is parsed
    // back. It is kept only if it fits an int: "42" gives abUid 42, while "abc" or a value past
    // INT32_MAX leaves abUid unset and logs an error.
    if (const auto owner = allPhoneKeyAndAb_.find(uid); owner != allPhoneKeyAndAb_.end()) {
        const auto record = decimalInteger(owner->second);
        if (record && *record >= INT32_MIN && *record <= INT32_MAX)
            buddy.abUid = static_cast<int>(*record);
        else
            log::writef(log::Level::Error, "getAddrFriendsDidReceive: the record id \"%s\" is no number",
                        owner->second.c_str());
    }
    buddy.screenName = text(f.personInfo->screenName);
    buddy.name = text(f.personInfo->remarkName);
    buddy.profileImageUrl = text(f.personInfo->profileImageUrl);
    buddy.buddyInfo = JSONRepresentation(Value(f.friendToJsonDictionary()));
    buddy.kvId = f.kvId;
    if (f.lineNumber.isString()) buddy.linenumber = f.lineNumber.string();
    buddy.isSupportPush = f.isSupportPush ? 1 : 0;
    // The presence map is keyed by the chat id's decimal text and points back to the uid, so
    // presence events can be matched to this friend. The friend map keeps this newest copy.
    allAddrPresenceListenerDic_[std::to_string(buddy.kvId)] = uid;
    allAddrFriendsDic_[uid] = buddy;
    return buddy;
}

void ContactListViewController::downloadedFriendsStored(const FriendChanges& changes) {
    // With no changes, the re-sort and reload are skipped, but the upload below still runs.
    if (changes.any()) {
        // Read back, a store without friends would leave the maps as they
        // are: the removed friends leave them here, the last one too.
        for (const std::string& uid : changes.removed) forgetFriend(uid);
        sortParlavoxArray();
        reloadTable();
        queryAddrFriendsListLocal();
    }
    // Every stored batch ends in an upload of the address book's difference from the friends just
    // stored.
    uploadAddrFriends();
}

void ContactListViewController::forgetFriend(const std::string& uid) {
    allAddrFriendsDic_.erase(uid);
    // Every chat id that points at the uid is removed, not only one.
    std::erase_if(allAddrPresenceListenerDic_, [&](const auto& entry) { return entry.second == uid; });
    std::erase_if(parlavoxCmBuddyArray_, [&](const CommunityBuddy& b) { return b.wUid == uid; });
}

void ContactListViewController::uploadAddrFriends() {
    updateAddrFriends(addrFriendUpdateList(contactListArray_, allAddrFriendsDic_, allPhoneKeyAndAb_));
}

void ContactListViewController::updateAddrFriends(const Array& changes) {
    // An empty difference, or one that cannot be written as JSON, sends no request.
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
    // A missing friend_version reads as -1, and an unstored version counts as 0. E.g. server 5
    // against stored 3 starts a download from the first page; server -1 against nothing stored
    // starts none.
    const std::int64_t server = getIntValueForKey(obj.dictionary(), "friend_version", -1);
    if (storedFriendVersion(account::kAddrFriendVersion).value_or(0) < server) getAddrFriends("");
}

}  // namespace pv
