// The verification string of a service-discovery answer (XEP-0115): the
// Base64 SHA-1 digest of its identities, features and extended forms in
// their canonical order. nullopt for an answer that has none: a repeated
// identity or feature, or a form whose FORM_TYPE values differ.
#pragma once

#include <optional>
#include <string>

#include "chat/xml/pv_xml_node.h"

namespace pv {

std::optional<std::string> hashCapabilitiesFromQuery(const PVXMLElement* query);

// The text that is hashed, for diagnostics; nullopt as above.
std::optional<std::string> capabilitiesVerificationText(const PVXMLElement& query);

}  // namespace pv
