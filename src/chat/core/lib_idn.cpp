/*
 * Runs one of three libidn stringprep profiles over an optional text, in place, in a 1024-byte
 * stack buffer; the node, domain and resource entry points differ only in the profile they pass.
 */
#include "chat/core/lib_idn.h"

#include <stringprep.h>

#include <cstring>

namespace pv::LibIDN {

namespace {
std::optional<std::string> prepare(const std::optional<std::string>& in, const Stringprep_profile* profile) {
    if (!in) return std::nullopt;
    char buffer[1024];
    // The text and its terminating NUL must both fit, so 1023 bytes is the longest input accepted.
    if (in->size() >= sizeof buffer) return std::nullopt;
    // An embedded NUL would cut the text short; such a part is refused.
    if (std::memchr(in->data(), 0, in->size())) return std::nullopt;
    std::memcpy(buffer, in->c_str(), in->size() + 1);
    // Fails when the prepared text plus its NUL outgrows the buffer.
    if (stringprep(buffer, sizeof buffer, Stringprep_profile_flags(0), profile) != STRINGPREP_OK) return std::nullopt;
    return std::string(buffer);
}
}  // namespace

std::optional<std::string> prepNode(const std::optional<std::string>& node) {
    return prepare(node, stringprep_xmpp_nodeprep);
}

std::optional<std::string> prepDomain(const std::optional<std::string>& domain) {
    return prepare(domain, stringprep_nameprep);
}

std::optional<std::string> prepResource(const std::optional<std::string>& resource) {
    return prepare(resource, stringprep_xmpp_resourceprep);
}

}  // namespace pv::LibIDN
