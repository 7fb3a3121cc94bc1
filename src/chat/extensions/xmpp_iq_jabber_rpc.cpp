/*
 * Builds XML-RPC request trees for Jabber-RPC. rpcTo assembles query, methodCall, methodName and
 * params into a set IQ. valueElementFromObject dispatches each value by its type to a builder that
 * wraps the typed element in value. Arrays and dictionaries recurse through
 * valueElementFromObject, so nested values are built the same way, and null values, which give no
 * element, are dropped wherever they appear.
 */
#include "chat/extensions/xmpp_iq_jabber_rpc.h"

#include <charconv>
#include <cstdio>

#include "chat/core/data_xmpp_stream_additions.h"
#include "chat/core/element_xmpp_additions.h"
#include "chat/core/xmpp_stream.h"
#include "chat/extensions/civil_time.h"
#include "chat/extensions/xep_namespaces.h"

namespace pv {

XMPPIQ rpcTo(const XMPPJID& jid, std::string_view methodName, const Array& parameters) {
    auto params = elementParams();
    // Null parameters yield no param and are left out, so the remaining ones close up in order.
    for (const auto& p : parameters)
        if (auto param = paramElementFromObject(p)) params->addChild(param);
    auto call = elementMethodCall();
    // methodName goes before params, the order XML-RPC gives a methodCall.
    call->addChild(elementMethodName(methodName));
    call->addChild(params);
    auto query = elementRpcQuery();
    query->addChild(call);
    return XMPPIQ::iqWithType("set", jid, XMPPStream::generateUUID(), query);
}

PVXMLElementPtr elementRpcQuery() { return elementWithNameXmlns("query", kXEP0009RPCNamespace); }
PVXMLElementPtr elementMethodCall() { return PVXMLNode::elementWithName("methodCall"); }
PVXMLElementPtr elementMethodName(std::string_view method) { return PVXMLNode::elementWithName("methodName", method); }
PVXMLElementPtr elementParams() { return PVXMLNode::elementWithName("params"); }

PVXMLElementPtr elementRpcIdentity() {
    auto identity = PVXMLNode::elementWithName("identity");
    addAttributeWithName(*identity, "category", "automation");
    addAttributeWithName(*identity, "type", "rpc");
    return identity;
}

PVXMLElementPtr elementRpcFeature() {
    auto feature = PVXMLNode::elementWithName("feature");
    addAttributeWithName(*feature, "var", kXEP0009RPCNamespace);
    return feature;
}

PVXMLElementPtr paramElementFromObject(const Value& object) {
    auto value = valueElementFromObject(object);
    return value ? wrapElement("param", value) : nullptr;
}

PVXMLElementPtr valueElementFromObject(const Value& object) {
    switch (object.type()) {
        case Value::Type::Null: return nullptr;
        case Value::Type::Array: return valueElementFromArray(object.array());
        case Value::Type::Dictionary: return valueElementFromDictionary(object.dictionary());
        case Value::Type::Bool: return valueElementFromBoolean(object.boolean());
        case Value::Type::Integer:
        case Value::Type::Unsigned:
        case Value::Type::Double:
        case Value::Type::Decimal: return valueElementFromNumber(object);
        case Value::Type::String: return valueElementFromString(object.string());
        case Value::Type::Date: return valueElementFromDate(object.date());
        case Value::Type::Data: return valueElementFromData(object.data());
    }
    // A type the switch does not list is sent as a string holding its debug description.
    return valueElementFromString(object.debugDescription());
}

PVXMLElementPtr valueElementFromArray(const Array& array) {
    auto data = PVXMLNode::elementWithName("data");
    // Null items are skipped, so an array of [1, null, 2] is sent with two values.
    for (const auto& item : array)
        if (auto value = valueElementFromObject(item)) data->addChild(value);
    // The result nests as value, then array, then data, then one value per item.
    return wrapValueElementAroundElement(wrapElement("array", data));
}

PVXMLElementPtr valueElementFromDictionary(const Dictionary& dictionary) {
    auto structElement = PVXMLNode::elementWithName("struct");
    for (const auto& [key, item] : dictionary) {
        auto value = valueElementFromObject(item);
        // A member whose value is null is left out of the struct entirely, name included.
        if (!value) continue;
        auto member = PVXMLNode::elementWithName("member");
        member->addChild(PVXMLNode::elementWithName("name", key));
        member->addChild(value);
        structElement->addChild(member);
    }
    return wrapValueElementAroundElement(structElement);
}

PVXMLElementPtr valueElementFromBoolean(bool boolean) {
    return valueElementFromElementWithName("boolean", boolean ? "1" : "0");
}

PVXMLElementPtr valueElementFromNumber(const Value& number) {
    char text[32];
    switch (number.type()) {
        case Value::Type::Double: {
            // to_chars without a precision writes the shortest text that reads back to the same
            // double; 0.1 is written as 0.1.
            auto r = std::to_chars(text, text + sizeof text, number.real());
            return valueElementFromElementWithName("double", std::string_view(text, r.ptr - text));
        }
        // Integers and unsigned integers are written in full decimal under i4, whatever their
        // magnitude.
        case Value::Type::Integer: return valueElementFromElementWithName("i4", std::to_string(number.integer()));
        case Value::Type::Unsigned:
            return valueElementFromElementWithName("i4", std::to_string(number.unsignedInteger()));
        case Value::Type::Decimal: {
            // A decimal with a fraction or an exponent is not an integer.
            const auto& t = number.decimal().text;
            // For example, 42 goes out as i4, while 1.5 or 1e3 goes out as double, with the
            // decimal's own text kept unchanged.
            const bool integral = t.find_first_of(".eE") == std::string::npos;
            return valueElementFromElementWithName(integral ? "i4" : "double", t);
        }
        // Any other number type is converted to a 64-bit integer and sent as i4.
        default: return valueElementFromElementWithName("i4", std::to_string(number.toInt64()));
    }
}

PVXMLElementPtr valueElementFromString(std::string_view string) {
    return valueElementFromElementWithName("string", string);
}

PVXMLElementPtr valueElementFromDate(Date date) {
    const CivilTime t = localCivilTime(date);
    char text[40];
    // The %.4d and %.2d precisions pad with zeros; 21 June 2010 12:05:09 device time becomes
    // 20100621T12:05:09.
    std::snprintf(text, sizeof text, "%.4d%.2d%.2dT%.2d:%.2d:%.2d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return valueElementFromElementWithName("dateTime.iso8601", text);
}

PVXMLElementPtr valueElementFromData(const Data& data) {
    // The raw bytes are viewed as characters and Base64-encoded as they stand.
    return valueElementFromElementWithName(
        "base64", base64Encoded(std::string_view(reinterpret_cast<const char*>(data.data()), data.size())));
}

PVXMLElementPtr valueElementFromElementWithName(std::string_view elementName, std::string_view value) {
    // Every scalar builder goes through here, giving value around an element that is named by the
    // type and holds the text.
    return wrapValueElementAroundElement(PVXMLNode::elementWithName(elementName, value));
}

PVXMLElementPtr wrapElement(std::string_view elementName, const PVXMLElementPtr& element) {
    auto wrapper = PVXMLNode::elementWithName(elementName);
    wrapper->addChild(element);
    return wrapper;
}

PVXMLElementPtr wrapValueElementAroundElement(const PVXMLElementPtr& element) { return wrapElement("value", element); }

}  // namespace pv
