#include "microblog/microblog_server.h"

#include "platform/services/user_defaults.h"

namespace pv {

std::string microblogServer() {
    std::string base = UserDefaults::standard().stringForKey(kMicroblogServerSetting).value_or("");
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base.empty() ? kDefaultMicroblogServer : base;
}

}  // namespace pv
