/*
 * Sends publish-subscribe requests to the service in pubsubService_ and relays their answers and
 * events to delegates. Each request goes through send, which makes a UUID id with a suffix naming
 * the action, and notify hands each reply to every delegate that is an XMPPPubSubDelegate. Replies
 * are sorted only by IQ type and, for results, by a subscribed subscription; they are not matched
 * to request ids.
 */
#include "chat/extensions/xmpp_pubsub.h"

#include "chat/core/element_xmpp_additions.h"
#include "chat/extensions/xep_namespaces.h"

namespace pv {

XMPPPubSub::XMPPPubSub(XMPPStream& stream) : XMPPModule(stream) {
    stream.autoAddDelegate<XMPPCapabilities>(static_cast<XMPPCapabilitiesDelegate*>(this));
}

XMPPPubSub::~XMPPPubSub() {
    xmppStream().removeAutoDelegate<XMPPCapabilities>(static_cast<XMPPCapabilitiesDelegate*>(this));
}

template <class F>
void XMPPPubSub::notify(F&& fn) {
    multicastDelegate().invoke([&](XMPPModuleDelegate& d) {
        if (auto* p = dynamic_cast<XMPPPubSubDelegate*>(&d)) fn(*p);
    });
}

std::string XMPPPubSub::ownAddress() const {
    const auto& me = xmppStream().myJID();
    // With no JID yet the address is empty, and the subscribe requests still send it as the jid
    // attribute.
    return me ? me->full() : std::string();
}

std::string XMPPPubSub::send(const char* type, const char* idSuffix, const PVXMLElementPtr& child) {
    // The suffix follows the UUID, giving ids such as <uuid>:delete_node, and the id is returned
    // so the caller can match the answer.
    const std::string id = XMPPStream::generateUUID() + idSuffix;
    xmppStream().sendElement(XMPPIQ::iqWithType(type, pubsubService_, id, child));
    return id;
}

namespace {
// Builds pubsub in the given namespace around one action element carrying node and, when given,
// jid.
PVXMLElementPtr nodeRequest(const char* ns, const char* action, const std::string& node,
                            const std::optional<std::string>& jid = std::nullopt) {
    auto pubsub = elementWithNameXmlns("pubsub", ns);
    auto request = PVXMLNode::elementWithName(action);
    addAttributeWithName(*request, "node", node);
    if (jid) addAttributeWithName(*request, "jid", *jid);
    pubsub->addChild(request);
    return pubsub;
}

// One data-form field: var, an optional type, and the value as a child element.
PVXMLElementPtr field(std::string_view var, std::string_view value, const char* type = nullptr) {
    auto f = PVXMLNode::elementWithName("field");
    addAttributeWithName(*f, "var", var);
    if (type) addAttributeWithName(*f, "type", type);
    f->addChild(PVXMLNode::elementWithName("value", value));
    return f;
}
}  // namespace

std::string XMPPPubSub::subscribeToNode(const std::string& node, const Dictionary&) {
    return send("set", ":subscribe_node", nodeRequest(kXEP0060PubSubNamespace, "subscribe", node, ownAddress()));
}

std::string XMPPPubSub::unsubscribeFromNode(const std::string& node) {
    return send("set", ":unsubscribe_node", nodeRequest(kXEP0060PubSubNamespace, "unsubscribe", node, ownAddress()));
}

std::string XMPPPubSub::createNode(const std::string& node, const std::optional<Dictionary>& options) {
    auto pubsub = elementWithNameXmlns("pubsub", kXEP0060PubSubNamespace);
    // create comes first: services read the request's action from the first child.
    auto create = PVXMLNode::elementWithName("create");
    addAttributeWithName(*create, "node", node);
    pubsub->addChild(create);
    // The configure form is added only when options has entries; without entries, create is sent
    // alone.
    if (options && !options->empty()) {
        auto x = elementWithNameXmlns("x", kXEP0004DataFormsNamespace);
        addAttributeWithName(*x, "type", "submit");
        // The hidden FORM_TYPE field comes first and names the node-configuration form.
        x->addChild(field("FORM_TYPE", kXEP0060NodeConfigFormType, "hidden"));
        for (const auto& [key, value] : *options) {
            const std::string name = value.isString() ? value.string() : value.debugDescription();
            x->addChild(field("pubsub#" + name, key));
        }
        auto configure = PVXMLNode::elementWithName("configure");
        configure->addChild(x);
        pubsub->addChild(configure);
    }
    return send("set", ":create_node", pubsub);
}

std::string XMPPPubSub::deleteNode(const std::string& node) {
    // Deleting and configuring use the owner namespace, not the plain pubsub one.
    return send("set", ":delete_node", nodeRequest(kXEP0060OwnerNamespace, "delete", node));
}

std::string XMPPPubSub::allItemsForNode(const std::optional<std::string>& node) {
    // Item listing uses a service-discovery items query rather than pubsub; without a node the
    // query carries no node attribute.
    auto query = elementWithNameXmlns("query", kXEP0030ItemsNamespace);
    if (node) addAttributeWithName(*query, "node", *node);
    return send("get", ":items_for_node", query);
}

std::string XMPPPubSub::configureNode(const std::string& node) {
    return send("get", ":configure_node", nodeRequest(kXEP0060OwnerNamespace, "configure", node));
}

bool XMPPPubSub::xmppStreamDidReceiveIQ(XMPPStream&, const XMPPIQ& iq) {
    const std::string type = iq.type().value_or("");
    if (type == "result") {
        auto pubsub = elementForName(*iq, "pubsub", kXEP0060PubSubNamespace);
        auto subscription = pubsub ? elementForName(*pubsub, "subscription") : nullptr;
        // A result whose pubsub subscription says subscribed is reported as a subscription; every
        // other result is reported as a plain result.
        if (subscription && attributeStringValueForName(*subscription, "subscription") == "subscribed")
            notify([&](XMPPPubSubDelegate& d) { d.xmppPubSubDidSubscribe(*this, iq); });
        else
            notify([&](XMPPPubSubDelegate& d) { d.xmppPubSubDidReceiveResult(*this, iq); });
        // Every result and error IQ is claimed here, whichever request it answers.
        return true;
    }
    if (type == "error") {
        notify([&](XMPPPubSubDelegate& d) { d.xmppPubSubDidReceiveError(*this, iq); });
        return true;
    }
    return false;
}

void XMPPPubSub::xmppStreamDidReceiveMessage(XMPPStream&, const XMPPMessage& message) {
    // Only messages carrying a pubsub event element reach delegates.
    if (elementForName(*message, "event", kXEP0060EventNamespace))
        notify([&](XMPPPubSubDelegate& d) { d.xmppPubSubDidReceiveMessage(*this, message); });
}

void XMPPPubSub::xmppCapabilitiesWillSendMyCapabilities(XMPPCapabilities&, PVXMLElement& query) {
    // Advertises a pubsub service identity together with the pubsub feature.
    auto identity = PVXMLNode::elementWithName("identity");
    addAttributeWithName(*identity, "category", "pubsub");
    addAttributeWithName(*identity, "type", "service");
    query.addChild(identity);
    auto feature = PVXMLNode::elementWithName("feature");
    addAttributeWithName(*feature, "var", kXEP0060PubSubNamespace);
    query.addChild(feature);
}

}  // namespace pv
