#include "app/support/local_service_with_push.h"

#include <sys/stat.h>

#include <cstdlib>

namespace pv::test {

std::unique_ptr<LocalService> startLocalServiceWithPush(const std::filesystem::path& registry, std::string* error) {
    // The registry holds the phones' push sockets: theirs alone.
    ::chmod(registry.c_str(), 0700);
    ::setenv("PARLAVOX_PUSH_DIR", registry.c_str(), 1);
    LocalServiceOptions options;
    options.pushRegistry = registry;
    auto service = std::make_unique<LocalService>(options);
    if (!service->start(error)) return nullptr;
    return service;
}

void forgetPushRegistry() { ::unsetenv("PARLAVOX_PUSH_DIR"); }

}  // namespace pv::test
