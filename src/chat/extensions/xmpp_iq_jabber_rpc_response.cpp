/*
 * Reads a Jabber-RPC methodResponse back into Values by walking the XML tree in decode, which
 * dispatches on each node's name. Wrapper elements such as params, param, fault and value pass
 * down to their first meaningful child, containers recurse through decodeArray and decodeStruct,
 * and scalars are parsed from their text. Depth grows on each recursive step and is bounded by
 * kMaxDepth, and any failure below propagates up, so the whole response fails. methodResponse runs
 * the decoder on the response's first child and turns a fault or an unreadable result into an
 * Error.
 */
#include "chat/extensions/xmpp_iq_jabber_rpc_response.h"

#include <cstdlib>
#include <string>

#include "chat/core/data_xmpp_stream_additions.h"
#include "chat/core/element_xmpp_additions.h"
#include "chat/extensions/civil_time.h"
#include "chat/extensions/xep_namespaces.h"
#include "core/log.h"

namespace pv {

namespace {

// Nesting deeper than any real response is refused rather than recursed into.
constexpr int kMaxDepth = 64;

// Only space, tab, carriage return and newline count as blank here and in trimmed.
bool isBlank(std::string_view s) { return s.find_first_not_of(" \t\r\n") == std::string_view::npos; }

std::string trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    // For example, "  42\n" becomes "42", and all-blank text becomes empty.
    return std::string(s.substr(first, last - first + 1));
}

bool isBlankText(const PVXMLNode& n) {
    return n.kind() == PVXMLTextKind && isBlank(n.stringValue().value_or(""));
}

// The child nodes that carry something: blank text between elements is layout.
std::vector<PVXMLNodePtr> meaningfulChildren(const PVXMLNode& node) {
    std::vector<PVXMLNodePtr> out;
    // Comments and processing instructions are dropped along with blank text, so a value with a
    // comment before its type still finds the type as its first child.
    for (auto& c : node.children())
        if (c->kind() == PVXMLCommentKind || c->kind() == PVXMLProcessingInstructionKind || isBlankText(*c))
            continue;
        else
            out.push_back(c);
    return out;
}

PVXMLNodePtr firstMeaningfulChild(const PVXMLNode& node) {
    auto children = meaningfulChildren(node);
    return children.empty() ? nullptr : children.front();
}

std::optional<Value> decode(const PVXMLNodePtr& node, int depth);

std::optional<Value> decodeArray(const PVXMLNode& node, int depth) {
    // The array's first meaningful child is taken as data without checking its name; an array with
    // no child at all reads as an empty array.
    auto data = firstMeaningfulChild(node);
    Array items;
    if (!data) return Value(items);
    for (auto& child : meaningfulChildren(*data)) {
        auto v = decode(child, depth + 1);
        // One unreadable item fails the whole array rather than being skipped.
        if (!v) return std::nullopt;
        items.push_back(std::move(*v));
    }
    return Value(std::move(items));
}

std::optional<Value> decodeMember(const PVXMLNode& node, int depth) {
    const auto* element = dynamic_cast<const PVXMLElement*>(&node);
    if (!element) return std::nullopt;
    auto name = elementForName(*element, "name");
    auto value = elementForName(*element, "value");
    // A member needs both a name and a value child; the key is the trimmed text of name.
    if (!name || !value) return std::nullopt;
    auto v = decode(value, depth + 1);
    if (!v) return std::nullopt;
    Dictionary d;
    d.set(trimmed(name->stringValue().value_or("")), std::move(*v));
    return Value(std::move(d));
}

std::optional<Value> decodeStruct(const PVXMLNode& node, int depth) {
    Dictionary merged;
    for (auto& child : meaningfulChildren(node)) {
        // Anything other than member inside a struct fails the struct.
        if (child->name() != "member") return std::nullopt;
        auto member = decodeMember(*child, depth + 1);
        if (!member) return std::nullopt;
        // Each member arrives as a one-entry dictionary and is merged into the struct in document
        // order.
        for (const auto& [k, v] : member->dictionary()) merged.set(k, v);
    }
    return Value(std::move(merged));
}

void logBadElement(const PVXMLNode& node) {
    log::writef(log::Level::Warning, "%s bad element: %s", "-[XMPPIQ(JabberRPCResonse) objectFromElement:]",
                node.stringValue().value_or("").c_str());
}

std::optional<Value> decode(const PVXMLNodePtr& node, int depth) {
    if (!node) return std::nullopt;
    if (depth > kMaxDepth) {
        log::write(log::Level::Warning, "Jabber-RPC response nested too deeply");
        return std::nullopt;
    }
    // Non-element nodes are given the name text, which matches no case below, so bare text where a
    // typed value is expected is logged and refused.
    const std::string name = node->kind() == PVXMLElementKind ? node->name().value_or("") : "text";
    if (name == "params" || name == "param" || name == "fault" || name == "value") {
        if (auto child = firstMeaningfulChild(*node)) return decode(child, depth + 1);
        // A wrapper with nothing meaningful inside reads as its own trimmed text, so an empty or
        // blank value gives an empty string.
        return parseString(*node);
    }
    if (name == "string" || name == "name") return parseString(*node);
    // member is decoded at the same depth, since decodeMember adds one itself before decoding its
    // value.
    if (name == "member") return decodeMember(*node, depth);
    if (name == "array") return decodeArray(*node, depth);
    if (name == "struct") return decodeStruct(*node, depth);
    if (name == "int" || name == "i4") return parseInteger(*node);
    if (name == "double") return parseDouble(*node);
    if (name == "boolean") return parseBoolean(*node);
    if (name == "dateTime.iso8601") return parseDate(*node);
    if (name == "base64") return parseData(*node);
    logBadElement(*node);
    return std::nullopt;
}

}  // namespace

bool isJabberRPC(const XMPPIQ& iq) { return elementForName(*iq, "query", kXEP0009RPCNamespace) != nullptr; }

PVXMLElementPtr methodResponseElement(const XMPPIQ& iq) {
    // query is looked up here by name alone, while isJabberRPC also names the namespace.
    auto query = elementForName(*iq, "query");
    return query ? elementForName(*query, "methodResponse") : nullptr;
}

bool isMethodResponse(const XMPPIQ& iq) { return methodResponseElement(iq) != nullptr; }

bool isFault(const XMPPIQ& iq) {
    auto response = methodResponseElement(iq);
    return response && elementForName(*response, "fault") != nullptr;
}

std::optional<Value> methodResponse(const XMPPIQ& iq, Error* error) {
    auto response = methodResponseElement(iq);
    // The first meaningful child is params for a result or fault for a fault; both pass down to
    // the value inside.
    std::optional<Value> value = response ? decode(firstMeaningfulChild(*response), 0) : std::nullopt;
    if (isFault(iq)) {
        if (error) {
            if (value && value->isDictionary()) {
                // faultCode may come as a string or a number; a string is converted with
                // textIntValue, and the whole fault dictionary becomes the error's user info.
                const Value& code = (*value)["faultCode"];
                *error = Error{RFJabberRPCErrorDomain,
                               static_cast<long>(code.isString() ? textIntValue(code.string()) : code.toInt64()),
                               value->dictionary()};
            } else {
                *error = Error{RFJabberRPCErrorDomain, RFJabberRPCMalformedResponseError,
                               Dictionary{{"error", Value("Malformed fault")}}};
            }
        }
        // A fault gives no value even when its struct was readable.
        return std::nullopt;
    }
    if (!value) {
        if (error)
            *error = Error{RFJabberRPCErrorDomain, RFJabberRPCMalformedResponseError,
                           Dictionary{{"error", Value("Malformed response")}}};
        return std::nullopt;
    }
    // On success a given error is reset, so an earlier error left in it does not remain.
    if (error) *error = Error{};
    return value;
}

std::optional<Value> objectFromElement(const PVXMLNodePtr& node) { return decode(node, 0); }

// The public parsers start counting depth from zero.
std::optional<Value> parseArray(const PVXMLNode& node) { return decodeArray(node, 0); }
std::optional<Value> parseStruct(const PVXMLNode& node) { return decodeStruct(node, 0); }
std::optional<Value> parseMember(const PVXMLNode& node) { return decodeMember(node, 0); }

Value parseInteger(const PVXMLNode& node) {
    const std::string text = node.stringValue().value_or("");
    // The integer at the start of the text, kept whole when it needs 64 bits.
    return Value(static_cast<long long>(std::strtoll(text.c_str(), nullptr, 10)));
}

Value parseDouble(const PVXMLNode& node) { return Value(textDoubleValue(node.stringValue().value_or(""))); }

// Only a trimmed 1 is true; 0, true or anything else reads as false.
Value parseBoolean(const PVXMLNode& node) { return Value(trimmed(node.stringValue().value_or("")) == "1"); }

Value parseString(const PVXMLNode& node) { return Value(trimmed(node.stringValue().value_or(""))); }

std::optional<Value> parseDate(const PVXMLNode& node) {
    const std::string text = trimmed(node.stringValue().value_or(""));
    auto date = parseDateString(text, "yyyyMMddTHH:mm:ss");
    // The compact form 20100621T12:05:09 is tried first, then the dashed form 2010-06-21T12:05:09;
    // both are read as device time.
    if (!date) date = parseDateString(text, "yyyy-MM-ddTHH:mm:ss");
    if (!date) return std::nullopt;
    return Value(*date);
}

Value parseData(const PVXMLNode& node) {
    const std::string bytes = base64Decoded(node.stringValue().value_or(""));
    return Value(Data(bytes.begin(), bytes.end()));
}

std::optional<Date> parseDateString(std::string_view text, std::string_view format) {
    auto t = readCivilTime(text, format);
    return t ? localInstant(*t) : std::nullopt;
}

}  // namespace pv
