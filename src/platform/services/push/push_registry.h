// Where a desktop's push deliveries find a device: each running program
// publishes its device token in a per-user folder as a link to its
// notification socket, so that a sender who knows only the token (as a push
// service would) reaches the right program. The folder is
// $PARLAVOX_PUSH_DIR, else $XDG_RUNTIME_DIR/parlavox-push, else
// /tmp/parlavox-push-<uid>; it must belong to the user and be closed to
// everyone else, or it is refused.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pv::push {

// A device token: 64 lower-case hexadecimal digits (32 bytes).
bool isValidToken(const std::string& token);

// The folder, created when missing; nothing (and the reason) when it is
// unsafe or cannot be made.
std::optional<std::filesystem::path> registryDirectory(std::string* why = nullptr);

// Makes the token lead to the socket (replacing an earlier entry).
bool publish(const std::string& token, const std::filesystem::path& socket, std::string* why = nullptr);
// Removes the token's entry when it still leads to the socket.
void withdraw(const std::string& token, const std::filesystem::path& socket);
// The socket a token leads to.
std::optional<std::filesystem::path> lookup(const std::string& token, std::string* why = nullptr);

// A notification for a device that is not running waits in the folder, as
// a push service keeps one for a phone that is off: the latest only, until
// the device registers again and takes it.
bool keep(const std::string& token, std::string_view payload, std::string* why = nullptr);
std::optional<std::string> takeKept(const std::string& token);

}  // namespace pv::push
