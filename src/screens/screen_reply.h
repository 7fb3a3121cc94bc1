// Account-server replies to a screen: the request does not keep the screen,
// and the screen, once the reply arrives, is held for the whole handler (a
// handler may pop or replace the screen that runs it).
#pragma once

#include <memory>

#include "account/parlavox_api.h"

namespace pv {

template <class Screen>
std::shared_ptr<ParlavoxApi> screenRequest(const std::string& accountKey, const std::shared_ptr<Screen>& screen,
                                           void (Screen::*handler)(ParlavoxApi&, const Value&)) {
    std::weak_ptr<Screen> weak = screen;
    return ParlavoxApi::create(accountKey, std::weak_ptr<const void>(screen),
                               [weak, handler](ParlavoxApi& request, const Value& obj) {
                                   if (std::shared_ptr<Screen> held = weak.lock()) ((*held).*handler)(request, obj);
                               });
}

}  // namespace pv
