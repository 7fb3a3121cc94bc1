// XMPP ping (XEP-0199): answers pings from others, sends pings to the
// server or an address, and reports each answer that comes within 30
// seconds. Advertises the ping feature through entity capabilities.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "chat/core/xmpp_module.h"
#include "chat/core/xmpp_stream.h"
#include "chat/extensions/xmpp_capabilities.h"

namespace pv {

inline constexpr double kXMPPPingTimeout = 30.0;

class XMPPPing;

class XMPPPingDelegate : public XMPPModuleDelegate {
public:
    // An error answer counts as a pong too.
    virtual void xmppPingDidReceivePong(XMPPPing&, const XMPPIQ& /*pong*/) {}
};

class XMPPPing : public XMPPModule, public XMPPCapabilitiesDelegate {
public:
    ~XMPPPing() override;

    void sendPingToServer();
    void sendPingToJID(const XMPPJID& jid);
    std::string generatePingID();
    void removePingID(const std::string& pingID);
    const std::vector<std::string>& pingIDs() const { return pingIDs_; }

    bool xmppStreamDidReceiveIQ(XMPPStream&, const XMPPIQ&) override;
    void xmppCapabilitiesWillSendMyCapabilities(XMPPCapabilities&, PVXMLElement& query) override;

protected:
    friend class XMPPModule;
    explicit XMPPPing(XMPPStream& stream);

private:
    void sendPing(const std::optional<XMPPJID>& to);

    std::vector<std::string> pingIDs_;
    std::vector<std::shared_ptr<Timer>> timers_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pv
