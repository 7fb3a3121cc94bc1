// Proxy auto-configuration: a script's FindProxyForURL(url, host) run with the
// usual helper functions in an embedded JavaScript engine. The script runs in
// a helper program of ours (parlavox-pac), started afresh for each run, so
// that one that loops or crashes cannot hang or take down the client; it is
// killed when its time is up.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/run_loop.h"
#include "platform/network/url.h"

namespace pv {

// The helper program's file name.
inline constexpr char kProxyAutoConfigHelper[] = "parlavox-pac";

struct ProxyChoice {
    // Socks is version 5; version 4 is named so that it is refused, not
    // spoken as 5.
    enum class Kind { Direct, Http, Socks, Socks4 };
    Kind kind = Kind::Direct;
    std::string host;
    int port = 0;
    bool operator==(const ProxyChoice&) const = default;
};

// "PROXY a:1; SOCKS b:2; DIRECT" into choices; unknown entries are skipped.
// SOCKS and SOCKS5 are version 5, SOCKS4 version 4.
std::vector<ProxyChoice> parseProxyAutoConfigResult(std::string_view result);

// Calls back on the loop's thread with the choices, or nullopt when the script
// failed, threw, returned no text or ran out of time.
void evaluateProxyAutoConfig(RunLoop& loop, std::string script, const Url& url, std::chrono::milliseconds timeLimit,
                             std::function<void(std::optional<std::vector<ProxyChoice>>)> done);

// The system's proxies from the environment (http_proxy, https_proxy,
// all_proxy, no_proxy, in lower or upper case): empty for a direct
// connection. A proxy URL's scheme names its kind: socks4:// and socks4a://
// SOCKS version 4, the other socks schemes (socks://, socks5://, socks5h://)
// version 5, any other an HTTP proxy.
using EnvironmentLookup = std::function<const char*(const char* name)>;
std::vector<ProxyChoice> environmentProxiesForURL(const Url& url);
std::vector<ProxyChoice> environmentProxiesForURL(const Url& url, const EnvironmentLookup& lookup);

}  // namespace pv
