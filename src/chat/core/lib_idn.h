// String preparation of the three parts of an XMPP address through libidn.
#pragma once

#include <optional>
#include <string>

namespace pv::LibIDN {

// nullopt for a missing input, a prohibited character, a bidirectional
// violation, or a text whose UTF-8 form (before or after) needs 1024 bytes.
std::optional<std::string> prepNode(const std::optional<std::string>& node);
std::optional<std::string> prepDomain(const std::optional<std::string>& domain);
std::optional<std::string> prepResource(const std::optional<std::string>& resource);

}  // namespace pv::LibIDN
