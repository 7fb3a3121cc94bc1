/*
 * Free helpers over PVXMLElement for namespaced element creation, first-child lookup,
 * default-namespace access, attribute reading with conversions, and the two text forms. The
 * text-to-number parsers read the leading number after blanks and give 0 or false when none is
 * found.
 */
#include "chat/core/element_xmpp_additions.h"

#include <cctype>
#include <climits>
#include <cstdlib>

namespace pv {

PVXMLElementPtr elementWithNameXmlns(std::string_view name, std::string_view uri) {
    auto e = PVXMLNode::elementWithName(name);
    // A null element from elementWithName is returned as is, without a namespace.
    if (e) setXmlns(*e, uri);
    return e;
}

PVXMLElementPtr elementForName(const PVXMLElement& e, std::string_view name) {
    auto list = e.elementsForName(std::string(name));
    // Only the first match is returned when several children share the name.
    return list.empty() ? nullptr : list.front();
}

PVXMLElementPtr elementForName(const PVXMLElement& e, std::string_view name, std::string_view uri) {
    // Matches by local name and namespace URI, whatever prefix the child uses.
    auto list = e.elementsForLocalName(std::string(name), std::string(uri));
    return list.empty() ? nullptr : list.front();
}

std::optional<std::string> xmlns(const PVXMLElement& e) {
    // The default namespace is the declaration with the empty prefix.
    auto ns = e.namespaceForPrefix(std::string());
    return ns ? ns->stringValue() : std::nullopt;
}

void setXmlns(PVXMLElement& e, std::string_view uri) { e.addNamespace(PVXMLNode::namespaceWithName("", uri)); }

std::string prettyXMLString(const PVXMLNode& e) { return e.XMLStringWithOptions(PVXMLNodePrettyPrint); }

std::string compactXMLString(const PVXMLNode& e) { return e.XMLStringWithOptions(PVXMLNodeCompactEmptyElement); }

void addAttributeWithName(PVXMLElement& e, std::string_view name, std::string_view value) {
    e.addAttribute(PVXMLNode::attributeWithName(name, value));
}

std::optional<std::string> attributeStringValueForName(const PVXMLElement& e, std::string_view name) {
    auto a = e.attributeForName(name);
    return a ? a->stringValue() : std::nullopt;
}

std::string attributeStringValueForName(const PVXMLElement& e, std::string_view name, std::string_view def) {
    auto a = e.attributeForName(name);
    if (!a) return std::string(def);
    // The default applies only when the attribute is absent. A present attribute with no text
    // gives "".
    return a->stringValue().value_or("");
}

// Example: "  -12abc" gives -12, and "abc" gives 0.
int textIntValue(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    long long v = 0;
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
        v = v * 10 + (s[i] - '0');
        // The value is capped at INT_MAX + 1 while digits accumulate, so long digit runs cannot
        // overflow. "-2147483648" then negates to exactly INT_MIN, while "99999999999" ends as
        // INT_MAX.
        if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) v = -v;
    if (v > INT_MAX) v = INT_MAX;
    if (v < INT_MIN) v = INT_MIN;
    return static_cast<int>(v);
}

bool textBoolValue(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    while (i < s.size() && s[i] == '0') ++i;
    if (i >= s.size()) return false;
    const char c = s[i];
    // Only the first remaining character counts: "yes" and "Tx" are true, "no" is false.
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

double textDoubleValue(std::string_view s) {
    std::string text(s);
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    // Only a plain decimal form: no hexadecimal, infinity or NaN spellings.
    std::size_t j = i;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    // There must be a digit or "." after the optional sign, so "inf" and "nan" give 0.0.
    if (j >= text.size() || !(std::isdigit(static_cast<unsigned char>(text[j])) || text[j] == '.')) return 0.0;
    if (text.compare(j, 2, "0x") == 0 || text.compare(j, 2, "0X") == 0) return 0.0;
    // Parsing starts at the sign, so " -.5" gives -0.5.
    return std::strtod(text.c_str() + i, nullptr);
}

namespace {
// Unlike a missing attribute, a present one with no text reads as "". The default overloads below
// therefore use their default only for absent attributes.
std::optional<std::string> valueOf(const PVXMLElement& e, std::string_view name) {
    auto a = e.attributeForName(name);
    if (!a) return std::nullopt;
    return a->stringValue().value_or("");
}
}  // namespace

int attributeIntValueForName(const PVXMLElement& e, std::string_view name) {
    return textIntValue(valueOf(e, name).value_or(""));
}
bool attributeBoolValueForName(const PVXMLElement& e, std::string_view name) {
    return textBoolValue(valueOf(e, name).value_or(""));
}
float attributeFloatValueForName(const PVXMLElement& e, std::string_view name) {
    return static_cast<float>(textDoubleValue(valueOf(e, name).value_or("")));
}
double attributeDoubleValueForName(const PVXMLElement& e, std::string_view name) {
    return textDoubleValue(valueOf(e, name).value_or(""));
}
int attributeIntValueForName(const PVXMLElement& e, std::string_view name, int def) {
    auto v = valueOf(e, name);
    return v ? textIntValue(*v) : def;
}
bool attributeBoolValueForName(const PVXMLElement& e, std::string_view name, bool def) {
    auto v = valueOf(e, name);
    return v ? textBoolValue(*v) : def;
}
float attributeFloatValueForName(const PVXMLElement& e, std::string_view name, float def) {
    auto v = valueOf(e, name);
    return v ? static_cast<float>(textDoubleValue(*v)) : def;
}
double attributeDoubleValueForName(const PVXMLElement& e, std::string_view name, double def) {
    auto v = valueOf(e, name);
    return v ? textDoubleValue(*v) : def;
}
Value attributeNumberIntValueForName(const PVXMLElement& e, std::string_view name) {
    return Value(attributeIntValueForName(e, name));
}
Value attributeNumberBoolValueForName(const PVXMLElement& e, std::string_view name) {
    return Value(attributeBoolValueForName(e, name));
}
Value attributeNumberIntValueForName(const PVXMLElement& e, std::string_view name, int def) {
    return Value(attributeIntValueForName(e, name, def));
}
Value attributeNumberBoolValueForName(const PVXMLElement& e, std::string_view name, bool def) {
    return Value(attributeBoolValueForName(e, name, def));
}

Dictionary attributesAsDictionary(const PVXMLElement& e) {
    Dictionary d;
    auto attributes = e.attributes();
    d.reserve(attributes.size());
    // An attribute with no name or no text is stored under "" or with "".
    for (auto& a : attributes) d.set(a->name().value_or(""), a->stringValue().value_or(""));
    return d;
}

void addNamespaceWithPrefix(PVXMLElement& e, std::string_view prefix, std::string_view uri) {
    e.addNamespace(PVXMLNode::namespaceWithName(prefix, uri));
}

std::optional<std::string> namespaceStringValueForPrefix(const PVXMLElement& e, std::string_view prefix) {
    auto ns = e.namespaceForPrefix(std::string(prefix));
    return ns ? ns->stringValue() : std::nullopt;
}

std::string namespaceStringValueForPrefix(const PVXMLElement& e, std::string_view prefix, std::string_view def) {
    auto v = namespaceStringValueForPrefix(e, prefix);
    // The default is used only when no namespace is declared for the prefix.
    return v ? *v : std::string(def);
}

}  // namespace pv
