/*
 * Builds the XEP-0115 verification text of a disco#info query, then hashes it with SHA-1 and
 * encodes the digest as base64. The text has identities as category/type/lang/name, then feature
 * vars, then data forms ordered by FORM_TYPE, each entry ending in "<". A repeated identity or
 * feature, or a form whose FORM_TYPE values disagree, makes the result nullopt, so no hash comes
 * out for that query.
 */
#include "chat/extensions/xmpp_capabilities_hash.h"

#include <algorithm>
#include <set>
#include <tuple>
#include <vector>

#include "chat/core/data_xmpp_stream_additions.h"
#include "chat/core/element_xmpp_additions.h"
#include "chat/extensions/xep_namespaces.h"

namespace pv {

namespace {

// Only '<', the entry separator, is replaced. Every other character passes through unchanged.
std::string escaped(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (c == '<')
            out += "&lt;";
        else
            out += c;
    }
    return out;
}

// An attribute, escaped; a missing one counts as empty.
std::string attribute(const PVXMLElement& e, std::string_view name) {
    return escaped(attributeStringValueForName(e, name).value_or(""));
}

std::string text(const PVXMLNode& e) { return e.stringValue().value_or(""); }

// The form's FORM_TYPE text with its "<" (empty without one); nullopt when
// its values disagree.
std::optional<std::string> extractFormTypeValue(const PVXMLElement& form) {
    // The first field with var FORM_TYPE, type hidden and at least one value decides the result.
    // Fields that fail any of these checks are skipped.
    for (const auto& field : form.elementsForName(std::string("field"))) {
        if (attributeStringValueForName(*field, "var") != "FORM_TYPE") continue;
        if (attributeStringValueForName(*field, "type") != "hidden") continue;
        const auto values = field->elementsForName(std::string("value"));
        if (values.empty()) continue;
        const std::string first = text(*values.front());
        for (const auto& v : values)
            if (text(*v) != first) return std::nullopt;
        // Every value equals the first, so the last one stands for all of them. Example: values
        // "a","a" give "a<", and values "a","b" give nullopt.
        return escaped(text(*values.back())) + "<";
    }
    // "" means the form has no FORM_TYPE, and such a form is left out of the text further down.
    return std::string();
}

// Returns false for an entry already seen, which makes the whole text nullopt.
bool appendUnique(std::string& s, std::set<std::string>& seen, std::string entry) {
    if (!seen.insert(entry).second) return false;
    s += entry;
    return true;
}

}  // namespace

std::optional<std::string> capabilitiesVerificationText(const PVXMLElement& query) {
    std::string s;
    std::set<std::string> seen;

    using Identity = std::tuple<std::string, std::string, std::string, std::string>;
    std::vector<Identity> identities;
    for (const auto& i : query.elementsForName(std::string("identity")))
        identities.emplace_back(attribute(*i, "category"), attribute(*i, "type"), attribute(*i, "xml:lang"),
                                attribute(*i, "name"));
    // Tuples compare by category, then type, lang and name, each compared bytewise.
    std::stable_sort(identities.begin(), identities.end());
    for (const auto& [category, type, lang, name] : identities)
        if (!appendUnique(s, seen, category + "/" + type + "/" + lang + "/" + name + "<")) return std::nullopt;

    // Duplicates are checked among features alone, so a feature never clashes with an identity
    // entry.
    seen.clear();
    std::vector<std::string> features;
    for (const auto& f : query.elementsForName(std::string("feature"))) features.push_back(attribute(*f, "var"));
    std::stable_sort(features.begin(), features.end());
    for (const auto& var : features)
        if (!appendUnique(s, seen, var + "<")) return std::nullopt;

    std::vector<std::pair<std::string, PVXMLElementPtr>> forms;
    for (const auto& x : query.elementsForLocalName(std::string("x"), std::string(kXEP0004DataFormsNamespace))) {
        auto formType = extractFormTypeValue(*x);
        if (!formType) return std::nullopt;
        forms.emplace_back(std::move(*formType), x);
    }
    // Forms with equal FORM_TYPE keep their document order.
    std::stable_sort(forms.begin(), forms.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [formType, form] : forms) {
        if (formType.empty()) continue;
        s += formType;
        std::vector<std::pair<std::string, PVXMLElementPtr>> fields;
        for (const auto& f : form->elementsForName(std::string("field"))) fields.emplace_back(attribute(*f, "var"), f);
        std::stable_sort(fields.begin(), fields.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [var, field] : fields) {
            // The FORM_TYPE field is not repeated. Field vars are not checked for duplicates, and
            // each field's values are escaped and sorted.
            if (var == "FORM_TYPE") continue;
            s += var + "<";
            std::vector<std::string> values;
            for (const auto& v : field->elementsForName(std::string("value"))) values.push_back(escaped(text(*v)));
            std::stable_sort(values.begin(), values.end());
            for (const auto& v : values) s += v + "<";
        }
    }
    return s;
}

// A null query gives nullopt, the same result as a query whose text cannot be built.
std::optional<std::string> hashCapabilitiesFromQuery(const PVXMLElement* query) {
    if (!query) return std::nullopt;
    auto s = capabilitiesVerificationText(*query);
    if (!s) return std::nullopt;
    return base64Encoded(sha1Digest(*s));
}

}  // namespace pv
