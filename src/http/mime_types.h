// The system's MIME database: the type of a file extension, from
// /etc/mime.types and from shared-mime-info's globs, read once.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pv {

// The type for an extension (without the dot, any case); none when the
// database has none.
std::optional<std::string> mimeTypeForExtension(std::string_view extension);

// The files read; tests point them elsewhere before the first look-up.
void setMimeDatabaseFiles(std::string mimeTypes, std::string globs2);

}  // namespace pv
