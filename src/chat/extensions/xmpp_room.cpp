/*
 * Tracks one chat room through stream callbacks. Outgoing actions build presence, message or iq
 * stanzas, and each is dropped while the stream is not connected. Incoming stanzas are kept only
 * when their sender's bare part equals `roomName_`. Room presence drives `isJoined_` and the
 * occupant map, keyed by nickname, which is reported whole after each change. Room notices about a
 * locked room are answered by accepting the default configuration.
 */
#include "chat/extensions/xmpp_room.h"

#include "chat/core/element_xmpp_additions.h"
#include "chat/extensions/xep_namespaces.h"
#include "core/log.h"

namespace pv {

namespace {
constexpr const char* kLockedMessage = "This room is locked from entry until configuration is confirmed.";
constexpr const char* kUnlockedMessage = "This room is now unlocked.";
constexpr const char* kDeclineReason = "Sorry Dear, I can not join right now.";

// No value when the message has no body element or the body has no text.
std::optional<std::string> bodyOf(const XMPPMessage& message) {
    auto body = elementForName(*message, "body");
    return body ? body->stringValue() : std::nullopt;
}
}  // namespace

bool isGroupChatMessage(const XMPPMessage& message) {
    return attributeStringValueForName(*message, "type") == "groupchat";
}

bool isGroupChatMessageWithBody(const XMPPMessage& message) {
    // An empty body counts as no body.
    return isGroupChatMessage(message) && !bodyOf(message).value_or("").empty();
}

XMPPRoom::XMPPRoom(XMPPStream& stream, std::string roomName, std::string nickName)
    : stream_(stream), roomName_(std::move(roomName)), nickName_(std::move(nickName)) {
    stream_.addDelegate(this);
    log::writef(log::Level::Info, "[XMPPRoom] initWithStream:roomName:%s nick:%s", roomName_.c_str(), nickName_.c_str());
}

XMPPRoom::~XMPPRoom() {
    // Sends the unavailable presence only when the stream is still connected; the delegate is
    // removed either way.
    if (isJoined_) leaveRoom();
    stream_.removeDelegate(this);
}

// An empty string when the stream has no own JID yet.
std::string XMPPRoom::myAddress() const { return stream_.myJID() ? stream_.myJID()->full() : std::string(); }

void XMPPRoom::sendPresence(bool withMUC, bool unavailable) {
    auto presence = PVXMLNode::elementWithName("presence");
    addAttributeWithName(*presence, "from", myAddress());
    // The occupant address, roomName/nickName, so it reflects the current `nickName_`.
    addAttributeWithName(*presence, "to", occupantAddress());
    if (unavailable) addAttributeWithName(*presence, "type", "unavailable");
    // Leaving and changing the nickname send no MUC child element.
    if (withMUC) presence->addChild(elementWithNameXmlns("x", XMPPMUCNamespaceName));
    stream_.sendElement(presence);
}

void XMPPRoom::createOrJoinRoom() {
    if (stream_.isConnected()) sendPresence(true, false);
}

void XMPPRoom::joinRoom() {
    if (!stream_.isConnected()) return;
    log::writef(log::Level::Info, "[XMPPRoom] joinRoom: %s", roomName_.c_str());
    // Rooms admit only a presence that says it speaks the room protocol.
    sendPresence(true, false);
}

void XMPPRoom::leaveRoom() {
    if (!stream_.isConnected()) return;
    log::writef(log::Level::Info, "[XMPPRoom] leaveRoom: %s", roomName_.c_str());
    sendPresence(false, true);
    // Cleared right away, without waiting for the room to echo the unavailable presence.
    isJoined_ = false;
}

void XMPPRoom::chageNickForRoom(const std::string& newNickName) {
    log::writef(log::Level::Info, "[XMPPRoom] changeNick: %s", roomName_.c_str());
    // Stored even when disconnected, so a later join uses the new nickname.
    nickName_ = newNickName;
    // A new nickname is a plain presence to the new occupant address.
    if (stream_.isConnected()) sendPresence(false, false);
}

// An invitation or its decline, sent through the room:
// <message from=me to=room><x xmlns=muc#user><invite|decline to=..><reason/></..></x></message>
void XMPPRoom::sendInvitationMessage(const char* what, const std::string& to, const std::string& reason) {
    auto item = PVXMLNode::elementWithName(what);
    addAttributeWithName(*item, "to", to);
    item->addChild(PVXMLNode::elementWithName("reason", reason));
    auto x = elementWithNameXmlns("x", XMPPMUCUserNamespaceName);
    x->addChild(item);
    auto msg = PVXMLNode::elementWithName("message");
    addAttributeWithName(*msg, "from", myAddress());
    addAttributeWithName(*msg, "to", roomName_);
    msg->addChild(x);
    stream_.sendElement(msg);
}

void XMPPRoom::inviteUser(const XMPPJID& jid, const std::string& message) {
    log::write(log::Level::Info, "[XMPPRoom] inviteUser:");
    if (!stream_.isConnected()) return;
    sendInvitationMessage("invite", jid.full(), message);
}

void XMPPRoom::acceptInvitation() {
    log::write(log::Level::Info, "[XMPPRoom] acceptInvitation:");
    joinRoom();
}

void XMPPRoom::rejectInvitation() {
    log::write(log::Level::Info, "[XMPPRoom] rejectInvitation:");
    if (!stream_.isConnected()) return;
    // Without an invited user the decline goes out with an empty "to".
    sendInvitationMessage("decline", invitedUser_.value_or(""), kDeclineReason);
}

void XMPPRoom::sendMessage(const std::string& msg) {
    // Empty text is never sent.
    if (msg.empty() || !stream_.isConnected()) return;
    auto message = PVXMLNode::elementWithName("message");
    addAttributeWithName(*message, "to", roomName_);
    addAttributeWithName(*message, "type", "groupchat");
    message->addChild(PVXMLNode::elementWithName("body", msg));
    stream_.sendElement(message);
}

void XMPPRoom::sendInstantRoomConfig() {
    log::write(log::Level::Info, "[XMPPRoom] sendInstantRoomConfig:");
    // An empty submitted form, which accepts the room's default configuration.
    auto x = elementWithNameXmlns("x", kXEP0004DataFormsNamespace);
    addAttributeWithName(*x, "type", "submit");
    auto query = elementWithNameXmlns("query", XMPPMUCOwnerNamespaceName);
    query->addChild(x);
    auto iq = PVXMLNode::elementWithName("iq");
    // The id is "inroom-cr" followed by the room name, so it is the same on every call for a room.
    addAttributeWithName(*iq, "id", "inroom-cr" + roomName_);
    addAttributeWithName(*iq, "to", roomName_);
    addAttributeWithName(*iq, "type", "set");
    iq->addChild(query);
    stream_.sendElement(iq);
}

bool XMPPRoom::fromThisRoom(const XMPPElement& stanza, std::optional<std::string>& nick) const {
    const std::string from = stanza.fromStr().value_or("");
    const auto slash = from.find('/');
    // When there is no slash, npos keeps the whole string. A stanza without "from" compares as "".
    // On a mismatch `nick` is left untouched.
    if (from.substr(0, slash) != roomName_) return false;
    nick.reset();
    if (slash != std::string::npos) {
        const auto next = from.find('/', slash + 1);
        // Takes the text up to the next slash: "r@s/alice" gives "alice", "r@s/a/b" gives "a", and
        // "r@s" gives no nick.
        nick = from.substr(slash + 1, next == std::string::npos ? std::string::npos : next - slash - 1);
    }
    return true;
}

bool XMPPRoom::xmppStreamDidReceiveIQ(XMPPStream&, const XMPPIQ&) {
    log::write(log::Level::Debug, "[XMPPRoom] xmppStream:didReceiveIQ:");
    // Never claims an iq, so other delegates still see it.
    return false;
}

void XMPPRoom::xmppStreamDidReceiveMessage(XMPPStream&, const XMPPMessage& message) {
    std::optional<std::string> nick;
    if (!isGroupChatMessageWithBody(message) || !fromThisRoom(message, nick)) return;
    const std::string body = bodyOf(message).value_or("");
    // Only room-originated messages (no nick) are checked against the lock notices; an occupant
    // typing the same text is passed on as a normal message.
    if (!nick) {
        if (body == kLockedMessage) {
            log::writef(log::Level::Info, "[XMPPRoom] %s", kLockedMessage);
            sendInstantRoomConfig();
            return;
        }
        if (body == kUnlockedMessage) {
            log::writef(log::Level::Info, "[XMPPRoom] %s", kUnlockedMessage);
            if (delegate_) delegate_->xmppRoomDidEnter(*this, true);
            return;
        }
    }
    log::writef(log::Level::Info, "[XMPPRoom] didReceiveMessage: room:%s nick:%s body:%s", roomName_.c_str(),
                nick.value_or("(null)").c_str(), body.c_str());
    // Room-originated messages that aren't lock notices arrive with no nick.
    if (delegate_) delegate_->xmppRoomDidReceiveMessage(*this, body, nick);
}

void XMPPRoom::xmppStreamDidReceivePresence(XMPPStream&, const XMPPPresence& presence) {
    std::optional<std::string> nick;
    if (!fromThisRoom(presence, nick)) return;
    log::writef(log::Level::Debug, "[XMPPRoom] didReceivePresence: ROOM: %s", roomName_.c_str());
    std::optional<std::string> jid, role, newNick;
    // Reads the first item of the muc#user extension; any of its attributes may be missing.
    if (auto x = elementForName(*presence, "x", XMPPMUCUserNamespaceName)) {
        if (auto item = elementForName(*x, "item")) {
            jid = attributeStringValueForName(*item, "jid");
            role = attributeStringValueForName(*item, "role");
            newNick = attributeStringValueForName(*item, "nick");
        }
    }
    if (auto priority = elementForName(*presence, "priority"))
        log::writef(log::Level::Debug, "[XMPPRoom] didReceivePresence: priority:%s",
                    priority->stringValue().value_or("").c_str());
    log::writef(log::Level::Debug, "[XMPPRoom] didReceivePresence: nick:%s role:%s newnick:%s jid:%s",
                nick.value_or("(null)").c_str(), role.value_or("(null)").c_str(), newNick.value_or("(null)").c_str(),
                jid.value_or("(null)").c_str());
    auto occupant = [&](const std::string& name) {
        XMPPRoomOccupant o;
        o.setNick(name);
        o.setRole(role);
        // A jid is stored only when the item carried one, and the role may be absent.
        if (jid) o.setJid(XMPPJID::jidWithString(*jid));
        return o;
    };
    // A presence whose item carries a nick: the entry under the sender's nickname is replaced by
    // one under the item's nick.
    if (newNick) {
        isJoined_ = true;
        if (nick) occupants_.erase(*nick);
        occupants_[*newNick] = occupant(*newNick);
        reportOccupants();
        return;
    }
    // Presence from the room's own address, without a nickname, changes nothing.
    if (!nick) return;
    if (presence.type() == "unavailable") {
        // Our own unavailable presence means we left, so the whole map is dropped.
        if (*nick == nickName_) {
            occupants_.clear();
            isJoined_ = false;
            if (delegate_) delegate_->xmppRoomDidLeave(*this, true);
        } else {
            isJoined_ = true;
            occupants_.erase(*nick);
        }
        reportOccupants();
        return;
    }
    isJoined_ = true;
    // An occupant already listed keeps its stored role and jid, and no report is sent.
    if (occupants_.count(*nick)) return;
    occupants_[*nick] = occupant(*nick);
    reportOccupants();
}

void XMPPRoom::reportOccupants() {
    if (delegate_) delegate_->xmppRoomDidChangeOccupants(*this, occupants_);
}

}  // namespace pv
