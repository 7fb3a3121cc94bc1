/*
 * Implements the stanza views: accessors read attributes and children of the shared element
 * through the element helpers, and the factories build fresh iq, message and presence elements. A
 * delayed-delivery stamp is taken from the urn:xmpp:delay child first, else from the
 * jabber:x:delay child, and a strict fixed-layout reader turns it into a UTC date. Type values are
 * lower-cased before they are compared, except in isChatMessage, which compares the raw attribute.
 */
#include "chat/core/xmpp_element.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>

#include "chat/core/element_xmpp_additions.h"
#include "foundation/extensions/string_additions.h"

namespace pv {

namespace {
std::optional<std::string> childText(const PVXMLElement& e, std::string_view name) {
    auto child = elementForName(e, name);
    return child ? child->stringValue() : std::nullopt;
}

// Empty text fails, so an empty stamp part is refused; the unsigned char keeps isdigit defined for
// bytes above 127.
bool isDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// A stamp in exactly the given layout (Y M D h m s as fixed-width digits).
std::optional<Date> parseStamp(const std::string& stamp, bool extended) {
    // extended: yyyy-MM-ddTHH:mm:ssZ ; legacy: yyyyMMddTHH:mm:ss
    const std::size_t length = extended ? 20 : 17;
    // The length must match exactly: 20 for "2002-09-10T23:08:25Z", 17 for "20020910T23:08:25";
    // fractional seconds and offsets are refused.
    if (stamp.size() != length) return std::nullopt;
    std::string y, mo, d, h, mi, s;
    if (extended) {
        if (stamp[4] != '-' || stamp[7] != '-' || stamp[10] != 'T' || stamp[13] != ':' || stamp[16] != ':' ||
            stamp[19] != 'Z')
            return std::nullopt;
        y = stamp.substr(0, 4), mo = stamp.substr(5, 2), d = stamp.substr(8, 2);
        h = stamp.substr(11, 2), mi = stamp.substr(14, 2), s = stamp.substr(17, 2);
    } else {
        if (stamp[8] != 'T' || stamp[11] != ':' || stamp[14] != ':') return std::nullopt;
        y = stamp.substr(0, 4), mo = stamp.substr(4, 2), d = stamp.substr(6, 2);
        h = stamp.substr(9, 2), mi = stamp.substr(12, 2), s = stamp.substr(15, 2);
    }
    // Checking digits first means stoi cannot throw, and signs or blanks such as "+1" are refused.
    for (auto* part : {&y, &mo, &d, &h, &mi, &s})
        if (!isDigits(*part)) return std::nullopt;
    std::tm tm{};
    tm.tm_year = std::stoi(y) - 1900;
    tm.tm_mon = std::stoi(mo) - 1;
    tm.tm_mday = std::stoi(d);
    tm.tm_hour = std::stoi(h);
    tm.tm_min = std::stoi(mi);
    tm.tm_sec = std::stoi(s);
    // Each field is checked only on its own: a day 31 in April passes and timegm rolls it into 1
    // May. Seconds up to 60 allow a leap second.
    if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 ||
        tm.tm_sec > 60)
        return std::nullopt;
    // timegm reads the fields as UTC and gives seconds since the Unix epoch.
    return Date{static_cast<double>(timegm(&tm))};
}
}  // namespace

std::optional<std::string> XMPPElement::elementID() const { return attributeStringValueForName(*element_, "id"); }
std::optional<std::string> XMPPElement::toStr() const { return attributeStringValueForName(*element_, "to"); }
std::optional<std::string> XMPPElement::fromStr() const { return attributeStringValueForName(*element_, "from"); }
std::optional<XMPPJID> XMPPElement::to() const { return XMPPJID::jidWithString(toStr()); }
std::optional<XMPPJID> XMPPElement::from() const { return XMPPJID::jidWithString(fromStr()); }

// True for either delay child, even when its stamp would not parse.
bool XMPPElement::wasDelayed() const {
    return elementForName(*element_, "delay", "urn:xmpp:delay") || elementForName(*element_, "x", "jabber:x:delay");
}

// The modern child wins when both are present; a missing or malformed stamp there gives nullopt,
// without falling back to the legacy child.
std::optional<Date> XMPPElement::delayedDeliveryDate() const {
    if (auto delay = elementForName(*element_, "delay", "urn:xmpp:delay")) {
        auto stamp = attributeStringValueForName(*delay, "stamp");
        return stamp ? parseStamp(*stamp, true) : std::nullopt;
    }
    if (auto legacy = elementForName(*element_, "x", "jabber:x:delay")) {
        auto stamp = attributeStringValueForName(*legacy, "stamp");
        return stamp ? parseStamp(*stamp, false) : std::nullopt;
    }
    return std::nullopt;
}

std::string XMPPElement::encode() const { return element_->XMLString(); }

std::optional<XMPPElement> XMPPElement::decode(const std::string& xmlString) {
    auto e = PVXMLElement::elementWithXMLString(xmlString);
    if (!e) return std::nullopt;
    return XMPPElement(e);
}

// ---- iq ----

XMPPIQ XMPPIQ::iqWithType(const std::optional<std::string>& type, const std::optional<XMPPJID>& to,
                          const std::optional<std::string>& elementID, const PVXMLElementPtr& child) {
    auto iq = PVXMLNode::elementWithName("iq");
    if (type) addAttributeWithName(*iq, "type", *type);
    // Written in full form, resource included.
    if (to) addAttributeWithName(*iq, "to", to->full());
    if (elementID) addAttributeWithName(*iq, "id", *elementID);
    if (child) iq->addChild(child);
    return XMPPIQ(iq);
}

std::optional<std::string> XMPPIQ::type() const {
    auto t = attributeStringValueForName(*element_, "type");
    // Lower-cased, so a type of "GET" satisfies isGetIQ.
    return t ? std::optional<std::string>(lowercased(*t)) : std::nullopt;
}

// Returns the first child not named "error" in any case; a nameless child, such as text, compares
// as empty and is returned too.
PVXMLNodePtr XMPPIQ::childElement() const {
    for (auto& c : element_->children())
        if (lowercased(c->name().value_or("")) != "error") return c;
    return nullptr;
}

PVXMLNodePtr XMPPIQ::childErrorElement() const {
    for (auto& c : element_->children())
        if (lowercased(c->name().value_or("")) == "error") return c;
    return nullptr;
}

// ---- message ----

std::optional<std::string> XMPPMessage::chatMessageType() const {
    auto t = attributeStringValueForName(*element_, "type");
    return t ? std::optional<std::string>(lowercased(*t)) : std::nullopt;
}

// Compares the raw attribute, so "Chat" is not a chat message even though chatMessageType gives
// "chat".
bool XMPPMessage::isChatMessage() const { return attributeStringValueForName(*element_, "type") == "chat"; }

std::optional<std::string> XMPPMessage::chatMessageBody() const { return childText(*element_, "body"); }

bool XMPPMessage::isChatMessageWithBody() const {
    auto body = chatMessageBody();
    // An empty body element counts as no body.
    return isChatMessage() && body && !body->empty();
}

bool XMPPMessage::hasReceiptRequest() const {
    return elementForName(*element_, "request", "urn:xmpp:receipts") != nullptr;
}

bool XMPPMessage::hasReceiptResponse() const {
    return elementForName(*element_, "received", "urn:xmpp:receipts") != nullptr;
}

std::optional<std::string> XMPPMessage::extractReceiptResponseID() const {
    auto received = elementForName(*element_, "received", "urn:xmpp:receipts");
    return received ? attributeStringValueForName(*received, "id") : std::nullopt;
}

// The reply is addressed to this message's sender, and its received child carries this message's
// id; the reply itself gets no type, id or from.
XMPPMessage XMPPMessage::generateReceiptResponse() const {
    auto received = elementWithNameXmlns("received", "urn:xmpp:receipts");
    auto message = PVXMLNode::elementWithName("message");
    if (auto from = fromStr()) addAttributeWithName(*message, "to", *from);
    if (auto id = elementID()) addAttributeWithName(*received, "id", *id);
    message->addChild(received);
    return XMPPMessage(message);
}

// ---- presence ----

XMPPPresence XMPPPresence::presenceWithType(const std::optional<std::string>& type, const std::optional<XMPPJID>& to) {
    auto p = PVXMLNode::elementWithName("presence");
    if (type) addAttributeWithName(*p, "type", *type);
    if (to) addAttributeWithName(*p, "to", to->full());
    return XMPPPresence(p);
}

std::string XMPPPresence::type() const {
    auto t = attributeStringValueForName(*element_, "type");
    return t ? lowercased(*t) : "available";
}

std::optional<std::string> XMPPPresence::show() const { return childText(*element_, "show"); }
std::optional<std::string> XMPPPresence::status() const { return childText(*element_, "status"); }
std::optional<std::string> XMPPPresence::signature() const { return childText(*element_, "signature"); }

int XMPPPresence::priority() const {
    auto p = childText(*element_, "priority");
    // textIntValue reads the priority text; a missing priority gives 0.
    return p ? textIntValue(*p) : 0;
}

int XMPPPresence::intShow() const {
    auto s = show();
    if (s == "dnd") return 0;
    if (s == "xa") return 1;
    if (s == "away") return 2;
    if (s == "chat") return 4;
    // No show, or any unknown value, ranks 3, between away and chat.
    return 3;
}

}  // namespace pv
