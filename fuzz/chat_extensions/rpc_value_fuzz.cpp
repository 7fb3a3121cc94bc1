// libFuzzer target for the Jabber-RPC value reader: any text inside a
// response IQ. Promises: the reader gives a value or an error, never both;
// a value it gives, written back and read again, is the same value.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "chat/core/element_xmpp_additions.h"
#include "chat/extensions/xmpp_iq_jabber_rpc.h"
#include "chat/extensions/xmpp_iq_jabber_rpc_response.h"

namespace {
[[noreturn]] void broken(const char* promise, const std::string& detail) {
    std::fprintf(stderr, "rpc_value_fuzz: %s: %s\n", promise, detail.c_str());
    std::abort();
}

pv::XMPPIQ wrap(const std::string& body) {
    return pv::XMPPIQ::iqFromElement(pv::PVXMLElement::elementWithXMLString(
        "<iq type='result' id='1'><query xmlns='jabber:iq:rpc'><methodResponse><params><param>" + body +
        "</param></params></methodResponse></query></iq>"));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    auto iq = wrap(body);
    if (!iq.element()) return 0;
    pv::Error error;
    const auto value = pv::methodResponse(iq, &error);
    if (value && error.code != 0) broken("a value and an error", body);
    if (!value) {
        if (error.domain != pv::RFJabberRPCErrorDomain) broken("no value without an error", body);
        return 0;
    }
    auto element = pv::valueElementFromObject(*value);
    if (!element) return 0;  // nothing to write (never from a read value but an empty one)
    const auto again = pv::methodResponse(wrap(pv::compactXMLString(*element)));
    // Dates are read back in the device's zone, to the second: compare the text form.
    if (!again || pv::compactXMLString(*pv::valueElementFromObject(*again)) != pv::compactXMLString(*element))
        broken("a value does not survive writing and reading", body);
    return 0;
}
