// What an account leaves on this phone: its keys in the settings and its
// rows in the application database. They go together, by this one routine,
// whoever removes the account (a logout, an account found incomplete at
// start, a microblog account the server no longer binds): keys gone while
// rows stay would hand the rows to the next account that signs up.
#pragma once

#include <memory>

namespace pv {

class PVDatabase;

enum class AccountKind {
    // The signed-in account: every account key, and every row of
    // ab_register_status, community_buddy, kv_call_log and kv_call_log_detail.
    SignedIn,
    // The bound microblog account: its binding keys, and its "sina" rows of
    // community_buddy and kv_call_log.
    Microblog,
};

enum class AccountRemoval {
    Removed,
    // A table did not give up the account's rows; the keys stay, so that the
    // account is still there to be removed again.
    RowsKept,
    // The rows went; the keys could not be saved away and stay, all of them.
    KeysKept,
};

// The rows first, every table tried; then the keys, in one save.
AccountRemoval removeAccountData(const std::shared_ptr<PVDatabase>& db, AccountKind kind);

}  // namespace pv
