// libFuzzer target for the capabilities verifier: any disco#info answer.
// Promises: the verification string, when there is one, is 28 characters
// of Base64, does not change when the answer is written out and read again
// (when the written text parses), and does not depend on the order of its
// identities, its features or its forms of different form types. Forms of
// one form type keep their order: the rules sort forms by form type alone
// and allow repeats.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "chat/core/element_xmpp_additions.h"
#include "chat/extensions/xep_namespaces.h"
#include "chat/extensions/xmpp_capabilities_hash.h"

namespace {
[[noreturn]] void broken(const char* promise, const std::string& detail) {
    std::fprintf(stderr, "caps_verifier_fuzz: %s: %s\n", promise, detail.c_str());
    std::abort();
}

pv::PVXMLElementPtr emptyQuery() {
    return pv::PVXMLElement::elementWithXMLString("<query xmlns='http://jabber.org/protocol/disco#info'/>");
}

// What the form adds to the verification text begins with its form type and
// "<" (a "<" inside a value is escaped); empty for a form without one.
std::string formTypeOf(const pv::PVXMLElement& form) {
    auto alone = emptyQuery();
    alone->addChild(form.copy());
    const auto text = pv::capabilitiesVerificationText(*alone);
    if (!text) return {};
    return text->substr(0, text->find('<') + 1);
}

// The answer with its children in reverse order, except that forms of one
// form type keep their order among themselves.
pv::PVXMLElementPtr reordered(const pv::PVXMLElement& query) {
    auto out = emptyQuery();
    std::set<void*> formRecords;
    std::vector<std::pair<std::string, pv::PVXMLElementPtr>> forms;
    for (const auto& form : query.elementsForLocalName(std::string("x"), std::string(pv::kXEP0004DataFormsNamespace))) {
        formRecords.insert(form->genericPtr());
        forms.emplace_back(formTypeOf(*form), form);
    }
    const auto kids = query.children();
    for (auto it = kids.rbegin(); it != kids.rend(); ++it)
        if (!formRecords.count((*it)->genericPtr()))
            if (auto copy = (*it)->copy()) out->addChild(copy);
    std::stable_sort(forms.begin(), forms.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [type, form] : forms)
        if (auto copy = form->copy()) out->addChild(copy);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string children(reinterpret_cast<const char*>(data), size);
    auto query = pv::PVXMLElement::elementWithXMLString("<query xmlns='http://jabber.org/protocol/disco#info'>" +
                                                        children + "</query>");
    if (!query) return 0;
    const auto hash = pv::hashCapabilitiesFromQuery(query.get());
    if (!hash) return 0;
    if (hash->size() != 28 || hash->back() != '=') broken("not a SHA-1 in Base64", *hash);
    // Text the writer cannot make well-formed again (a namespace name with a
    // "<" in it is written as it is) says nothing about the verifier.
    auto reread = pv::PVXMLElement::elementWithXMLString(pv::compactXMLString(*query));
    if (reread && pv::hashCapabilitiesFromQuery(reread.get()) != hash) broken("changes when read again", children);
    if (pv::hashCapabilitiesFromQuery(reordered(*query).get()) != hash) broken("depends on the order", children);
    return 0;
}
