// libFuzzer target for XMPP addresses. The input is one address text, or
// with a 0 byte, an address text and a resource. Every address built must
// keep the promises of its type: a domain that is not empty and has no "@",
// a resource that is absent or not empty, bare and full texts made of its
// parts, a bare address without resource, and an archive that reads back
// equal.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "chat/core/xmpp_jid.h"

namespace {

[[noreturn]] void broken(const char* promise, const std::string& detail) {
    std::fprintf(stderr, "xmpp_jid_fuzz: %s: %s\n", promise, detail.c_str());
    std::abort();
}

void check(const std::optional<pv::XMPPJID>& jid) {
    if (!jid) return;
    const std::string full = jid->full();
    if (jid->domain().empty() || jid->domain().find('@') != std::string::npos) broken("bad domain", full);
    if (jid->resource() && jid->resource()->empty()) broken("empty resource", full);
    std::string bare = jid->user() ? *jid->user() + "@" + jid->domain() : jid->domain();
    if (jid->bare() != bare) broken("bare text", full);
    if (full != (jid->resource() ? bare + "/" + *jid->resource() : bare)) broken("full text", full);
    if (jid->isFull() != jid->resource().has_value()) broken("isFull", full);
    const pv::XMPPJID b = jid->bareJID();
    if (b.resource() || b.bare() != jid->bare()) broken("bare address", full);
    for (const pv::Value& archive : {jid->encodeKeyed(), jid->encodeSequential()}) {
        auto back = pv::XMPPJID::decode(archive);
        if (!back || !(*back == *jid) || back->hash() != jid->hash()) broken("archive round trip", full);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const auto cut = input.find('\0');
    const std::string text = input.substr(0, cut);
    check(pv::XMPPJID::jidWithString(text));
    std::optional<std::string> user, domain, resource;
    const bool parsed = pv::XMPPJID::parse(text, &user, &domain, &resource);
    if (parsed != pv::XMPPJID::jidWithString(text).has_value()) broken("parse and jidWithString disagree", text);
    if (!parsed && (user || domain || resource)) broken("failed parse filled its outputs", text);
    if (cut != std::string::npos) {
        const std::string rest = input.substr(cut + 1);
        const auto second = rest.find('\0');
        check(pv::XMPPJID::jidWithString(text, rest.substr(0, second)));
        if (second != std::string::npos)
            check(pv::XMPPJID::jidWithUser(text, rest.substr(0, second), rest.substr(second + 1)));
        else
            check(pv::XMPPJID::jidWithUser(std::nullopt, text, rest));
    }
    return 0;
}
