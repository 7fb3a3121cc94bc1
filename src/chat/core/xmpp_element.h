// The stanza classes: typed views of an element. They hold nothing but the
// element, so turning an element into a stanza is taking a view of the very
// same element; what one view changes, every view sees.
#pragma once

#include <optional>
#include <string>

#include "chat/core/xmpp_jid.h"
#include "chat/xml/pv_xml_node.h"
#include "core/value.h"

namespace pv {

class XMPPElement {
public:
    explicit XMPPElement(PVXMLElementPtr element) : element_(std::move(element)) {}

    const PVXMLElementPtr& element() const { return element_; }
    PVXMLElement* operator->() const { return element_.get(); }
    PVXMLElement& operator*() const { return *element_; }

    std::optional<std::string> elementID() const;
    std::optional<std::string> toStr() const;
    std::optional<std::string> fromStr() const;
    std::optional<XMPPJID> to() const;
    std::optional<XMPPJID> from() const;

    bool wasDelayed() const;
    std::optional<Date> delayedDeliveryDate() const;

    // Archived as its XML text.
    std::string encode() const;
    static std::optional<XMPPElement> decode(const std::string& xmlString);

protected:
    PVXMLElementPtr element_;
};

class XMPPIQ : public XMPPElement {
public:
    static XMPPIQ iqFromElement(PVXMLElementPtr element) { return XMPPIQ(std::move(element)); }
    // Attributes type, to, id in that order, each only when given, then the child.
    static XMPPIQ iqWithType(const std::optional<std::string>& type, const std::optional<XMPPJID>& to = std::nullopt,
                             const std::optional<std::string>& elementID = std::nullopt,
                             const PVXMLElementPtr& child = nullptr);

    std::optional<std::string> type() const;
    bool isGetIQ() const { return type() == "get"; }
    bool isSetIQ() const { return type() == "set"; }
    bool isResultIQ() const { return type() == "result"; }
    bool isErrorIQ() const { return type() == "error"; }
    bool requiresResponse() const { return isGetIQ() || isSetIQ(); }
    PVXMLNodePtr childElement() const;
    PVXMLNodePtr childErrorElement() const;

private:
    using XMPPElement::XMPPElement;
};

class XMPPMessage : public XMPPElement {
public:
    static XMPPMessage messageFromElement(PVXMLElementPtr element) { return XMPPMessage(std::move(element)); }

    std::optional<std::string> chatMessageType() const;
    bool isChatMessage() const;
    std::optional<std::string> chatMessageBody() const;
    bool isChatMessageWithBody() const;
    bool hasReceiptRequest() const;
    bool hasReceiptResponse() const;
    std::optional<std::string> extractReceiptResponseID() const;
    XMPPMessage generateReceiptResponse() const;

private:
    using XMPPElement::XMPPElement;
};

class XMPPPresence : public XMPPElement {
public:
    static XMPPPresence presenceFromElement(PVXMLElementPtr element) { return XMPPPresence(std::move(element)); }
    static XMPPPresence presenceWithType(const std::optional<std::string>& type, const std::optional<XMPPJID>& to);

    // Lower case; "available" without the attribute.
    std::string type() const;
    std::optional<std::string> show() const;
    std::optional<std::string> status() const;
    std::optional<std::string> signature() const;
    int priority() const;
    // dnd 0, xa 1, away 2, chat 4, anything else 3.
    int intShow() const;

private:
    using XMPPElement::XMPPElement;
};

}  // namespace pv
