// libFuzzer target for the capabilities verifier: any disco#info answer.
// Promises: the verification string, when there is one, is 28 characters
// of Base64, does not change when the answer is written out and read
// again, and does not depend on the order of its identities and features.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "chat/core/element_xmpp_additions.h"
#include "chat/extensions/xmpp_capabilities_hash.h"

namespace {
[[noreturn]] void broken(const char* promise, const std::string& detail) {
    std::fprintf(stderr, "caps_verifier_fuzz: %s: %s\n", promise, detail.c_str());
    std::abort();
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
    auto reread = pv::PVXMLElement::elementWithXMLString(pv::compactXMLString(*query));
    if (!reread || pv::hashCapabilitiesFromQuery(reread.get()) != hash) broken("changes when read again", children);
    // The same answer with its children in reverse order.
    auto reversed = pv::PVXMLElement::elementWithXMLString("<query xmlns='http://jabber.org/protocol/disco#info'/>");
    auto kids = query->children();
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
        auto copy = (*it)->copy();
        if (copy) reversed->addChild(copy);
    }
    if (pv::hashCapabilitiesFromQuery(reversed.get()) != hash) broken("depends on the order", children);
    return 0;
}
