// Sending stanzas, handing received elements to the delegates, the 501 reply
// to requests nobody takes, and the module registry.
#include "chat/core/element_xmpp_additions.h"
#include "chat/core/xmpp_stream.h"
#include "core/log.h"

namespace pv {

// ---- sending ----

void XMPPStream::sendElement(const PVXMLElementPtr& element) {
    // Outside STATE_CONNECTED the element is dropped with no error and no delegate call.
    if (state_ == STATE_CONNECTED) sendElementWithTag(element, TAG_WRITE_STREAM);
}

void XMPPStream::sendElementAndNotifyMe(const PVXMLElementPtr& element, std::uint16_t tag) {
    // The tag is passed on to the socket write. A uint16_t tag is never negative, so it cannot
    // clash with the stream's own negative write tags.
    if (state_ == STATE_CONNECTED) sendElementWithTag(element, tag);
}

namespace {
// A registration with a gateway or the server carries a password in clear text.
bool carriesPassword(const PVXMLElement& iq) {
    // True for a jabber:iq:register query with a password child; other IQs are logged in full.
    auto query = elementForName(iq, "query", "jabber:iq:register");
    return query && elementForName(*query, "password");
}
}  // namespace

void XMPPStream::sendElementWithTag(const PVXMLElementPtr& element, long tag) {
    if (!element) return;
    // A local reference to the alive flag stays readable even if a delegate ends the stream inside
    // a will-send call. The check after those calls then stops before any member is touched.
    auto alive = alive_;
    const auto name = element->name();
    // Only iq, message and presence get will-send and did-send calls; any other element is written
    // without notifying anyone.
    const bool iq = name == "iq", message = name == "message", presence = name == "presence";
    if (iq) {
        XMPPIQ v = XMPPIQ::iqFromElement(element);
        notify([&](XMPPStreamDelegate& d) { d.xmppStreamWillSendIQ(*this, v); });
    } else if (message) {
        XMPPMessage v = XMPPMessage::messageFromElement(element);
        notify([&](XMPPStreamDelegate& d) { d.xmppStreamWillSendMessage(*this, v); });
    } else if (presence) {
        XMPPPresence v = XMPPPresence::presenceFromElement(element);
        notify([&](XMPPStreamDelegate& d) { d.xmppStreamWillSendPresence(*this, v); });
    }
    if (!*alive) return;
    const bool secret = iq && carriesPassword(*element);
    // A registration carrying a password is logged only as this placeholder, and writeText is told
    // not to log it.
    if (secret) log::write(log::Level::Info, "SEND: <iq><query xmlns=\"jabber:iq:register\">...</query></iq>");
    writeText(compactXMLString(*element), tag, !secret);
    if (iq) {
        XMPPIQ v = XMPPIQ::iqFromElement(element);
        notify([&](XMPPStreamDelegate& d) { d.xmppStreamDidSendIQ(*this, v); });
    } else if (message) {
        XMPPMessage v = XMPPMessage::messageFromElement(element);
        notify([&](XMPPStreamDelegate& d) { d.xmppStreamDidSendMessage(*this, v); });
    } else if (presence) {
        XMPPPresence v = XMPPPresence::presenceFromElement(element);
        notify([&](XMPPStreamDelegate& d) { d.xmppStreamDidSendPresence(*this, v); });
    }
}

// ---- receiving ----

void XMPPStream::xmppParserDidReadElement(XMPPParser&, const PVXMLElementPtr& element) {
    const std::string name = element->name().value_or("");
    // Error elements are reported in every state, even during negotiation, so they never reach the
    // state handlers below.
    if (name == "error" || name == "stream:error") {
        XMPPStreamError e{element, std::nullopt};
        notify([&](XMPPStreamDelegate& d) { d.xmppStreamDidReceiveError(*this, e); });
        return;
    }
    switch (state_) {
        case STATE_NEGOTIATING:
            // While negotiating, the root keeps only the newest element as its child; the support
            // checks read the features from there.
            if (rootElement_) {
                rootElement_->removeAllChildren();
                rootElement_->addChild(element);
            }
            handleStreamFeatures();
            return;
        case STATE_STARTTLS: handleStartTLSResponse(element); return;
        case STATE_REGISTERING: handleRegistration(element); return;
        case STATE_AUTH_1: handleAuth1(element); return;
        case STATE_AUTH_2: handleAuth2(element); return;
        case STATE_AUTH_3: handleAuth3(element); return;
        case STATE_BINDING: handleBinding(element); return;
        case STATE_START_SESSION: handleStartSessionResponse(element); return;
        // Any other state, including connected, falls through to stanza routing.
        default: break;
    }
    if (name == "iq") {
        receiveIQ(element);
    } else if (name == "message") {
        XMPPMessage m = XMPPMessage::messageFromElement(element);
        notify([&](XMPPStreamDelegate& d) { d.xmppStreamDidReceiveMessage(*this, m); });
    } else if (name == "presence") {
        XMPPPresence p = XMPPPresence::presenceFromElement(element);
        notify([&](XMPPStreamDelegate& d) { d.xmppStreamDidReceivePresence(*this, p); });
    } else if (isP2P() && (name == "stream:features" || name == "features")) {
        notify([&](XMPPStreamDelegate& d) { d.xmppStreamDidReceiveP2PFeatures(*this, element); });
    } else {
        XMPPStreamError e{element, std::nullopt};
        notify([&](XMPPStreamDelegate& d) { d.xmppStreamDidReceiveError(*this, e); });
    }
}

void XMPPStream::receiveIQ(const PVXMLElementPtr& element) {
    auto alive = alive_;
    XMPPIQ iq = XMPPIQ::iqFromElement(element);
    bool handled = false;
    // Every delegate is asked, also after one has taken the request.
    auto e = multicastDelegate_.delegateEnumerator();
    while (XMPPStreamDelegate* d = e.nextDelegate()) {
        if (d->xmppStreamDidReceiveIQ(*this, iq)) handled = true;
        if (!*alive) return;
    }
    // No 501 reply is sent when some delegate took the IQ, or when the IQ needs no response.
    if (handled || !iq.requiresResponse()) return;
    auto error = PVXMLNode::elementWithName("error");
    addAttributeWithName(*error, "type", "cancel");
    addAttributeWithName(*error, "code", "501");
    error->addChild(elementWithNameXmlns("feature-not-implemented", "urn:ietf:params:xml:ns:xmpp-stanzas"));
    // The reply goes back to the sender with the request's id, so the sender can match it to the
    // request.
    XMPPIQ reply = XMPPIQ::iqWithType("error", iq.from(), iq.elementID());
    // The sender's address exactly as it came, even if it does not prepare.
    if (auto from = iq.fromStr(); from && !iq.from()) addAttributeWithName(*reply.element(), "to", *from);
    // The reply echoes a copy of the request's child element first, then the error.
    if (auto child = iq.childElement(); child && child->kind() == PVXMLElementKind) reply->addChild(child->copy());
    reply->addChild(error);
    // Going through sendElement, the reply is sent only while the stream is connected.
    sendElement(reply);
}

// ---- modules ----

void XMPPStream::registerModule(XMPPModule* module) {
    if (!module) return;
    registeredModules_.addDelegate(module);
    // Delegates added earlier through autoAddDelegate are looked up by the module's registered
    // type and attached to the new module.
    auto it = autoDelegateDict_.find(module->registeredType());
    if (it != autoDelegateDict_.end()) {
        auto e = it->second->delegateEnumerator();
        while (XMPPModuleDelegate* d = e.nextDelegate()) module->addDelegate(d);
    }
    // Delegates hear of the module only after its automatic delegates are attached.
    notify([&](XMPPStreamDelegate& d) { d.xmppStreamDidRegisterModule(*this, *module); });
}

void XMPPStream::unregisterModule(XMPPModule* module) {
    if (!module) return;
    // Delegates are told while the module is still registered and still has its automatic
    // delegates.
    notify([&](XMPPStreamDelegate& d) { d.xmppStreamWillUnregisterModule(*this, *module); });
    auto it = autoDelegateDict_.find(module->registeredType());
    if (it != autoDelegateDict_.end()) {
        auto e = it->second->delegateEnumerator();
        while (XMPPModuleDelegate* d = e.nextDelegate()) module->removeDelegate(d);
    }
    registeredModules_.removeDelegate(module);
}

void XMPPStream::autoAddDelegate(XMPPModuleDelegate* delegate, std::type_index type, bool (*kind)(XMPPModule*)) {
    if (!delegate) return;
    auto e = registeredModules_.delegateEnumerator();
    // Modules already registered are matched by dynamic_cast, which also matches subclasses. Later
    // modules are matched by their exact registered type in the map.
    while (XMPPModule* m = e.nextDelegate())
        if (kind(m)) m->addDelegate(delegate);
    // The list for a type is made on first use and is never removed, even when it becomes empty.
    auto& list = autoDelegateDict_[type];
    if (!list) list = std::make_unique<MulticastDelegate<XMPPModuleDelegate>>();
    list->addDelegate(delegate);
}

void XMPPStream::removeAutoDelegate(XMPPModuleDelegate* delegate, std::type_index type, bool (*kind)(XMPPModule*)) {
    auto e = registeredModules_.delegateEnumerator();
    while (XMPPModule* m = e.nextDelegate())
        if (kind(m)) m->removeDelegate(delegate);
    auto it = autoDelegateDict_.find(type);
    if (it != autoDelegateDict_.end()) it->second->removeDelegate(delegate);
}

void XMPPStream::removeAutoDelegateFromAllModules(XMPPModuleDelegate* delegate) {
    auto e = registeredModules_.delegateEnumerator();
    while (XMPPModule* m = e.nextDelegate()) m->removeDelegate(delegate);
    // The delegate is also removed from every type's list, so modules registered later no longer
    // receive it.
    for (auto& [type, list] : autoDelegateDict_) list->removeDelegate(delegate);
}

}  // namespace pv
