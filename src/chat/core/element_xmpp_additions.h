// What every XMPP layer does with elements: child lookup by name and
// namespace, the default namespace, attributes with conversions, and the
// compact and pretty text forms.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "chat/xml/pv_xml_node.h"
#include "core/value.h"

namespace pv {

// A new element with a default namespace declaration.
PVXMLElementPtr elementWithNameXmlns(std::string_view name, std::string_view xmlns);

// The first child with this name, or null when there is none.
PVXMLElementPtr elementForName(const PVXMLElement& e, std::string_view name);
// Matched by local name and namespace URI, whatever prefix the child carries.
PVXMLElementPtr elementForName(const PVXMLElement& e, std::string_view name, std::string_view xmlns);

// The empty-prefix namespace declared on the element, or none when there is none.
std::optional<std::string> xmlns(const PVXMLElement& e);
void setXmlns(PVXMLElement& e, std::string_view uri);

std::string prettyXMLString(const PVXMLNode& e);
std::string compactXMLString(const PVXMLNode& e);

void addAttributeWithName(PVXMLElement& e, std::string_view name, std::string_view value);
std::optional<std::string> attributeStringValueForName(const PVXMLElement& e, std::string_view name);
// defaultValue only for an absent attribute; a present attribute without text gives "".
std::string attributeStringValueForName(const PVXMLElement& e, std::string_view name, std::string_view defaultValue);
// An absent attribute reads as empty text, giving 0, false or 0.0.
int attributeIntValueForName(const PVXMLElement& e, std::string_view name);
bool attributeBoolValueForName(const PVXMLElement& e, std::string_view name);
float attributeFloatValueForName(const PVXMLElement& e, std::string_view name);
double attributeDoubleValueForName(const PVXMLElement& e, std::string_view name);
// These overloads give the default only when the attribute is absent; present text is always
// parsed.
int attributeIntValueForName(const PVXMLElement& e, std::string_view name, int defaultValue);
bool attributeBoolValueForName(const PVXMLElement& e, std::string_view name, bool defaultValue);
float attributeFloatValueForName(const PVXMLElement& e, std::string_view name, float defaultValue);
double attributeDoubleValueForName(const PVXMLElement& e, std::string_view name, double defaultValue);
Value attributeNumberIntValueForName(const PVXMLElement& e, std::string_view name);
Value attributeNumberBoolValueForName(const PVXMLElement& e, std::string_view name);
Value attributeNumberIntValueForName(const PVXMLElement& e, std::string_view name, int defaultValue);
Value attributeNumberBoolValueForName(const PVXMLElement& e, std::string_view name, bool defaultValue);
// Every attribute's name mapped to its text.
Dictionary attributesAsDictionary(const PVXMLElement& e);

void addNamespaceWithPrefix(PVXMLElement& e, std::string_view prefix, std::string_view uri);
std::optional<std::string> namespaceStringValueForPrefix(const PVXMLElement& e, std::string_view prefix);
std::string namespaceStringValueForPrefix(const PVXMLElement& e, std::string_view prefix, std::string_view defaultValue);

// The platform's text conversions: leading number after blanks, 0 without one.
int textIntValue(std::string_view s);
// True when the first character after blanks, one sign and leading zeros is Y, y, T, t or a digit
// from 1 to 9.
bool textBoolValue(std::string_view s);
// Plain decimal only: hexadecimal, infinity and NaN spellings give 0.
double textDoubleValue(std::string_view s);

}  // namespace pv
