// What the roster asks of its store.
#pragma once

#include <optional>

#include "chat/core/xmpp_element.h"
#include "chat/roster/xmpp_roster_records.h"

namespace pv {

class XMPPRoster;

// Abstract store behind the roster: every member is pure virtual, so a concrete store supplies all
// of them, and each lookup hands back a row handle, or an empty optional when nothing matches.
class XMPPRosterStorage {
public:
    virtual ~XMPPRosterStorage() = default;
    virtual std::optional<XMPPUserCoreDataStorage> myUser() = 0;
    virtual std::optional<XMPPResourceCoreDataStorage> myResource() = 0;
    // The JID itself is optional, so a caller can pass an absent one straight through; what comes
    // back then is up to the implementation.
    virtual std::optional<XMPPUserCoreDataStorage> userForJID(const std::optional<XMPPJID>& jid) = 0;
    virtual std::optional<XMPPResourceCoreDataStorage> resourceForJID(const std::optional<XMPPJID>& jid) = 0;
    virtual void beginRosterPopulation() = 0;
    virtual void endRosterPopulation() = 0;
    virtual void handleRosterItem(const PVXMLElementPtr& item) = 0;
    virtual void handlePresence(const XMPPPresence& presence) = 0;
    virtual void clearAllResources() = 0;
    virtual void clearAllUsersAndResources() = 0;
    virtual XMPPRoster* parent() const = 0;
    virtual void setParent(XMPPRoster* roster) = 0;
};

}  // namespace pv
