// A thin publish-subscribe client (XEP-0060) for one service: subscribe,
// unsubscribe, create, delete, configure and item-discovery requests, each
// answering its stanza id; replies and event messages go to the delegates
// as they come. Advertises the publish-subscribe identity and feature
// through entity capabilities.
#pragma once

#include <optional>
#include <string>

#include "chat/core/xmpp_module.h"
#include "chat/core/xmpp_stream.h"
#include "chat/extensions/xmpp_capabilities.h"

namespace pv {

class XMPPPubSub;

class XMPPPubSubDelegate : public XMPPModuleDelegate {
public:
    virtual void xmppPubSubDidSubscribe(XMPPPubSub&, const XMPPIQ&) {}
    virtual void xmppPubSubDidReceiveResult(XMPPPubSub&, const XMPPIQ&) {}
    virtual void xmppPubSubDidReceiveError(XMPPPubSub&, const XMPPIQ&) {}
    virtual void xmppPubSubDidReceiveMessage(XMPPPubSub&, const XMPPMessage&) {}
};

class XMPPPubSub : public XMPPModule, public XMPPCapabilitiesDelegate {
public:
    ~XMPPPubSub() override;

    // Without a service, requests carry no "to" and go to the own account.
    const std::optional<XMPPJID>& pubsubService() const { return pubsubService_; }
    void setPubsubService(std::optional<XMPPJID> service) { pubsubService_ = std::move(service); }

    // Each answers the request's id. The subscribe options are not sent.
    std::string subscribeToNode(const std::string& node, const Dictionary& options = {});
    std::string unsubscribeFromNode(const std::string& node);
    // An option maps the text sent as value to the field name after "pubsub#".
    std::string createNode(const std::string& node, const std::optional<Dictionary>& options = std::nullopt);
    std::string deleteNode(const std::string& node);
    std::string allItemsForNode(const std::optional<std::string>& node);
    std::string configureNode(const std::string& node);

    bool xmppStreamDidReceiveIQ(XMPPStream&, const XMPPIQ&) override;
    void xmppStreamDidReceiveMessage(XMPPStream&, const XMPPMessage&) override;
    void xmppCapabilitiesWillSendMyCapabilities(XMPPCapabilities&, PVXMLElement& query) override;

protected:
    friend class XMPPModule;
    explicit XMPPPubSub(XMPPStream& stream);

private:
    std::string send(const char* type, const char* idSuffix, const PVXMLElementPtr& child);
    std::string ownAddress() const;
    template <class F>
    void notify(F&& fn);

    std::optional<XMPPJID> pubsubService_;
};

}  // namespace pv
