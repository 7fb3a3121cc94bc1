/*
 * Turns microblog users into friend entries and compares the stored friends, keyed by uid, with
 * the mutual followers just fetched. Removals are collected in stored-uid order and additions and
 * updates in fetched-uid order. The two arrays are then joined, removals first. A stored friend
 * counts as unchanged only when its saved entry parses as a JSON dictionary and every profile text
 * matches on both sides.
 */
#include "screens/buddy_friend_updates.h"

#include "json/string_json_parsing.h"

namespace pv {

namespace {

Value textOrNull(const std::optional<std::string>& text) { return text ? Value(*text) : Value(); }

// Equal only as two texts: a value missing on either side differs.
bool sameText(const Value& a, const Value& b) { return a.isString() && b.isString() && a.string() == b.string(); }

bool sameProfile(const WBPersonInfo& stored, const WBPersonInfo& fetched) {
    return sameText(stored.screenName, fetched.screenName) && sameText(stored.profileImageUrl, fetched.profileImageUrl) &&
           sameText(stored.description, fetched.description) && sameText(stored.gender, fetched.gender) &&
           sameText(stored.homePage, fetched.homePage) && sameText(stored.location, fetched.location);
}

Dictionary entry(const WBFriend& f, const char* action) {
    Dictionary d = f.friendToJsonDictionary();
    d.set("action", action);
    return d;
}

}  // namespace

WBFriend userToWBFiend(const User& user) {
    WBFriend f;
    f.weiboType = "sina";
    f.weiboUid = textOrNull(user.userId);
    WBPersonInfo info;
    info.screenName = textOrNull(user.screenName);
    info.remarkName = textOrNull(user.screenName);
    info.profileImageUrl = textOrNull(user.profileImageUrl);
    info.description = textOrNull(user.description);
    // Gender code 1 becomes "m" and 2 becomes "f"; any other value becomes "-".
    info.gender = user.gender == 1 ? "m" : user.gender == 2 ? "f" : "-";
    info.homePage = textOrNull(user.url);
    info.location = textOrNull(user.location);
    f.personInfo = std::move(info);
    return f;
}

Array buddyFriendUpdateList(const std::map<std::string, CommunityBuddy>& localAttached,
                            const std::map<std::string, std::shared_ptr<User>>& remoteAttached) {
    Array removed, changed;
    for (const auto& [uid, buddy] : localAttached)
        if (!remoteAttached.count(uid))
            removed.push_back(Dictionary{{"weibo_type", "sina"}, {"weibo_uid", uid}, {"action", "removed"}});
    for (const auto& [uid, user] : remoteAttached) {
        // A null user is skipped, and because its uid is among the fetched users it is not
        // reported as removed either.
        if (!user) continue;
        WBFriend fetched = userToWBFiend(*user);
        const auto stored = localAttached.find(uid);
        if (stored == localAttached.end()) {
            changed.push_back(entry(fetched, "added"));
            continue;
        }
        // A stored friend without a saved entry, or with one that is not a JSON dictionary, gives
        // no change.
        if (!stored->second.buddyInfo) continue;
        const auto json = JSONValue(*stored->second.buddyInfo);
        if (!json || !json->isDictionary()) continue;
        const WBFriend kept = WBFriend::friendWithJsonDictionary(json->dictionary());
        // A field that is missing on either side counts as a difference, so such a friend is
        // always reported as updated.
        if (kept.personInfo && sameProfile(*kept.personInfo, *fetched.personInfo)) continue;
        // The fetched profile uses the screen name as its remark; the stored remark replaces it,
        // or null when nothing was stored.
        fetched.personInfo->remarkName = kept.personInfo ? kept.personInfo->remarkName : Value();
        changed.push_back(entry(fetched, "updated"));
    }
    removed.insert(removed.end(), changed.begin(), changed.end());
    return removed;
}

}  // namespace pv
