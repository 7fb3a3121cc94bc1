/*
 * Writes and reads friend rows of community_buddy over the shared connection. Most writes use
 * writeEachInOneTransaction, where each statement stands alone and the result says whether all of
 * them succeeded; applyWeiboBuddyChanges uses writeAllOrNothing instead. With no connection set,
 * every method answers false, nothing or an empty list. Reads map rows through readBuddy, and
 * single lookups keep only the first row.
 */
#include "db/weibo_buddy_mgr.h"

#include "sqlite/store_transaction.h"

namespace pv {

namespace {

// onlineStautsInt is not a column, so it keeps its default of -1.
CommunityBuddy readBuddy(PVResultSet& rs) {
    CommunityBuddy b;
    b.wUid = rs.stringForColumn("wUid");
    b.wType = rs.stringForColumn("wType");
    b.name = rs.stringForColumn("name");
    b.screenName = rs.stringForColumn("screenName");
    b.profileImageUrl = rs.stringForColumn("profileImageUrl");
    b.buddyInfo = rs.stringForColumn("buddyInfo");
    b.linenumber = rs.stringForColumn("linenumber");
    b.abUid = rs.intForColumn("abUid");
    b.kvId = rs.intForColumn("kvId");
    b.isSupportPush = rs.intForColumn("isSupportPush");
    return b;
}

// Only the first row is read; a failed query and no match both give nothing.
std::optional<CommunityBuddy> readFirst(std::unique_ptr<PVResultSet> rs) {
    if (!rs || !rs->next()) return std::nullopt;
    return readBuddy(*rs);
}

}  // namespace

WeiboBuddyMgr::WeiboBuddyMgr(std::shared_ptr<PVDatabase> appDb) : appDb_(std::move(appDb)) {}

bool WeiboBuddyMgr::insertWeiboBuddyList(const std::vector<CommunityBuddy>& buddies) {
    if (!appDb_) return false;
    return writeEachInOneTransaction(*appDb_, [&] {
        bool ok = true;
        // Writing insertWeiboBuddy before "&& ok" keeps it running after a failure, so the later
        // friends are still stored.
        for (const auto& b : buddies) ok = insertWeiboBuddy(b) && ok;
        return ok;
    });
}

bool WeiboBuddyMgr::insertWeiboBuddy(const CommunityBuddy& b) {
    if (!appDb_) return false;
    // REPLACE first deletes any row with the same (wUid, wType, abUid) key, so empty fields in
    // this friend overwrite the stored values.
    return appDb_->executeUpdate(
        "REPLACE INTO community_buddy (wUid, wType, abUid, name, screenName, profileImageUrl, buddyInfo, kvId, "
        "linenumber, isSupportPush) values (?, ?,?,?,?,?,?,?,?,?)",
        b.wUid, b.wType, b.abUid, b.name, b.screenName, b.profileImageUrl, b.buddyInfo, b.kvId, b.linenumber,
        b.isSupportPush);
}

bool WeiboBuddyMgr::clearWeiboBuddy() {
    if (!appDb_) return false;
    return writeEachInOneTransaction(*appDb_, [&] { return appDb_->executeUpdate("delete from community_buddy"); });
}

bool WeiboBuddyMgr::clearWeiboBuddyByWeiboType(const std::optional<std::string>& weiboType) {
    if (!appDb_) return false;
    // Only rows of that account type go; friends of other types stay.
    return writeEachInOneTransaction(
        *appDb_, [&] { return appDb_->executeUpdate("delete from community_buddy where wType = ?", weiboType); });
}

bool WeiboBuddyMgr::removeWeiboBuddy(const std::vector<std::string>& weiboUids) {
    if (!appDb_) return false;
    return writeEachInOneTransaction(*appDb_, [&] {
        bool ok = true;
        for (const auto& uid : weiboUids)
            ok = appDb_->executeUpdate("delete from community_buddy where wUid = ?", uid) && ok;
        return ok;
    });
}

// Upserts run before deletes, so a uid in both lists ends up removed: a buddy "a" together with
// removedUids {"a"} leaves no row for "a". The first failure returns false at once.
bool WeiboBuddyMgr::applyWeiboBuddyChanges(const std::vector<CommunityBuddy>& buddies,
                                           const std::vector<std::string>& removedUids) {
    if (!appDb_) return false;
    return writeAllOrNothing(*appDb_, [&] {
        for (const auto& b : buddies)
            if (!insertWeiboBuddy(b)) return false;
        for (const auto& uid : removedUids)
            if (!appDb_->executeUpdate("delete from community_buddy where wUid = ?", uid)) return false;
        return true;
    });
}

std::vector<CommunityBuddy> WeiboBuddyMgr::queryWeiboBuddyListByType(const std::optional<std::string>& weiboType) {
    std::vector<CommunityBuddy> buddies;
    if (!appDb_) return buddies;
    // The query has no ORDER BY, so the order is whatever the database returns; a failed query
    // also gives an empty list.
    auto rs = appDb_->executeQuery("select * from community_buddy where wType = ?", weiboType);
    if (!rs) return buddies;
    while (rs->next()) buddies.push_back(readBuddy(*rs));
    return buddies;
}

std::optional<CommunityBuddy> WeiboBuddyMgr::queryWeiboBuddy(const std::optional<std::string>& weiboType,
                                                             const std::optional<std::string>& weiboUid) {
    if (!appDb_) return std::nullopt;
    return readFirst(
        appDb_->executeQuery("select * from community_buddy where wUid = ? and wType = ?", weiboUid, weiboType));
}

std::optional<CommunityBuddy> WeiboBuddyMgr::queryWeiboBuddyListByLinenumber(
    const std::optional<std::string>& linenumber, const std::optional<std::string>& weiboType) {
    if (!appDb_) return std::nullopt;
    // When several friends share the line, the one returned depends on the database's row order.
    return readFirst(appDb_->executeQuery("select * from community_buddy where linenumber = ?  and  wType = ?",
                                          linenumber, weiboType));
}

std::optional<CommunityBuddy> WeiboBuddyMgr::queryWeiboBuddyListByLinenumber(
    const std::optional<std::string>& linenumber) {
    if (!appDb_) return std::nullopt;
    // Matches the line under any account type.
    return readFirst(appDb_->executeQuery("select * from community_buddy where  linenumber = ? ", linenumber));
}

}  // namespace pv
