/*
 * Tracks outstanding ping IDs so that only answers to this module's own pings are reported.
 * generatePingID records an ID and schedules a timer that forgets it after kXMPPPingTimeout, and
 * xmppStreamDidReceiveIQ matches result and error IQs against that list. The shared alive_ flag,
 * cleared in the destructor, keeps a timer callback that still runs from touching a destroyed
 * module.
 */
#include "chat/extensions/xmpp_ping.h"

#include <algorithm>

#include "chat/core/element_xmpp_additions.h"
#include "chat/extensions/current_run_loop.h"
#include "chat/extensions/xep_namespaces.h"

namespace pv {

XMPPPing::XMPPPing(XMPPStream& stream) : XMPPModule(stream) {
    pingIDs_.reserve(5);
    stream.autoAddDelegate<XMPPCapabilities>(static_cast<XMPPCapabilitiesDelegate*>(this));
}

XMPPPing::~XMPPPing() {
    *alive_ = false;
    xmppStream().removeAutoDelegate<XMPPCapabilities>(static_cast<XMPPCapabilitiesDelegate*>(this));
    for (auto& t : timers_) t->invalidate();
}

std::string XMPPPing::generatePingID() {
    std::string id = XMPPStream::generateUUID();
    pingIDs_.push_back(id);
    std::weak_ptr<bool> alive = alive_;
    // Timers that have already fired or been invalidated are pruned here, which keeps the list
    // from growing with every ping.
    std::erase_if(timers_, [](const std::shared_ptr<Timer>& t) { return !t->isValid(); });
    timers_.push_back(Timer::scheduled(
        currentRunLoop(), std::chrono::duration_cast<Timer::Duration>(std::chrono::duration<double>(kXMPPPingTimeout)),
        false, [this, alive, id](Timer&) {
            // After 30 seconds the ID is forgotten, so a later answer is not reported as a pong.
            if (auto a = alive.lock(); a && *a) removePingID(id);
        }));
    return id;
}

// Erases every entry equal to the ID; an ID that is not in the list leaves it unchanged.
void XMPPPing::removePingID(const std::string& pingID) { std::erase(pingIDs_, pingID); }

void XMPPPing::sendPing(const std::optional<XMPPJID>& to) {
    xmppStream().sendElement(
        XMPPIQ::iqWithType("get", to, generatePingID(), elementWithNameXmlns("ping", kXEP0199PingNamespace)));
}

void XMPPPing::sendPingToServer() { sendPing(std::nullopt); }

void XMPPPing::sendPingToJID(const XMPPJID& jid) { sendPing(jid); }

bool XMPPPing::xmppStreamDidReceiveIQ(XMPPStream& stream, const XMPPIQ& iq) {
    const auto type = attributeStringValueForName(*iq, "type");
    if (type == "result" || type == "error") {
        const auto id = iq.elementID();
        auto it = id ? std::find(pingIDs_.begin(), pingIDs_.end(), *id) : pingIDs_.end();
        if (it != pingIDs_.end()) {
            pingIDs_.erase(it);
            multicastDelegate().invoke([&](XMPPModuleDelegate& d) {
                if (auto* p = dynamic_cast<XMPPPingDelegate*>(&d)) p->xmppPingDidReceivePong(*this, iq);
            });
        }
        // Returning false leaves the IQ unclaimed, so other modules can still handle it.
        return false;
    }
    if (type == "get" && elementForName(*iq, "ping", kXEP0199PingNamespace)) {
        auto pong = PVXMLNode::elementWithName("iq");
        addAttributeWithName(*pong, "type", "result");
        // The sender's address as it came; a ping from the server has none.
        if (auto from = iq.fromStr()) addAttributeWithName(*pong, "to", iq.from() ? iq.from()->full() : *from);
        if (auto id = iq.elementID()) addAttributeWithName(*pong, "id", *id);
        stream.sendElement(pong);
        // Returning true claims the ping, so no other module answers it.
        return true;
    }
    return false;
}

void XMPPPing::xmppCapabilitiesWillSendMyCapabilities(XMPPCapabilities&, PVXMLElement& query) {
    auto feature = PVXMLNode::elementWithName("feature");
    addAttributeWithName(*feature, "var", kXEP0199PingNamespace);
    query.addChild(feature);
}

}  // namespace pv
