/*
 * Takes a snapshot of the service id, the check token and the account stored under a key, and
 * compares that snapshot with a fresh read of the user defaults.
 */
#include "screens/signed_in_account.h"

#include "account/account_keys.h"
#include "core/log.h"
#include "platform/services/user_defaults.h"

namespace pv {

SignedInAccount SignedInAccount::current(const std::string& accountKey) {
    UserDefaults& defaults = UserDefaults::standard();
    SignedInAccount account;
    account.key_ = accountKey;
    account.kvId_ = defaults.stringForKey(account::kId);
    account.checkToken_ = defaults.stringForKey(account::kCheckToken);
    account.account_ = defaults.stringForKey(accountKey);
    return account;
}

bool SignedInAccount::isStillSignedIn() const {
    // A snapshot taken with no service id never counts as still signed in, even if a session
    // exists now.
    if (!isSignedIn()) return false;
    const SignedInAccount now = current(key_);
    // All three values must match, so a new token for the same id, or another account under the
    // key, counts as signed out. A missing value matches only a missing value.
    return now.kvId_ == kvId_ && now.checkToken_ == checkToken_ && now.account_ == account_;
}

void logReplyOfSignedOutAccount(const char* service) {
    log::writef(log::Level::Warning, "a reply of the %s for an account no longer signed in is dropped", service);
}

}  // namespace pv
