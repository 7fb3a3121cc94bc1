// The rows an account keeps in the application database beside its keys:
// one address-book registration, and a friend with a line and a call of
// each account type ("addr" and "sina").
#pragma once

#include <memory>
#include <string>

#include "db/ab_mgr.h"
#include "db/call_log_mgr.h"
#include "db/weibo_buddy_mgr.h"
#include "sqlite/pv_database_additions.h"

namespace pv::test {

// The line number the stored friends and calls have.
inline constexpr const char* kStoredFriendLine = "8009009";

// False when a row was refused.
inline bool storeAccountRows(const std::shared_ptr<PVDatabase>& db) {
    ABRegisterStatus status;
    status.kvId = 10009;
    status.linenumber = kStoredFriendLine;
    status.phoneNumber = "13999990000";
    bool stored = ABMgr(db).insertABRegisterStatus(status);
    for (const char* type : {"addr", "sina"}) {
        CommunityBuddy buddy;
        buddy.wType = type;
        buddy.wUid = std::string("old-") + type;
        buddy.screenName = "旧好友";
        buddy.kvId = 10009;
        buddy.linenumber = kStoredFriendLine;
        stored = WeiboBuddyMgr(db).insertWeiboBuddy(buddy) && stored;
        CallLog call;
        call.phoneNumber = kStoredFriendLine;
        call.type = CallLog::kTypeIncoming;
        call.wType = type;
        stored = CallLogMgr(db).createCallLog(call) && stored;
    }
    return stored;
}

// Rows of the four tables that belong to the signed-in account.
inline int accountRows(PVDatabase& db) {
    int rows = 0;
    for (const char* table : {"ab_register_status", "community_buddy", "kv_call_log", "kv_call_log_detail"})
        rows += intForQuery(db, std::string("select count(*) from ") + table);
    return rows;
}

}  // namespace pv::test
