/*
 * Manages the chat client's login, presence and reconnection. connect starts a login and sets
 * watching_, which gates the presence and message observers added once in the constructor.
 * disconnect clears presence, cancels pending reconnects and takes the stream offline. Each failed
 * chat-server connection schedules actions_.reconnect after thirty seconds, and showsOnline
 * consults presence_ only while friend presence is pushed.
 */
#include "app/chat_connection.h"

#include <chrono>

#include "account/reply_logging.h"
#include "core/log.h"
#include "foundation/extensions/notification_center_additions.h"
#include "foundation/extensions/string_additions.h"

namespace pv {

namespace {
constexpr std::chrono::seconds kReconnectDelay{30};
}  // namespace

// These observers live as long as the object; watching_ decides whether they act.
ChatConnection::ChatConnection(ChtcltConfiguration configuration, Actions actions)
    : client_(std::make_unique<Chtclt>(std::move(configuration))), actions_(std::move(actions)) {
    // Observed once, before any screen exists, so the stored presence is
    // current before the lists hear of a change, however often the chat
    // reconnects; between a disconnection and the next login it is ignored.
    auto& center = NotificationCenter::defaultCenter();
    presenceObserver_ = center.addObserver(PN_CHTCLT_EVENT_PRESENCE, nullptr, [this](const Notification& n) {
        if (watching_) presenceChanged(n);
    });
    messageObserver_ = center.addObserver(PN_CHTCLT_EVENT_MESSAGE, nullptr, [this](const Notification& n) {
        if (watching_) messageArrived(n);
    });
}

ChatConnection::~ChatConnection() {
    // Pending reconnect timers are invalidated so none calls actions_ after destruction.
    for (auto& t : reconnectTimers_) t->invalidate();
}

bool ChatConnection::connect(const std::string& address, const std::string& token) {
    // A login already under way is not restarted, and false tells the caller nothing was done.
    if (client_->isConnecting()) return false;
    presence_.clear();
    // The teardown stopped watching failures; a login after it (a new
    // sign-up) must be retried like any other.
    observeConnectFailures();
    watching_ = true;
    client_->initWithAcount(address, token);
    return true;
}

void ChatConnection::disconnect() {
    presence_.clear();
    // An attempt still waiting would bring the chat back after the teardown.
    for (auto& t : reconnectTimers_) t->invalidate();
    reconnectTimers_.clear();
    if (XMPPStream* stream = client_->xmppStream()) {
        if (stream->isConnected()) client_->goOffline();
        // A connection still under way is ended too: nothing stays online.
        if (!stream->isDisconnected()) stream->disconnect();
    }
    watching_ = false;
}

void ChatConnection::observeConnectFailures() {
    serverConnectObserver_ = NotificationCenter::defaultCenter().addObserver(
        PN_CHTCLT_EVENT_SERVER_CONNECT, nullptr, [this](const Notification& n) { serverConnectChanged(n); });
}

void ChatConnection::stopObservingConnectFailures() { serverConnectObserver_.reset(); }

void ChatConnection::serverConnectChanged(const Notification& n) {
    log::info("processEventServerConnect :: KVParlavoxAppDelegate reloadData");
    const Value& chat = n.userInfo[PN_SERVER_CONNECT_CHATSVR];
    // Only an explicit 0 for the chat server counts as a failure; absent or other values are
    // ignored.
    if (!chat.isNumber() || chat.toInt64() != 0) return;
    // Spent timers are pruned first; each failure adds its own timer, so several failures can
    // queue several reconnects.
    std::erase_if(reconnectTimers_, [](const auto& t) { return !t->isValid(); });
    reconnectTimers_.push_back(Timer::scheduled(RunLoop::main(), kReconnectDelay, false, [this](Timer&) {
        if (actions_.reconnect) actions_.reconnect();
    }));
}

void ChatConnection::presenceChanged(const Notification& n) {
    const Value& push = n.userInfo["isPushFriendPresence"];
    // An explicit 0 means presence is no longer pushed, so every stored state is dropped.
    if (push.isNumber() && push.toInt64() == 0) {
        presence_.clear();
        return;
    }
    const Value& from = n.userInfo["fromUsr"];
    const Value& online = n.userInfo["isOnline"];
    // Reports with no usable user or no isOnline value leave the map unchanged.
    if (!from.isString() || isEmptyOrWhitespace(from.string()) || online.isNull()) return;
    presence_[from.string()] = online.toInt64() != 0;
    log::writef(log::Level::Info, "%s isOnline %d", replyValueText(n.userInfo["fromStr"]).c_str(),
                online.toInt64() != 0 ? 1 : 0);
}

void ChatConnection::messageArrived(const Notification& n) {
    if (!n.userInfo["bound_accounts_change"].isString()) return;
    log::info("检查绑定社区帐户信息变更 bound_accounts_change，执行 checkBoundAccountsChange");
    if (actions_.boundAccountsChanged) actions_.boundAccountsChanged();
}

void ChatConnection::goOnline(bool push) {
    pushFriendPresence_ = push;
    if (client_->xmppStream() && client_->xmppStream()->isConnected()) client_->goOnline(push);
    // Turning pushing off clears local presence and posts, on the main thread, the same 0 flag
    // that presenceChanged treats as a reset.
    if (!push) {
        presence_.clear();
        postNotificationOnMainThreadWithName(NotificationCenter::defaultCenter(), PN_CHTCLT_EVENT_PRESENCE, nullptr,
                                             Value(Dictionary{{"isPushFriendPresence", false}}));
    }
}

bool ChatConnection::showsOnline(int serviceId, bool isSupportPush, bool lineRegistered) const {
    // Never shown online without a registered line and an open client.
    if (!lineRegistered || !client_->isOpen()) return false;
    // Services that support push, or no pushed presence, count as online; otherwise the service
    // id, as text, must be marked online in presence_.
    if (isSupportPush || !pushFriendPresence_) return true;
    const auto it = presence_.find(std::to_string(serviceId));
    return it != presence_.end() && it->second;
}

}  // namespace pv
