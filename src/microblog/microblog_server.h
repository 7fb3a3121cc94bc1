// Where the microblog service is: one base address for the OAuth endpoints
// and the REST API, the setting "microblogServer" (plain HTTP by default, as
// the service's token endpoints are; a deployment can point it at HTTPS).
#pragma once

#include <string>

namespace pv {

inline constexpr const char* kMicroblogServerSetting = "microblogServer";
inline constexpr const char* kDefaultMicroblogServer = "http://api.t.sina.com.cn";

// The setting without a trailing "/", else the default.
std::string microblogServer();

}  // namespace pv
