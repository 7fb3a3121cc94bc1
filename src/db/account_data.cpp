/*
 * Removes an account's rows and then its settings keys, and returns the step that stopped it. Each
 * step writes its own log line. removeRows builds short-lived managers over the same database.
 */
#include "db/account_data.h"

#include <string>

#include "account/account_keys.h"
#include "core/log.h"
#include "db/ab_mgr.h"
#include "db/call_log_mgr.h"
#include "db/weibo_buddy_mgr.h"

namespace pv {

namespace {

// The wType and weibo type value that marks a microblog account's rows.
constexpr const char* kMicroblogType = "sina";

// Each table is tried even after one failed: what can go, goes now.
bool removeRows(const std::shared_ptr<PVDatabase>& db, AccountKind kind) {
    // Each clear runs as a separate statement before the results are combined, so a failing table
    // does not stop the others from being cleared.
    if (kind == AccountKind::SignedIn) {
        const bool registrations = ABMgr(db).clearABRegisterStatus();
        const bool friends = WeiboBuddyMgr(db).clearWeiboBuddy();
        const bool calls = CallLogMgr(db).clearCallLog();
        return registrations && friends && calls;
    }
    // A microblog account leaves ab_register_status alone and clears only the rows of its own
    // type.
    const bool friends = WeiboBuddyMgr(db).clearWeiboBuddyByWeiboType(std::string(kMicroblogType));
    const bool calls = CallLogMgr(db).clearCallLogBy(std::string(kMicroblogType));
    return friends && calls;
}

}  // namespace

AccountRemoval removeAccountData(const std::shared_ptr<PVDatabase>& db, AccountKind kind) {
    const char* what = kind == AccountKind::SignedIn ? "the account" : "the microblog account";
    // Keys are touched only once every table has given up its rows.
    if (!removeRows(db, kind)) {
        log::writef(log::Level::Error, "%s's friends and calls could not all be removed; its keys stay", what);
        return AccountRemoval::RowsKept;
    }
    const bool keys = kind == AccountKind::SignedIn ? account::removeKeys(account::kAccountKeys)
                                                    : account::removeKeys(account::kMicroblogBindingKeys);
    if (!keys) {
        log::writef(log::Level::Error, "%s's keys could not be removed from the settings", what);
        return AccountRemoval::KeysKept;
    }
    return AccountRemoval::Removed;
}

}  // namespace pv
