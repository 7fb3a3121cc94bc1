// The chat client's notifications a screen follows while it lives: the
// server connection, presence and (for the tabs) data-update messages, each
// handed to one of the screen's members on the main thread. The observers
// go when the object does.
#pragma once

#include "chat/client/chtclt.h"
#include "core/notification_center.h"

namespace pv {

class ChatEventObservers {
public:
    ChatEventObservers() = default;

    // A handler left out (nullptr) is not observed.
    template <class Screen>
    static ChatEventObservers observe(Screen* screen, void (Screen::*serverConnect)(const Notification&),
                                      void (Screen::*presence)(const Notification&),
                                      void (Screen::*message)(const Notification&) = nullptr) {
        ChatEventObservers observers;
        observers.serverConnect_ = add(PN_CHTCLT_EVENT_SERVER_CONNECT, screen, serverConnect);
        observers.presence_ = add(PN_CHTCLT_EVENT_PRESENCE, screen, presence);
        observers.message_ = add(PN_CHTCLT_EVENT_MESSAGE, screen, message);
        return observers;
    }

private:
    template <class Screen>
    static NotificationCenter::Token add(const char* name, Screen* screen, void (Screen::*handler)(const Notification&)) {
        if (!handler) return {};
        return NotificationCenter::defaultCenter().addObserver(
            name, nullptr, [screen, handler](const Notification& n) { (screen->*handler)(n); });
    }

    NotificationCenter::Token serverConnect_, presence_, message_;
};

}  // namespace pv
