// One account's friend list as the account server keeps it, with versions.
// Each friend remembers the version that added it and the one that last
// changed it, each removal the version that made it, so a client that holds
// version N receives exactly what changed since N ("added", "updated",
// "removed"). The version rises only when the list really changes: an
// upload that repeats what the server holds leaves it where it was.
//
// A download is paged over a snapshot taken at its first page (position 0),
// so a change made while a client pages through moves to its next download
// instead of shifting the pages under it; the pages report the snapshot's
// version.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "core/value.h"

namespace pv::test {

class VersionedFriendList {
public:
    // Friends by user id, each as the server sends it, without "category".
    using Friends = std::map<std::string, Dictionary>;

    struct Page {
        int friendVersion = 0;
        int nextPosition = 0;  // 0 on the last page
        Array friends;
    };

    explicit VersionedFriendList(std::string weiboType = {}) : weiboType_(std::move(weiboType)) {}

    // Makes the list hold exactly these friends; true when anything changed,
    // and then the version has risen by one.
    bool assign(const Friends& friends);
    int version() const { return version_; }
    std::size_t size() const { return friends_.size(); }
    // The friend's entry as the list holds it, none when not a friend.
    const Dictionary* find(const std::string& uid) const;

    // The changes since oldVersion (none: the whole list, every friend
    // "added"; a version the list never reached, as from a server that lost
    // its data: the whole list and every removal it knows), `count` from
    // `position` on.
    Page page(std::optional<int> oldVersion, int position, int count);

    Value toValue() const;
    static VersionedFriendList fromValue(const std::string& weiboType, const Value& value);

private:
    struct Entry {
        Dictionary fields;
        int added = 0;
        int changed = 0;
    };
    struct Snapshot {
        std::optional<int> oldVersion;
        int version = 0;
        Array changes;
    };
    Array changesSince(std::optional<int> oldVersion) const;

    std::string weiboType_;
    std::map<std::string, Entry> friends_;
    std::map<std::string, int> removed_;  // uid -> the version that removed it
    int version_ = 0;
    std::optional<Snapshot> snapshot_;
};

}  // namespace pv::test
