// The bound microblog account as this phone keeps it: checked again when
// the chat server says the bound accounts changed, unbound at the user's
// request, and its local data removed once the server no longer has it.
#pragma once

#include <memory>

#include "core/lifetime_guard.h"
#include "core/value.h"
#include "ui/extensions/root_view_overlay.h"
#include "ui/views/window.h"

namespace pv {

class ParlavoxApi;
class PVDatabase;

class CommunityAccount {
public:
    // The shell's window (for the overlay) and database, which it keeps.
    CommunityAccount(const std::shared_ptr<UIWindow>& window, const std::shared_ptr<PVDatabase>& db)
        : window_(window), db_(db) {}

    // Drops the local binding when the server's differs, then keeps the server's accounts.
    void checkBoundAccountsChange();
    void getBoundAccounts();
    // Asks the server to unbind, under the overlay; the local data goes on
    // its answer, or on an error saying it has no binding.
    void unbound();
    // The microblog account's rows and keys (removeAccountData), then the
    // refresh notifications.
    void removeLocalData();

private:
    void checkBoundAccountsChangeDidReceive(ParlavoxApi& request, const Value& obj);
    void getBoundAccountsDidReceive(ParlavoxApi& request, const Value& obj);
    void accountUnbindDidReceive(ParlavoxApi& request, const Value& obj);

    const std::shared_ptr<UIWindow>& window_;
    const std::shared_ptr<PVDatabase>& db_;
    RootViewOverlay progressHUD_;
    // Replies to a gone account object are dropped.
    LifetimeGuard lifeGuard_;
};

}  // namespace pv
