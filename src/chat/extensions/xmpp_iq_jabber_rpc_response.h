// Reading the XML-RPC response or fault of a received Jabber-RPC IQ back
// into values.
//
// Blank text between elements (a pretty-printed response) is passed over.
// A value the reader does not know (an unknown element, or an untyped value
// holding bare text) is logged and gives no value; an array or struct with
// such an item gives no value either, so a response is read whole or not at
// all.
#pragma once

#include <optional>
#include <string_view>

#include "chat/core/xmpp_element.h"
#include "core/error.h"
#include "core/value.h"

namespace pv {

inline constexpr const char* RFJabberRPCErrorDomain = "RFJabberRPCErrorDomain";

enum RFJabberRPCErrorCode : long {
    RFJabberRPCTimeoutError = 1400,
    // The response holds no readable value.
    RFJabberRPCMalformedResponseError = 1401,
};

// The IQ has a query in the Jabber-RPC namespace.
bool isJabberRPC(const XMPPIQ& iq);
PVXMLElementPtr methodResponseElement(const XMPPIQ& iq);
bool isMethodResponse(const XMPPIQ& iq);
bool isFault(const XMPPIQ& iq);

// The response value; for a fault (or a response without a readable
// value) none, with the error in *error when given.
std::optional<Value> methodResponse(const XMPPIQ& iq, Error* error = nullptr);

// The value of one node of a response, by the node's name.
std::optional<Value> objectFromElement(const PVXMLNodePtr& node);

std::optional<Value> parseArray(const PVXMLNode& node);
std::optional<Value> parseStruct(const PVXMLNode& node);
std::optional<Value> parseMember(const PVXMLNode& node);
Value parseInteger(const PVXMLNode& node);
Value parseDouble(const PVXMLNode& node);
Value parseBoolean(const PVXMLNode& node);
Value parseString(const PVXMLNode& node);
std::optional<Value> parseDate(const PVXMLNode& node);
Value parseData(const PVXMLNode& node);
std::optional<Date> parseDateString(std::string_view text, std::string_view format);

}  // namespace pv
