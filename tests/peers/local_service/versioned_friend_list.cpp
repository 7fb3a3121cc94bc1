/*
 * Keeps one type's friend list as a version number and per-friend records of the versions at which
 * each entry was added and last changed, plus the version at which each missing uid was removed.
 * assign diffs a full new list against what is held and raises the version by one only when
 * something differs. changesSince turns those records into the added, updated and removed entries
 * a client holding a given version needs, sorted by version and uid. page serves slices of one
 * such change list held as a snapshot, so a download of several pages stays consistent while
 * assign runs between them. toValue and fromValue carry the whole state, versions included, across
 * a restart.
 */
#include "peers/local_service/versioned_friend_list.h"

#include <algorithm>
#include <tuple>
#include <vector>

namespace pv::test {

// The pointer points into friends_ and is invalid once assign erases or replaces that uid.
const Dictionary* VersionedFriendList::find(const std::string& uid) const {
    const auto it = friends_.find(uid);
    return it == friends_.end() ? nullptr : &it->second.fields;
}

bool VersionedFriendList::assign(const Friends& friends) {
    // The next version is computed first but kept only if something changed, so an equal list
    // leaves the version as it was.
    const int next = version_ + 1;
    bool changed = false;
    // First pass: every held uid missing from the new list is recorded as removed at the next
    // version and erased.
    for (auto it = friends_.begin(); it != friends_.end();) {
        if (friends.count(it->first)) {
            ++it;
            continue;
        }
        removed_[it->first] = next;
        it = friends_.erase(it);
        changed = true;
    }
    for (const auto& [uid, fields] : friends) {
        auto it = friends_.find(uid);
        if (it == friends_.end()) {
            // A new or returning uid is added and changed at next, and any removal record for it
            // is dropped, so a returning friend is reported as added again rather than removed.
            friends_[uid] = Entry{fields, next, next};
            removed_.erase(uid);
            changed = true;
        } else if (!(it->second.fields == fields)) {
            it->second.fields = fields;
            it->second.changed = next;
            changed = true;
        }
    }
    if (changed) version_ = next;
    return changed;
}

Array VersionedFriendList::changesSince(std::optional<int> oldVersion) const {
    // No version, a negative one or one ahead of the list means the whole list; only the one ahead
    // adds removals. Version 0 is not "whole", but every entry has changed >= 1 and added >= 1, so
    // all come as added, and any removals with at >= 1 are listed too.
    const bool whole = !oldVersion || *oldVersion < 0 || *oldVersion > version_;
    const bool withRemovals = oldVersion && *oldVersion > version_;
    // Oldest change first, then by user id: a stable order for the pages.
    std::vector<std::tuple<int, std::string, Value>> changes;
    for (const auto& [uid, entry] : friends_) {
        if (!whole && entry.changed <= *oldVersion) continue;
        Dictionary out = entry.fields;
        // Example: with old version 1, a friend added at 1 and renamed at 2 is "updated", while
        // one removed at 2 and back at 3 has added = 3 and is "added".
        out.set("category", whole || entry.added > *oldVersion ? "added" : "updated");
        changes.emplace_back(entry.changed, uid, Value(std::move(out)));
    }
    for (const auto& [uid, at] : removed_) {
        // Outside the ahead case, a whole list has no removals and a known version gets only those
        // removed after it.
        if (!withRemovals && (whole || at <= *oldVersion)) continue;
        changes.emplace_back(at, uid,
                             Value(Dictionary{{"weibo_type", weiboType_}, {"weibo_uid", uid}, {"category", "removed"}}));
    }
    // Ties on version are broken by uid, so the same state always yields the same order and the
    // pages line up; the Value is never compared.
    std::sort(changes.begin(), changes.end(), [](const auto& a, const auto& b) {
        return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
    });
    Array out;
    out.reserve(changes.size());
    for (auto& change : changes) out.push_back(std::move(std::get<2>(change)));
    return out;
}

VersionedFriendList::Page VersionedFriendList::page(std::optional<int> oldVersion, int position, int count) {
    // A later page continues the snapshot of its download; without one (the
    // server restarted meanwhile) it pages over what the list holds now.
    if (position <= 0 || !snapshot_ || snapshot_->oldVersion != oldVersion)
        snapshot_ = Snapshot{oldVersion, version_, changesSince(oldVersion)};
    const Array& all = snapshot_->changes;
    Page page;
    page.friendVersion = snapshot_->version;
    // Position and count are clamped to the change list. Example: 450 changes, position 400 and
    // count 200 give from 400, to 450 and a next position of 0.
    const std::size_t from = std::min<std::size_t>(static_cast<std::size_t>(std::max(position, 0)), all.size());
    const std::size_t to = std::min<std::size_t>(from + static_cast<std::size_t>(std::max(count, 0)), all.size());
    page.friends.assign(all.begin() + static_cast<std::ptrdiff_t>(from), all.begin() + static_cast<std::ptrdiff_t>(to));
    // A next position of 0 marks the last page, and the snapshot is dropped, so the next download
    // starts fresh.
    page.nextPosition = to < all.size() ? static_cast<int>(to) : 0;
    if (page.nextPosition == 0) snapshot_.reset();
    return page;
}

Value VersionedFriendList::toValue() const {
    Dictionary friends, removed;
    for (const auto& [uid, entry] : friends_)
        friends.set(uid, Dictionary{{"fields", entry.fields}, {"added", entry.added}, {"changed", entry.changed}});
    for (const auto& [uid, at] : removed_) removed.set(uid, at);
    return Dictionary{{"version", version_}, {"friends", std::move(friends)}, {"removed", std::move(removed)}};
}

VersionedFriendList VersionedFriendList::fromValue(const std::string& weiboType, const Value& value) {
    VersionedFriendList list(weiboType);
    // Anything that is not a dictionary yields an empty list at version 0.
    if (!value.isDictionary()) return list;
    list.version_ = static_cast<int>(value["version"].toInt64());
    if (value["friends"].isDictionary())
        for (const auto& [uid, entry] : value["friends"].dictionary()) {
            // A friend whose fields are not a dictionary is left out.
            if (!entry["fields"].isDictionary()) continue;
            list.friends_[uid] = Entry{entry["fields"].dictionary(), static_cast<int>(entry["added"].toInt64()),
                                       static_cast<int>(entry["changed"].toInt64())};
        }
    if (value["removed"].isDictionary())
        for (const auto& [uid, at] : value["removed"].dictionary()) list.removed_[uid] = static_cast<int>(at.toInt64());
    return list;
}

}  // namespace pv::test
