// One multi-user chat room (XEP-0045) seen through one stream: entering it
// (accepting the default configuration when a new room waits for one),
// leaving, changing the nickname, inviting and answering invitations, group
// messages, and the occupants as the room's presence tells them.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "chat/core/xmpp_stream.h"

namespace pv {

class XMPPRoom;

class XMPPRoomOccupant {
public:
    const std::optional<XMPPJID>& jid() const { return jid_; }
    void setJid(std::optional<XMPPJID> jid) { jid_ = std::move(jid); }
    const std::optional<std::string>& role() const { return role_; }
    void setRole(const std::optional<std::string>& role) {
        if (role != role_) role_ = role;
    }
    const std::optional<std::string>& nick() const { return nick_; }
    void setNick(const std::optional<std::string>& nick) {
        if (nick != nick_) nick_ = nick;
    }

private:
    std::optional<XMPPJID> jid_;
    std::optional<std::string> role_;
    std::optional<std::string> nick_;
};

class XMPPRoomDelegate {
public:
    virtual ~XMPPRoomDelegate() = default;
    virtual void xmppRoomDidEnter(XMPPRoom&, bool /*enter*/) {}
    virtual void xmppRoomDidLeave(XMPPRoom&, bool /*leave*/) {}
    virtual void xmppRoomDidChangeOccupants(XMPPRoom&, const std::map<std::string, XMPPRoomOccupant>&) {}
    // No nickname for the room itself.
    virtual void xmppRoomDidReceiveMessage(XMPPRoom&, const std::string& /*message*/,
                                           const std::optional<std::string>& /*fromNick*/) {}
};

// Group-chat messages (type exactly "groupchat"), and those with a body.
bool isGroupChatMessage(const XMPPMessage& message);
bool isGroupChatMessageWithBody(const XMPPMessage& message);

class XMPPRoom : public XMPPStreamDelegate {
public:
    // roomName is the room's bare address.
    XMPPRoom(XMPPStream& stream, std::string roomName, std::string nickName);
    // Leaves the room first when joined.
    ~XMPPRoom() override;
    XMPPRoom(const XMPPRoom&) = delete;
    XMPPRoom& operator=(const XMPPRoom&) = delete;

    XMPPRoomDelegate* delegate() const { return delegate_; }
    void setDelegate(XMPPRoomDelegate* delegate) { delegate_ = delegate; }

    void createOrJoinRoom();
    void joinRoom();
    void leaveRoom();
    void chageNickForRoom(const std::string& newNickName);
    void inviteUser(const XMPPJID& jid, const std::string& message);
    void acceptInvitation();
    void rejectInvitation();
    void sendMessage(const std::string& msg);
    void sendInstantRoomConfig();

    XMPPStream& stream() const { return stream_; }
    const std::string& roomName() const { return roomName_; }
    const std::string& nickName() const { return nickName_; }
    const std::string& nickname() const { return nickName_; }
    const std::string& subject() const { return subject_; }
    const std::optional<std::string>& invitedUser() const { return invitedUser_; }
    void setInvitedUser(std::optional<std::string> user) { invitedUser_ = std::move(user); }
    bool isJoined() const { return isJoined_; }
    const std::map<std::string, XMPPRoomOccupant>& occupants() const { return occupants_; }

    bool xmppStreamDidReceiveIQ(XMPPStream&, const XMPPIQ&) override;
    void xmppStreamDidReceivePresence(XMPPStream&, const XMPPPresence&) override;
    void xmppStreamDidReceiveMessage(XMPPStream&, const XMPPMessage&) override;

private:
    std::string myAddress() const;
    std::string occupantAddress() const { return roomName_ + "/" + nickName_; }
    // The nickname of a stanza from this room (none from the room itself);
    // false when it comes from elsewhere.
    bool fromThisRoom(const XMPPElement& stanza, std::optional<std::string>& nick) const;
    void sendPresence(bool withMUC, bool unavailable);
    void sendInvitationMessage(const char* what, const std::string& to, const std::string& reason);
    void reportOccupants();

    XMPPRoomDelegate* delegate_ = nullptr;
    XMPPStream& stream_;
    std::string roomName_;
    std::string nickName_;
    std::string subject_;
    std::optional<std::string> invitedUser_;
    bool isJoined_ = false;
    std::map<std::string, XMPPRoomOccupant> occupants_;
};

}  // namespace pv
