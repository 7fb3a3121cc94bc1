// Escaping for form bodies and HTML, and Base64 of texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pv {

// Percent-escapes every UTF-8 byte but "0"-"9", "a"-"z", "A"-"Z", "-" and
// "_" ("." and "~" too): "a.b~" gives "a%2Eb%7E".
std::string encodeAsURIComponent(std::string_view text);
// Decodes "&lt;", "&gt;", "&quot;" and "&amp;" (case-sensitive, once:
// "&amp;lt;" gives "&lt;"); any other ampersand stays.
std::string unescapeHTML(std::string_view text);
// Writes "<", ">", "&" and '"' as entities.
std::string escapeHTML(std::string_view text);
// The UTF-8 bytes in Base64 with "=" padding.
std::string base64encode(std::string_view text);
// The entry under the key in the bundle's localised information
// dictionary, the JSON object in "InfoPlist.json" of the resources folder.
std::optional<std::string> localizedString(std::string_view key);

}  // namespace pv
