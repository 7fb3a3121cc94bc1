// A proxy script's FindProxyForURL(url, host), with the usual helper
// functions, in an embedded JavaScript engine, in the calling process. The
// client never calls this itself: the parlavox-pac helper program does (see
// proxy_auto_config.h), so that a script that loops or crashes is its own
// process's problem.
#pragma once

#include <string>

namespace pv {

// "=" + the text the function returned, or "!" + why there is none.
std::string evaluatePacScript(const std::string& script, const std::string& url, const std::string& host);

}  // namespace pv
