// The account a screen's request was made for: the session (service id and
// check token) and the user's own account under a key, as the user defaults
// held them then. A reply is taken only while that same account is still
// signed in, so that after a logout, or once another account signed in, a
// late reply of the old account changes nothing.
#pragma once

#include <optional>
#include <string>

namespace pv {

class SignedInAccount {
public:
    // The account signed in now, read under the key ("kv_addr_account" or
    // "kv_community_account").
    static SignedInAccount current(const std::string& accountKey);

    // A session (a service id) is there.
    bool isSignedIn() const { return kvId_ && !kvId_->empty(); }
    // A session was there when this was read, and the same one, with the
    // same account under the key, is there now.
    bool isStillSignedIn() const;

private:
    std::string key_;
    std::optional<std::string> kvId_, checkToken_, account_;
};

// Logs that a reply (of the account server, of the microblog service) for
// an account no longer signed in is dropped.
void logReplyOfSignedOutAccount(const char* service);

}  // namespace pv
