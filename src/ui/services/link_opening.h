// Links a person opens from a screen (a number, an e-mail address, a page,
// a place) go to the desktop's programs; when none takes that kind of link,
// a notice says so instead of nothing happening.
#pragma once

#include <string>

namespace pv {

// True when a program took the link.
bool openLinkOrTell(const std::string& url);

// What the notice says for the link's kind.
std::string cannotOpenLinkMessage(const std::string& url);

}  // namespace pv
