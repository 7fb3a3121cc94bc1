// The connection to the product's chat server and what it brings: friends'
// presence (kept by service id), the server's data-update messages, and a
// new attempt 30 s after the connection is reported failed.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "chat/client/chtclt.h"
#include "core/notification_center.h"
#include "core/run_loop.h"

namespace pv {

class ChatConnection {
public:
    struct Actions {
        // Connects again (the shell's own login, with its start-up report).
        std::function<void()> reconnect;
        // The server says the user's bound accounts changed.
        std::function<void()> boundAccountsChanged;
    };

    ChatConnection(ChtcltConfiguration configuration, Actions actions);
    ~ChatConnection();
    ChatConnection(const ChatConnection&) = delete;
    ChatConnection& operator=(const ChatConnection&) = delete;

    Chtclt* client() const { return client_.get(); }

    // Logs in unless a login is under way (false then); presence, messages
    // and connection failures are watched from now on, whatever way the
    // login came (launch, foreground, a new sign-up after a logout).
    bool connect(const std::string& address, const std::string& token);
    // Offline and disconnected, with no attempt left waiting.
    void disconnect();

    // A failed connection is tried again 30 s later while this stands; at
    // most one observation stands.
    void observeConnectFailures();
    void stopObservingConnectFailures();

    // Presence push on or off; off forgets every presence and tells the lists.
    void goOnline(bool push);
    void setPushFriendPresence(bool push) { pushFriendPresence_ = push; }
    // Whether a friend shows as online, given that the line is registered.
    bool showsOnline(int serviceId, bool isSupportPush, bool lineRegistered) const;
    const std::map<std::string, bool>& presence() const { return presence_; }
    void clearPresence() { presence_.clear(); }

private:
    void serverConnectChanged(const Notification& n);
    void presenceChanged(const Notification& n);
    void messageArrived(const Notification& n);

    std::unique_ptr<Chtclt> client_;
    Actions actions_;
    bool pushFriendPresence_ = false;
    std::map<std::string, bool> presence_;
    NotificationCenter::Token serverConnectObserver_;
    // Presence and messages count from a login to the next disconnection.
    bool watching_ = false;
    NotificationCenter::Token presenceObserver_;
    NotificationCenter::Token messageObserver_;
    // Attempts waiting for their 30 s; dropped at disconnection.
    std::vector<std::shared_ptr<Timer>> reconnectTimers_;
};

}  // namespace pv
