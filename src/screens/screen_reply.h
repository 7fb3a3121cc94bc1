// Account-server requests of a screen, answered to one of its member
// functions: the request does not keep the screen, and calls nothing once
// it is gone (while the handler runs, the request holds it).
#pragma once

#include <memory>

#include "account/parlavox_api.h"

namespace pv {

template <class Screen>
std::shared_ptr<ParlavoxApi> screenRequest(const std::string& accountKey, const std::shared_ptr<Screen>& screen,
                                           void (Screen::*handler)(ParlavoxApi&, const Value&)) {
    Screen* held = screen.get();
    return ParlavoxApi::create(accountKey, std::weak_ptr<const void>(screen),
                               [held, handler](ParlavoxApi& request, const Value& obj) { (held->*handler)(request, obj); });
}

}  // namespace pv
