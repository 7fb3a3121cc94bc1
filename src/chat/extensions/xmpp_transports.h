// Gateway interaction (XEP-0100): the requests that discover a gateway to a
// legacy service on the own server, ask what registering with it needs,
// register a legacy account and remove it. It only sends; replies reach
// whoever else listens on the stream. A gateway is named by its label: its
// address is the label, ".", and the own domain.
#pragma once

#include <string>

#include "chat/core/xmpp_stream.h"

namespace pv {

class XMPPTransports {
public:
    explicit XMPPTransports(XMPPStream& stream) : xmppStream_(stream) {}

    void queryGatewayDiscoveryIdentityForLegacyService(const std::string& service);
    void queryGatewayAgentInfo();
    void queryRegistrationRequirementsForLegacyService(const std::string& service);
    // The password travels as element text inside the stream (TLS protects it
    // when the stream is secured).
    void registerLegacyService(const std::string& service, const std::string& username, const std::string& password);
    void unregisterLegacyService(const std::string& service);

    XMPPStream& xmppStream() const { return xmppStream_; }

private:
    void send(const char* type, const std::string& to, const char* id, const PVXMLElementPtr& query);
    std::string gateway(const std::string& service) const;

    XMPPStream& xmppStream_;
};

}  // namespace pv
