/*
 * Reads the microblog settings on every call, with nothing cached. One function gives the base
 * address, and the other decides whether a URL may carry sign-in secrets.
 */
#include "microblog/microblog_server.h"

#include "platform/services/user_defaults.h"

namespace pv {

std::string microblogServer() {
    std::string base = UserDefaults::standard().stringForKey(kMicroblogServerSetting).value_or("");
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base.empty() ? kDefaultMicroblogServer : base;
}

std::optional<Error> clearTextRefusal(const Url& url) {
    // Any non-HTTPS scheme is refused unless the plain-HTTP setting is on.
    if (url.isHttps() || UserDefaults::standard().boolForKey(kMicroblogAllowPlainHTTPSetting)) return std::nullopt;
    return Error::make(MicroblogRequestErrorDomain, kPlainHTTPRefusedError,
                       "Refused to send the microblog sign-in to " + url.scheme() + "://" + url.host() +
                           " unencrypted; use an https:// address (or turn on " + kMicroblogAllowPlainHTTPSetting +
                           " for a local service)");
}

}  // namespace pv
