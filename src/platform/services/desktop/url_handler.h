// Opening a URL with the program the desktop registered for its scheme
// (tel:, sms:, mailto:...), the way xdg-open finds it: the desktop's
// mimeapps.list files name a desktop entry for "x-scheme-handler/<scheme>",
// whose Exec line gives the command. The command runs with the URL as one
// argument of its own; no shell ever sees the URL.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pv::desktop {

// The desktop entry registered for the scheme, when there is one.
std::optional<std::filesystem::path> schemeHandler(const std::string& scheme);

// The entry's Exec line as arguments, with the URL in place of its field
// code; nothing when the entry is hidden, has no Exec line or the line is
// malformed.
std::optional<std::vector<std::string>> handlerCommand(const std::filesystem::path& desktopEntry,
                                                       const std::string& url);

// Starts the scheme's handler with the URL; false, with the reason, when
// there is none or it cannot be started.
bool openURL(const std::string& url, std::string* why = nullptr);

}  // namespace pv::desktop
