// The softphone settings as the bridge reads them from the user defaults.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pv::sip_settings {

// The user's line, written from the account server's replies; the
// account's keys (account/account_keys.h) list them with the others.
inline constexpr const char* kLineNumberKey = "username";
inline constexpr const char* kLinePasswordKey = "password";

std::string string(std::string_view key);  // empty when unset
std::int64_t integer(std::string_view key);
bool flag(std::string_view key);

// The comma-separated entries of a text, each trimmed of white space, empty
// ones left out.
std::vector<std::string> splitList(std::string_view text);

}  // namespace pv::sip_settings
