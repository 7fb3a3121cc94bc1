// Building XML-RPC calls carried in IQ stanzas (XEP-0009): the call IQ, its
// parts, and the XML-RPC value of every kind of value.
#pragma once

#include <string>
#include <string_view>

#include "chat/core/xmpp_element.h"
#include "chat/core/xmpp_jid.h"
#include "core/value.h"

namespace pv {

// An iq of type "set" to the address with a new UUID as id, holding the
// query with the method call and one param per parameter (params is there,
// empty, without parameters).
XMPPIQ rpcTo(const XMPPJID& jid, std::string_view methodName, const Array& parameters);

PVXMLElementPtr elementRpcQuery();
PVXMLElementPtr elementMethodCall();
PVXMLElementPtr elementMethodName(std::string_view method);
PVXMLElementPtr elementParams();
PVXMLElementPtr elementRpcIdentity();
PVXMLElementPtr elementRpcFeature();

// nullptr for a null value, else param around the value element.
PVXMLElementPtr paramElementFromObject(const Value& object);
// nullptr for a null value.
PVXMLElementPtr valueElementFromObject(const Value& object);
PVXMLElementPtr valueElementFromArray(const Array& array);
PVXMLElementPtr valueElementFromDictionary(const Dictionary& dictionary);
PVXMLElementPtr valueElementFromBoolean(bool boolean);
// double for a double-precision number, i4 for every other number.
PVXMLElementPtr valueElementFromNumber(const Value& number);
PVXMLElementPtr valueElementFromString(std::string_view string);
// yyyyMMddTHH:mm:ss in the device's time zone, without a zone designator.
PVXMLElementPtr valueElementFromDate(Date date);
PVXMLElementPtr valueElementFromData(const Data& data);

PVXMLElementPtr valueElementFromElementWithName(std::string_view elementName, std::string_view value);
PVXMLElementPtr wrapElement(std::string_view elementName, const PVXMLElementPtr& element);
PVXMLElementPtr wrapValueElementAroundElement(const PVXMLElementPtr& element);

}  // namespace pv
