// What the contact and detail screens ask of the application shell, each
// answered sensibly while no shell runs (a screen shown on its own).
#pragma once

#include <optional>
#include <string>

namespace pv {

// Whether a friend shows as online; offline without a shell.
bool friendOnlineMark(int kvId, bool isSupportPush);
// The shell's normalised form of a number (the number itself without a shell).
std::string normalizedPhoneNumber(const std::string& number);
// The user's own account meta under the user-defaults key.
std::optional<std::string> ownAccountMeta(const char* key);

}  // namespace pv
