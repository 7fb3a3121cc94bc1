// Account-server requests of a screen, answered to one of its member
// functions: the request does not keep the screen, and calls nothing once
// it is gone (while the handler runs, the request holds it). Nor does a
// reply reach the screen once the account it was asked for is no longer
// signed in (a logout, another account).
#pragma once

#include <functional>
#include <memory>

#include "account/parlavox_api.h"
#include "screens/signed_in_account.h"

namespace pv {

// The action runs only while the account is still signed in; otherwise
// `dropped`, when given, tells the owner that its step ended.
inline std::shared_ptr<ParlavoxApi> signedInRequest(const std::string& accountKey, std::weak_ptr<const void> owner,
                                                    ParlavoxApi::Action action, std::function<void()> dropped = {}) {
    return ParlavoxApi::create(
        accountKey, std::move(owner),
        [account = SignedInAccount::current(accountKey), action = std::move(action), dropped = std::move(dropped)](
            ParlavoxApi& request, const Value& obj) {
            if (account.isStillSignedIn()) return action(request, obj);
            logReplyOfSignedOutAccount("account server");
            if (dropped) dropped();
        });
}

template <class Screen>
std::shared_ptr<ParlavoxApi> screenRequest(const std::string& accountKey, const std::shared_ptr<Screen>& screen,
                                           void (Screen::*handler)(ParlavoxApi&, const Value&),
                                           void (Screen::*dropped)() = nullptr) {
    Screen* held = screen.get();
    return signedInRequest(
        accountKey, std::weak_ptr<const void>(screen),
        [held, handler](ParlavoxApi& request, const Value& obj) { (held->*handler)(request, obj); },
        dropped ? std::function<void()>([held, dropped] { (held->*dropped)(); }) : std::function<void()>());
}

}  // namespace pv
