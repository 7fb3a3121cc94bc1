// What the entity-capabilities module asks of its store: what each address
// advertised in its presence, the capabilities known under a verification
// string (kept across runs) or for one address alone, and failed fetches.
#pragma once

#include <optional>
#include <string>

#include "chat/core/xmpp_jid.h"
#include "chat/xml/pv_xml_node.h"

namespace pv {

class XMPPCapabilities;

class XMPPCapabilitiesStorage {
public:
    virtual ~XMPPCapabilitiesStorage() = default;

    virtual bool areCapabilitiesKnownForJID(const XMPPJID& jid) = 0;
    // Records what the address's presence advertised; true when its
    // capabilities are now known. When the hash or algorithm changed and
    // capabilities are known for the new pair, they go to *newCapabilities.
    virtual bool setCapabilitiesNode(const std::optional<std::string>& node, const std::optional<std::string>& ver,
                                     const std::optional<std::string>& ext, const std::optional<std::string>& hash,
                                     const std::optional<std::string>& algorithm, const XMPPJID& jid,
                                     PVXMLElementPtr* newCapabilities) = 0;
    // Each output is written only when given; an unknown address gives
    // false, false and none.
    virtual void getCapabilitiesKnown(bool* known, bool* failed, std::optional<std::string>* node,
                                      std::optional<std::string>* ver, std::optional<std::string>* ext,
                                      std::optional<std::string>* hash, std::optional<std::string>* algorithm,
                                      const XMPPJID& jid) = 0;
    // True with both values when the address recorded a hash and an algorithm.
    virtual bool getCapabilitiesHash(std::string* hash, std::string* algorithm, const XMPPJID& jid) = 0;
    virtual void clearCapabilitiesHashAndAlgorithmForJID(const XMPPJID& jid) = 0;
    // Verified capabilities under a hash, linked to every address that advertised it.
    virtual void setCapabilities(const PVXMLElementPtr& capabilities, const std::optional<std::string>& hash,
                                 const std::optional<std::string>& algorithm) = 0;
    // Capabilities of one address alone.
    virtual void setCapabilities(const PVXMLElementPtr& capabilities, const XMPPJID& jid) = 0;
    virtual PVXMLElementPtr capabilitiesForJID(const XMPPJID& jid, std::optional<std::string>* ext = nullptr) = 0;
    virtual void setCapabilitiesFetchFailedForJID(const XMPPJID& jid) = 0;
    // Forgets the address (capabilities stored under a hash stay).
    virtual void clearNonPersistentCapabilitiesForJID(const XMPPJID& jid) = 0;
    virtual void clearAllNonPersistentCapabilities() = 0;

    virtual XMPPCapabilities* parent() const = 0;
    virtual void setParent(XMPPCapabilities* parent) = 0;
};

}  // namespace pv
