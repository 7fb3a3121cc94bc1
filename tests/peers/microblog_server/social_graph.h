// Who follows whom on the microblog double: user profiles by id, and for
// each user the people the user follows (friends, in the order followed)
// and the people who follow the user (followers). Profiles are served with
// friends_count and followers_count as the graph holds them. Not locked:
// the double holds its own lock around it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/value.h"

namespace pv::test {

class SocialGraph {
public:
    // A fixture: {"users": [profiles], "friends": {id: [ids]}, "followers": {id: [ids]}}.
    void load(const Value& fixture);

    // A profile (replacing one with the same id), and a made-up one.
    void addUser(const Dictionary& profile);
    void addUser(long long id, const std::string& screenName);
    bool hasUser(long long id) const { return users_.count(id) != 0; }
    // The profile with its counts; null when unknown.
    Value user(long long id) const;
    // The first user whose field (screen_name, domain) is the text; 0 when none.
    long long userWhere(const std::string& field, const std::string& text) const;

    // follower starts or stops following followed; false when nothing changed.
    bool follow(long long follower, long long followed);
    bool unfollow(long long follower, long long followed);
    bool follows(long long follower, long long followed) const;
    const std::vector<long long>& friendsOf(long long id) const;
    const std::vector<long long>& followersOf(long long id) const;

    // One cursor page as the service sends it: {"users"|"ids": [...],
    // "next_cursor", "previous_cursor"}; cursor -1 (or 0) is the first page,
    // next_cursor 0 the last.
    Value page(const std::vector<long long>& ids, long long cursor, long long count, bool idsOnly) const;

private:
    std::map<long long, Dictionary> users_;
    std::map<long long, std::vector<long long>> friends_, followers_;
};

}  // namespace pv::test
