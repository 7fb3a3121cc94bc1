// Where the microblog service is: one base address for the OAuth endpoints
// and the REST API, the setting "microblogServer" (HTTPS by default). The
// token replies, signed requests and the sign-in page carry the secrets of
// the user's sign-in, so they go over plain HTTP only where the setting
// "microblogAllowPlainHTTP" (off by default) allows it: a local service.
#pragma once

#include <optional>
#include <string>

#include "core/error.h"
#include "platform/network/url.h"

namespace pv {

inline constexpr const char* kMicroblogServerSetting = "microblogServer";
inline constexpr const char* kDefaultMicroblogServer = "https://api.t.sina.com.cn";
inline constexpr const char* kMicroblogAllowPlainHTTPSetting = "microblogAllowPlainHTTP";

inline constexpr const char* MicroblogRequestErrorDomain = "MicroblogRequestErrorDomain";
inline constexpr long kPlainHTTPRefusedError = 1;

// The setting without a trailing "/", else the default.
std::string microblogServer();

// Why a request that carries the sign-in's secrets (a signed request, the
// sign-in page and what its form posts) must not be sent to the URL: it
// would travel in clear (plain HTTP while the setting is off). None when it
// may go.
std::optional<Error> clearTextRefusal(const Url& url);

}  // namespace pv
