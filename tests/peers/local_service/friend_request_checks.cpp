/*
 * Checks JSON values a phone sends about friends, plus single form fields, returning the first
 * problem as a reason, or nullopt when everything passes. The checks only read: they walk the
 * value once, compare each object's keys against a fixed allowed set with hasOnly, and require
 * text wherever text is expected. A failure is therefore always reported before anything could be
 * applied. The reason names the place, for example "update_friends[2]: person_info has no
 * screen_name".
 */
#include "peers/local_service/friend_request_checks.h"

#include <charconv>
#include <set>

namespace pv::test {

namespace {

bool isText(const Value& v) { return v.isString(); }

// True when every key of d is in allowed; an empty dictionary passes, and keys missing from d are
// not checked here.
bool hasOnly(const Dictionary& d, const std::set<std::string>& allowed) {
    for (const auto& [key, value] : d)
        if (!allowed.count(key)) return false;
    return true;
}

// "addr" entries may carry only screen_name, while other types may also carry the six profile
// keys. Every value must be text.
std::optional<std::string> checkPersonInfo(const Value& info, const std::string& weiboType) {
    if (!info.isDictionary()) return "person_info is not an object";
    const std::set<std::string> keys =
        weiboType == "addr" ? std::set<std::string>{"screen_name"}
                            : std::set<std::string>{"screen_name", "remark_name", "profile_image_url", "description",
                                                    "gender", "home_page", "location"};
    if (!hasOnly(info.dictionary(), keys)) return "person_info holds an unknown key";
    for (const auto& [key, value] : info.dictionary())
        if (!isText(value)) return "person_info " + key + " is not a text";
    // The loop above cannot catch a missing screen_name, only a non-text one, so absence and
    // emptiness are both refused here.
    if (!isText(info["screen_name"]) || info["screen_name"].string().empty()) return "person_info has no screen_name";
    const Value& gender = info["gender"];
    // The loop already made any present gender text; an absent gender passes.
    if (gender.isString() && gender.string() != "m" && gender.string() != "f" && gender.string() != "-")
        return "gender is not m, f or -";
    return std::nullopt;
}

}  // namespace

std::optional<std::string> checkFriendUpdates(const Value& updates, const std::string& weiboType) {
    if (!updates.isArray()) return "update_friends is not a list";
    for (std::size_t i = 0; i < updates.array().size(); ++i) {
        const Value& entry = updates.array()[i];
        const std::string where = "update_friends[" + std::to_string(i) + "]: ";
        if (!entry.isDictionary()) return where + "not an object";
        // A missing or non-text action becomes empty and then fails the check below with the same
        // reason.
        const std::string action = isText(entry["action"]) ? entry["action"].string() : std::string();
        if (action != "added" && action != "updated" && action != "removed")
            return where + "action is not added, updated or removed";
        if (!isText(entry["weibo_type"]) || entry["weibo_type"].string() != weiboType)
            return where + "weibo_type is not " + weiboType;
        if (!isText(entry["weibo_uid"]) || entry["weibo_uid"].string().empty()) return where + "no weibo_uid";
        // A removal names only the friend, so a person_info or any other key makes it invalid.
        if (action == "removed") {
            if (!hasOnly(entry.dictionary(), {"action", "weibo_type", "weibo_uid"}))
                return where + "a removal carries more than action, weibo_type and weibo_uid";
            continue;
        }
        if (!hasOnly(entry.dictionary(), {"action", "weibo_type", "weibo_uid", "person_info"}))
            return where + "an unknown key";
        // The entry position is prefixed to the person_info reason.
        if (auto why = checkPersonInfo(entry["person_info"], weiboType)) return where + *why;
    }
    return std::nullopt;
}

// seen spans all groups, so a uid repeated in a later group is also refused.
std::optional<std::string> checkInvitationList(const Value& list, const std::string& weiboType) {
    if (!list.isArray() || list.array().empty()) return "friends_data is not a non-empty list";
    std::set<std::string> seen;
    for (const Value& group : list.array()) {
        if (!group.isDictionary() || !hasOnly(group.dictionary(), {"weibo_type", "weibo_uids"}))
            return "friends_data holds something other than {weibo_type, weibo_uids}";
        if (!isText(group["weibo_type"]) || group["weibo_type"].string() != weiboType)
            return "friends_data weibo_type is not " + weiboType;
        // An empty uid array is refused, as well as a non-array.
        if (!group["weibo_uids"].isArray() || group["weibo_uids"].array().empty()) return "weibo_uids is empty";
        for (const Value& uid : group["weibo_uids"].array()) {
            if (!isText(uid) || uid.string().empty()) return "a weibo_uid is not a text";
            if (!seen.insert(uid.string()).second) return "weibo_uid " + uid.string() + " is listed twice";
        }
    }
    return std::nullopt;
}

std::optional<std::string> checkMicroblogAuthParam(const Value& param) {
    // A size of exactly 2 together with the two required keys below leaves no room for any other
    // key.
    if (!param.isDictionary() || param.dictionary().size() != 2) return "auth_param is not {oauth_token, oauth_token_secret}";
    for (const char* key : {"oauth_token", "oauth_token_secret"})
        if (!isText(param[key]) || param[key].string().empty()) return std::string("auth_param has no ") + key;
    return std::nullopt;
}

bool isFlagText(const std::string& text) { return text == "true" || text == "false"; }

// Only the whole text as a base-10 int counts. "42" and "-7" give values, while "", "4x", "+3", "
// 5" or a number beyond int range give nullopt. ptr != end is what refuses trailing characters.
std::optional<int> integerField(const std::string& text) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

}  // namespace pv::test
