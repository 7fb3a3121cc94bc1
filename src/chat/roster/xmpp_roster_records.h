// The records of the roster store, as handles onto its rows: one user per
// roster contact and one resource per online resource of a contact.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chat/core/xmpp_element.h"
#include "chat/core/xmpp_jid.h"

namespace pv {

class XMPPRosterCoreDataStorage;

class XMPPResourceCoreDataStorage {
public:
    XMPPResourceCoreDataStorage(XMPPRosterCoreDataStorage* store, std::int64_t id) : store_(store), id_(id) {}

    std::int64_t recordID() const { return id_; }
    std::string jidStr() const;
    std::optional<XMPPJID> jid() const;
    // The last presence, rebuilt from its stored text.
    std::optional<XMPPPresence> presence() const;
    std::string presenceStr() const;
    std::optional<double> presenceDate() const;
    std::optional<std::string> type() const;
    std::optional<std::string> show() const;
    std::optional<std::string> status() const;
    int priority() const;
    int intShow() const;
    std::int64_t userID() const;

    // Best first: higher priority, then higher show, then the earlier date.
    // Negative when this resource comes before the other.
    int compare(const XMPPResourceCoreDataStorage& other) const;

    bool operator==(const XMPPResourceCoreDataStorage& o) const { return id_ == o.id_ && store_ == o.store_; }

private:
    XMPPRosterCoreDataStorage* store_;
    std::int64_t id_;
};

class XMPPUserCoreDataStorage {
public:
    XMPPUserCoreDataStorage(XMPPRosterCoreDataStorage* store, std::int64_t id) : store_(store), id_(id) {}

    std::int64_t recordID() const { return id_; }
    std::string jidStr() const;
    std::optional<XMPPJID> jid() const;
    std::optional<std::string> nickname() const;
    std::string displayName() const;
    std::optional<std::string> subscription() const;
    std::optional<std::string> ask() const;
    std::string groupId() const;
    // 0 available, 1 away, 2 offline.
    int section() const;
    bool isOnline() const { return primaryResource().has_value(); }
    bool isPendingApproval() const;
    std::optional<XMPPResourceCoreDataStorage> primaryResource() const;
    std::optional<XMPPResourceCoreDataStorage> resourceForJID(const XMPPJID& jid) const;
    std::vector<XMPPResourceCoreDataStorage> unsortedResources() const;
    std::vector<XMPPResourceCoreDataStorage> sortedResources() const;

    // Display names compared with a byte-wise or case-insensitive comparison.
    int compareByName(const XMPPUserCoreDataStorage& other, bool caseInsensitive = false) const;
    // Online contacts first, then by name.
    int compareByAvailabilityName(const XMPPUserCoreDataStorage& other, bool caseInsensitive = false) const;

    bool operator==(const XMPPUserCoreDataStorage& o) const { return id_ == o.id_ && store_ == o.store_; }

private:
    XMPPRosterCoreDataStorage* store_;
    std::int64_t id_;
};

}  // namespace pv
