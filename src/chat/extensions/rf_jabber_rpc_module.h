// The client side of Jabber-RPC (XEP-0009): method calls sent to an address
// in IQ stanzas, their replies matched by stanza id and read back into
// values, and calls without a reply ended after a time-out. Incoming calls
// are only reported (the stream answers them as not implemented unless
// another delegate claims them). Advertises the RPC identity and feature
// through entity capabilities.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "chat/core/xmpp_module.h"
#include "chat/core/xmpp_stream.h"
#include "chat/extensions/xmpp_capabilities.h"
#include "chat/extensions/xmpp_iq_jabber_rpc.h"
#include "chat/extensions/xmpp_iq_jabber_rpc_response.h"

namespace pv {

class RFJabberRPCModule;

class RFJabberRPCModuleDelegate : public XMPPModuleDelegate {
public:
    virtual void jabberRPCDidReceiveMethodResponse(RFJabberRPCModule&, const std::string& /*elementID*/,
                                                   const Value& /*response*/) {}
    virtual void jabberRPCDidReceiveError(RFJabberRPCModule&, const std::string& /*elementID*/, const Error&) {}
    virtual void jabberRPCDidReceiveSetIQ(RFJabberRPCModule&, const XMPPIQ&) {}
};

// One call awaiting its reply.
struct RPCID {
    std::string rpcID;
    std::shared_ptr<Timer> timer;
    bool operator==(std::string_view id) const { return rpcID == id; }
};

class RFJabberRPCModule : public XMPPModule, public XMPPCapabilitiesDelegate {
public:
    ~RFJabberRPCModule() override;

    // Both answer the call's id.
    std::string sendRpcTo(const XMPPJID& jid, std::string_view methodName, const Array& parameters);
    std::string sendRpcIQ(const XMPPIQ& iq);

    double timeout() const { return timeout_; }
    void setTimeout(double seconds) { timeout_ = seconds; }
    const std::vector<RPCID>& rpcIDs() const { return rpcIDs_; }
    void timeoutRemoveRpcID(const std::string& rpcID);

    bool xmppStreamDidReceiveIQ(XMPPStream&, const XMPPIQ&) override;
    void xmppCapabilitiesWillSendMyCapabilities(XMPPCapabilities&, PVXMLElement& query) override;

protected:
    friend class XMPPModule;
    explicit RFJabberRPCModule(XMPPStream& stream);

private:
    void timeout(const std::string& rpcID);
    template <class F>
    void notify(F&& fn);

    std::vector<RPCID> rpcIDs_;
    double timeout_ = 5.0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pv
