/*
 * Keeps the microblog double's users and follow lists: profiles by id, plus two maps of id lists.
 * friends_ holds whom each user follows and followers_ holds who follows each user; follow and
 * unfollow keep the two mirrored. load builds the graph through addUser and follow, so both
 * fixture sections fill both maps. user() replaces the stored counts with the list sizes on every
 * call, and page() slices any id list into a cursor page of ids or such profiles.
 */
#include "peers/microblog_server/social_graph.h"

#include <algorithm>

namespace pv::test {

namespace {

// A shared empty list returned by reference for users with no entry, so lookups never insert into
// the maps.
const std::vector<long long> kNobody;

// Removes only the first occurrence, which is enough because follow never adds a duplicate.
// Returns whether anything was removed.
bool erase(std::vector<long long>& ids, long long id) {
    const auto at = std::find(ids.begin(), ids.end(), id);
    if (at == ids.end()) return false;
    ids.erase(at);
    return true;
}

}  // namespace

// A friends entry maps an id to the users it follows, and a followers entry to the users following
// it. Both go through follow, so self-follows and pairs listed in both sections are added once.
// stoll throws on a key that is not a number.
void SocialGraph::load(const Value& fixture) {
    if (fixture["users"].isArray())
        for (const Value& u : fixture["users"].array())
            if (u.isDictionary()) addUser(u.dictionary());
    if (fixture["friends"].isDictionary())
        for (const auto& [id, ids] : fixture["friends"].dictionary())
            if (ids.isArray())
                for (const Value& other : ids.array()) follow(std::stoll(id), other.toInt64());
    if (fixture["followers"].isDictionary())
        for (const auto& [id, ids] : fixture["followers"].dictionary())
            if (ids.isArray())
                for (const Value& other : ids.array()) follow(other.toInt64(), std::stoll(id));
}

// Keyed by the profile's own id, so a later profile with the same id replaces the earlier one.
void SocialGraph::addUser(const Dictionary& profile) { users_[profile["id"].toInt64()] = profile; }

void SocialGraph::addUser(long long id, const std::string& screenName) {
    const std::string text = std::to_string(id);
    addUser(Dictionary{{"id", id},
                       {"screen_name", screenName},
                       {"name", screenName},
                       {"province", "11"},
                       {"city", "1"},
                       {"location", "北京"},
                       {"description", ""},
                       {"url", "http://blog.example.com/" + text},
                       {"profile_image_url", "http://tp1.example.com/" + text + "/50/1"},
                       {"domain", "user" + text},
                       {"gender", "f"},
                       {"followers_count", 0},
                       {"friends_count", 0},
                       {"statuses_count", 0},
                       {"favourites_count", 0},
                       {"created_at", "Tue Nov 02 12:30:45 +0800 2010"},
                       {"following", false},
                       {"verified", false},
                       {"allow_all_act_msg", false},
                       {"geo_enabled", false}});
}

// Works on a copy, so the counts are set from the lists and a fixture's own counts are never
// served. An unknown id gives a null Value.
Value SocialGraph::user(long long id) const {
    const auto it = users_.find(id);
    if (it == users_.end()) return Value();
    Dictionary profile = it->second;
    profile.set("friends_count", static_cast<long long>(friendsOf(id).size()));
    profile.set("followers_count", static_cast<long long>(followersOf(id).size()));
    return profile;
}

// Scans profiles in id order, so among several matches the lowest id wins. Only string fields can
// match.
long long SocialGraph::userWhere(const std::string& field, const std::string& text) const {
    for (const auto& [id, profile] : users_)
        if (profile[field].isString() && profile[field].string() == text) return id;
    return 0;
}

// Appends to both lists, which keeps friends in the order followed. Returns false for a
// self-follow or an existing follow.
bool SocialGraph::follow(long long follower, long long followed) {
    if (follower == followed || follows(follower, followed)) return false;
    friends_[follower].push_back(followed);
    followers_[followed].push_back(follower);
    return true;
}

// operator[] creates empty lists for ids that have none. The return value comes from the friends
// side only.
bool SocialGraph::unfollow(long long follower, long long followed) {
    const bool was = erase(friends_[follower], followed);
    erase(followers_[followed], follower);
    return was;
}

bool SocialGraph::follows(long long follower, long long followed) const {
    const auto& ids = friendsOf(follower);
    return std::find(ids.begin(), ids.end(), followed) != ids.end();
}

const std::vector<long long>& SocialGraph::friendsOf(long long id) const {
    const auto it = friends_.find(id);
    return it == friends_.end() ? kNobody : it->second;
}

const std::vector<long long>& SocialGraph::followersOf(long long id) const {
    const auto it = followers_.find(id);
    return it == followers_.end() ? kNobody : it->second;
}

// cursor is an index into ids, clamped to 0..size, so -1 and 0 both start at the beginning. With
// 2500 ids and count 100, cursor 0 gives indexes 0-99 with next_cursor 100 and previous_cursor 0.
// The page that ends at 2500 returns next_cursor 0.
Value SocialGraph::page(const std::vector<long long>& ids, long long cursor, long long count, bool idsOnly) const {
    const long long size = static_cast<long long>(ids.size());
    const long long from = std::min(std::max<long long>(cursor, 0), size);
    const long long to = std::min(from + count, size);
    Array items;
    items.reserve(static_cast<std::size_t>(to - from));
    for (long long i = from; i < to; ++i) {
        const long long id = ids[static_cast<std::size_t>(i)];
        items.push_back(idsOnly ? Value(id) : user(id));
    }
    return Dictionary{{idsOnly ? "ids" : "users", std::move(items)},
                      {"next_cursor", to < size ? to : 0},
                      {"previous_cursor", std::max<long long>(from - count, 0)}};
}

}  // namespace pv::test
