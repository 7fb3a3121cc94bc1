// What an XMPP stream tells its delegates. Every call is optional (empty by
// default); a delegate list delivers each call to every delegate in the
// order they were added.
#pragma once

#include <cstdint>
#include <optional>

#include "chat/core/xmpp_element.h"
#include "core/error.h"

namespace pv {

class XMPPStream;
class XMPPModule;
class PVSocket;

// A stream error: an element the stream does not handle (stream:error,
// error, anything unexpected), or an error object from the socket or parser.
struct XMPPStreamError {
    PVXMLElementPtr element;
    std::optional<Error> error;
};

class XMPPStreamDelegate {
public:
    virtual ~XMPPStreamDelegate() = default;

    virtual void xmppStreamWillConnect(XMPPStream&) {}
    virtual void xmppStreamSocketWillConnect(XMPPStream&, PVSocket&) {}
    virtual void xmppStreamDidStartNegotiation(XMPPStream&) {}
    virtual void xmppStreamWillSecureWithSettings(XMPPStream&, Dictionary&) {}
    virtual void xmppStreamDidSecure(XMPPStream&) {}
    virtual void xmppStreamDidConnect(XMPPStream&) {}
    virtual void xmppStreamDidNotConnect(XMPPStream&, const Error&) {}
    virtual void xmppStreamDidRegister(XMPPStream&) {}
    virtual void xmppStreamDidNotRegister(XMPPStream&, const PVXMLElementPtr&) {}
    virtual void xmppStreamDidAuthenticate(XMPPStream&) {}
    virtual void xmppStreamDidNotAuthenticate(XMPPStream&, const PVXMLElementPtr&) {}
    // true when the delegate handled the IQ.
    virtual bool xmppStreamDidReceiveIQ(XMPPStream&, const XMPPIQ&) { return false; }
    virtual void xmppStreamDidReceiveMessage(XMPPStream&, const XMPPMessage&) {}
    virtual void xmppStreamDidReceivePresence(XMPPStream&, const XMPPPresence&) {}
    virtual void xmppStreamDidReceiveError(XMPPStream&, const XMPPStreamError&) {}
    virtual void xmppStreamWillSendIQ(XMPPStream&, const XMPPIQ&) {}
    virtual void xmppStreamWillSendMessage(XMPPStream&, const XMPPMessage&) {}
    virtual void xmppStreamWillSendPresence(XMPPStream&, const XMPPPresence&) {}
    virtual void xmppStreamDidSendIQ(XMPPStream&, const XMPPIQ&) {}
    virtual void xmppStreamDidSendMessage(XMPPStream&, const XMPPMessage&) {}
    virtual void xmppStreamDidSendPresence(XMPPStream&, const XMPPPresence&) {}
    virtual void xmppStreamDidSendElementWithTag(XMPPStream&, std::uint16_t) {}
    virtual void xmppStreamWillSendP2PFeatures(XMPPStream&, PVXMLElement&) {}
    virtual void xmppStreamDidReceiveP2PFeatures(XMPPStream&, const PVXMLElementPtr&) {}
    virtual void xmppStreamWasToldToDisconnect(XMPPStream&) {}
    virtual void xmppStreamDidDisconnect(XMPPStream&) {}
    virtual void xmppStreamDidRegisterModule(XMPPStream&, XMPPModule&) {}
    virtual void xmppStreamWillUnregisterModule(XMPPStream&, XMPPModule&) {}
};

}  // namespace pv
