/*
 * Builds XEP-0100 gateway requests and sends each as an iq through the stream. The gateway address
 * is the service label joined to the own domain, except for the agent query, which goes to the own
 * domain. Each request kind uses a fixed id such as "reg1". Nothing here reads a reply.
 */
#include "chat/extensions/xmpp_transports.h"

#include "chat/core/element_xmpp_additions.h"
#include "chat/extensions/xep_namespaces.h"

namespace pv {

std::string XMPPTransports::gateway(const std::string& service) const {
    const auto& me = xmppStream_.myJID();
    // For example "aim" gives "aim." plus the own domain; with no own JID the result is "aim.".
    return service + "." + (me ? me->domain() : std::string());
}

void XMPPTransports::send(const char* type, const std::string& to, const char* id, const PVXMLElementPtr& query) {
    auto iq = PVXMLNode::elementWithName("iq");
    addAttributeWithName(*iq, "type", type);
    // "from" is added only once the stream knows its own JID.
    if (const auto& me = xmppStream_.myJID()) addAttributeWithName(*iq, "from", me->full());
    addAttributeWithName(*iq, "to", to);
    addAttributeWithName(*iq, "id", id);
    iq->addChild(query);
    xmppStream_.sendElement(iq);
}

void XMPPTransports::queryGatewayDiscoveryIdentityForLegacyService(const std::string& service) {
    send("get", gateway(service), "disco1", elementWithNameXmlns("query", kXEP0030InfoNamespace));
}

void XMPPTransports::queryGatewayAgentInfo() {
    const auto& me = xmppStream_.myJID();
    // Sent to the server's own domain rather than to a gateway.
    send("get", me ? me->domain() : std::string(), "agent1", elementWithNameXmlns("query", kXEP0094AgentsNamespace));
}

void XMPPTransports::queryRegistrationRequirementsForLegacyService(const std::string& service) {
    send("get", gateway(service), "reg1", elementWithNameXmlns("query", kXEP0077RegisterNamespace));
}

void XMPPTransports::registerLegacyService(const std::string& service, const std::string& username,
                                           const std::string& password) {
    auto query = elementWithNameXmlns("query", kXEP0077RegisterNamespace);
    query->addChild(PVXMLNode::elementWithName("username", username));
    query->addChild(PVXMLNode::elementWithName("password", password));
    send("set", gateway(service), "reg2", query);
}

void XMPPTransports::unregisterLegacyService(const std::string& service) {
    auto query = elementWithNameXmlns("query", kXEP0077RegisterNamespace);
    // An empty "remove" element asks the gateway to delete the registration.
    query->addChild(PVXMLNode::elementWithName("remove"));
    send("set", gateway(service), "unreg1", query);
}

}  // namespace pv
