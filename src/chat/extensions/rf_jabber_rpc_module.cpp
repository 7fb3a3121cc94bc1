/*
 * Keeps one time-out timer per outgoing Jabber-RPC call in rpcIDs_, keyed by the IQ's id, and
 * drops it when a result or error IQ with that id arrives. Replies are decoded with methodResponse
 * or errorFromReply and passed to every delegate that is an RFJabberRPCModuleDelegate. A timer
 * that fires first reports a time-out error instead. alive_ is shared weakly with the timer
 * callbacks so they never reach a destroyed module.
 */
#include "chat/extensions/rf_jabber_rpc_module.h"

#include <algorithm>

#include "chat/core/element_xmpp_additions.h"
#include "chat/extensions/current_run_loop.h"

namespace pv {

RFJabberRPCModule::RFJabberRPCModule(XMPPStream& stream) : XMPPModule(stream) {
    rpcIDs_.reserve(5);
    stream.autoAddDelegate<XMPPCapabilities>(static_cast<XMPPCapabilitiesDelegate*>(this));
}

// Clearing the flag first covers timer callbacks that run while the module is being torn down.
// Once alive_ itself is destroyed, their weak pointers no longer lock.
RFJabberRPCModule::~RFJabberRPCModule() {
    *alive_ = false;
    xmppStream().removeAutoDelegate<XMPPCapabilities>(static_cast<XMPPCapabilitiesDelegate*>(this));
    for (auto& pending : rpcIDs_) pending.timer->invalidate();
}

template <class F>
void RFJabberRPCModule::notify(F&& fn) {
    multicastDelegate().invoke([&](XMPPModuleDelegate& d) {
        // Delegates of other kinds on the same multicast list are passed over.
        if (auto* r = dynamic_cast<RFJabberRPCModuleDelegate*>(&d)) fn(*r);
    });
}

std::string RFJabberRPCModule::sendRpcTo(const XMPPJID& jid, std::string_view methodName, const Array& parameters) {
    return sendRpcIQ(rpcTo(jid, methodName, parameters));
}

std::string RFJabberRPCModule::sendRpcIQ(const XMPPIQ& iq) {
    // A stanza without an id is tracked under an empty id.
    const std::string id = iq.elementID().value_or("");
    std::weak_ptr<bool> alive = alive_;
    // timeout_ is in seconds, so 5.0 becomes a five-second Timer::Duration. The callback captures
    // only a weak pointer to alive_ besides this.
    auto timer = Timer::scheduled(
        currentRunLoop(), std::chrono::duration_cast<Timer::Duration>(std::chrono::duration<double>(timeout_)), false,
        [this, alive, id](Timer&) {
            if (auto a = alive.lock(); a && *a) timeout(id);
        });
    rpcIDs_.push_back(RPCID{id, std::move(timer)});
    xmppStream().sendElement(iq);
    return id;
}

void RFJabberRPCModule::timeoutRemoveRpcID(const std::string& rpcID) {
    // Erases every entry with that id, duplicates included.
    std::erase_if(rpcIDs_, [&](const RPCID& r) { return r == rpcID; });
}

void RFJabberRPCModule::timeout(const std::string& rpcID) {
    timeoutRemoveRpcID(rpcID);
    // A time-out goes through the same callback as error replies, told apart by
    // RFJabberRPCTimeoutError.
    const Error error{RFJabberRPCErrorDomain, RFJabberRPCTimeoutError, Dictionary{{"error", Value("Request timed out")}}};
    notify([&](RFJabberRPCModuleDelegate& d) { d.jabberRPCDidReceiveError(*this, rpcID, error); });
}

namespace {

// The details of an error reply: its error element's attributes, its
// condition and the reply itself, as far as they go.
Error errorFromReply(const XMPPIQ& iq) {
    Error error{RFJabberRPCErrorDomain, 0, {}};
    auto node = iq.childErrorElement();
    auto* element = dynamic_cast<PVXMLElement*>(node.get());
    // A reply without an error element yields code 0 and no details.
    if (!element) return error;
    error.code = attributeIntValueForName(*element, "code");
    error.userInfo.set("error", Value(attributesAsDictionary(*element)));
    PVXMLNodePtr condition;
    // The condition is the first element child of the error element, and the whole reply is added
    // only when one is found.
    for (auto& c : element->children())
        if (c->kind() == PVXMLElementKind) {
            condition = c;
            break;
        }
    if (!condition) return error;
    error.userInfo.set("condition", Value(condition->name().value_or("")));
    error.userInfo.set("iq", Value(compactXMLString(*iq)));
    return error;
}

}  // namespace

bool RFJabberRPCModule::xmppStreamDidReceiveIQ(XMPPStream&, const XMPPIQ& iq) {
    if (!isJabberRPC(iq)) return false;
    const std::string type = iq.type().value_or("");
    if (type == "result" || type == "error") {
        const std::string id = iq.elementID().value_or("");
        auto it = std::find(rpcIDs_.begin(), rpcIDs_.end(), std::string_view(id));
        // An IQ without an id reads as an empty string and could match a call sent without one;
        // the second test still refuses it. Unmatched replies are left for other handlers.
        if (it == rpcIDs_.end() || !iq.elementID()) return false;
        // Invalidating the timer before erasing the entry keeps a late time-out from reporting a
        // call that was already answered.
        it->timer->invalidate();
        rpcIDs_.erase(it);
        if (type == "result") {
            Error error;
            auto value = methodResponse(iq, &error);
            if (!value)
                notify([&](RFJabberRPCModuleDelegate& d) { d.jabberRPCDidReceiveError(*this, id, error); });
            else
                notify([&](RFJabberRPCModuleDelegate& d) { d.jabberRPCDidReceiveMethodResponse(*this, id, *value); });
        } else {
            const Error error = errorFromReply(iq);
            notify([&](RFJabberRPCModuleDelegate& d) { d.jabberRPCDidReceiveError(*this, id, error); });
        }
    } else if (type == "set") {
        notify([&](RFJabberRPCModuleDelegate& d) { d.jabberRPCDidReceiveSetIQ(*this, iq); });
    }
    // Even handled replies and reported set requests return false, so this module never claims the
    // IQ.
    return false;
}

void RFJabberRPCModule::xmppCapabilitiesWillSendMyCapabilities(XMPPCapabilities&, PVXMLElement& query) {
    query.addChild(elementRpcIdentity());
    query.addChild(elementRpcFeature());
}

}  // namespace pv
