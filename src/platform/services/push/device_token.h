// The device token of this installation: made once from random bytes and
// kept in Library/Push/device_token under the home (readable by the user
// only), so that it stays the same across launches, as a phone's does.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace pv::push {

// Library/Push under the home: the token and the notification socket.
std::filesystem::path pushDirectory();

// The token as 64 hexadecimal digits, made when missing; nothing (and the
// reason) when it can be neither read nor made.
std::optional<std::string> deviceToken(std::string* why = nullptr);

}  // namespace pv::push
