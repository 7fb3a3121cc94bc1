// The contact list of the signed-in account, kept in step with the server:
// every roster push and every presence of a contact goes to the store, and
// the roster's own delegates hear of each roster list and of subscription
// requests it does not answer itself.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chat/core/multicast_delegate.h"
#include "chat/core/xmpp_stream.h"
#include "chat/roster/xmpp_roster_storage.h"

namespace pv {

// A view of one roster item element.
class XMPPBuddyRoster : public XMPPElement {
public:
    static XMPPBuddyRoster buddyRosterFromElement(PVXMLElementPtr element) { return XMPPBuddyRoster(std::move(element)); }
    std::optional<std::string> jid() const;
    std::optional<std::string> name() const;
    std::optional<std::string> subscription() const;
    // The first group's text; "mycontact" when there is none or it is empty.
    std::string groupID() const;

private:
    using XMPPElement::XMPPElement;
};

class XMPPRoster;

class XMPPRosterDelegate {
public:
    virtual ~XMPPRosterDelegate() = default;
    virtual void xmppRosterDidReceiveBuddyRosterList(XMPPRoster&, const std::vector<XMPPBuddyRoster>&) {}
    virtual void xmppRosterDidReceiveBuddyRequest(XMPPRoster&, const XMPPPresence&) {}
};

class XMPPRoster : private XMPPStreamDelegate {
public:
    XMPPRoster(XMPPStream& stream, std::shared_ptr<XMPPRosterStorage> storage);
    ~XMPPRoster() override;
    XMPPRoster(const XMPPRoster&) = delete;
    XMPPRoster& operator=(const XMPPRoster&) = delete;

    void addDelegate(XMPPRosterDelegate* delegate) { multicastDelegate_.addDelegate(delegate); }
    void removeDelegate(const XMPPRosterDelegate* delegate) { multicastDelegate_.removeDelegate(delegate); }

    bool autoRoster() const { return flags_ & kAutoRoster; }
    void setAutoRoster(bool on);

    void fetchRoster();
    void addBuddy(const std::optional<XMPPJID>& jid, const std::optional<std::string>& nickname);
    void removeBuddy(const std::optional<XMPPJID>& jid);
    void setNickname(const std::string& nickname, const std::optional<XMPPJID>& forBuddy);
    void acceptBuddyRequest(const XMPPJID& jid);
    void rejectBuddyRequest(const XMPPJID& jid);

    std::optional<XMPPUserCoreDataStorage> myUser() { return storage_->myUser(); }
    std::optional<XMPPResourceCoreDataStorage> myResource() { return storage_->myResource(); }
    std::optional<XMPPUserCoreDataStorage> userForJID(const std::optional<XMPPJID>& jid) { return storage_->userForJID(jid); }
    std::optional<XMPPResourceCoreDataStorage> resourceForJID(const std::optional<XMPPJID>& jid) {
        return storage_->resourceForJID(jid);
    }

    XMPPStream& xmppStream() const { return stream_; }
    const std::shared_ptr<XMPPRosterStorage>& xmppRosterStorage() const { return storage_; }
    MulticastDelegate<XMPPRosterDelegate>& multicastDelegate() { return multicastDelegate_; }
    bool hasRoster() const { return flags_ & kHasRoster; }
    bool requestedRoster() const { return flags_ & kRequestedRoster; }

private:
    enum : std::uint8_t { kAutoRoster = 1, kRequestedRoster = 2, kHasRoster = 4 };

    void xmppStreamDidAuthenticate(XMPPStream&) override;
    bool xmppStreamDidReceiveIQ(XMPPStream&, const XMPPIQ&) override;
    void xmppStreamDidReceivePresence(XMPPStream&, const XMPPPresence&) override;
    void xmppStreamDidSendPresence(XMPPStream&, const XMPPPresence&) override;
    void xmppStreamDidDisconnect(XMPPStream&) override;
    void handlePresence(const XMPPPresence& presence);

    MulticastDelegate<XMPPRosterDelegate> multicastDelegate_;
    XMPPStream& stream_;
    std::shared_ptr<XMPPRosterStorage> storage_;
    std::uint8_t flags_ = 0;
    std::vector<XMPPPresence> earlyPresenceElements_;
};

}  // namespace pv
