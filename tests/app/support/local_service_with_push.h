// The whole local service as the desktop runs it for this process's phones:
// pushes go through a registry folder of the test process's own, which the
// phones find through PARLAVOX_PUSH_DIR.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "peers/local_service/local_service.h"

namespace pv::test {

// The process's registry folder. It is named in the environment before any
// thread starts and never changed: a variable set or removed while the
// application's threads may read the environment can crash them.
const std::filesystem::path& pushRegistry();

// Started over an empty registry, or null with the reason in error.
std::unique_ptr<LocalService> startLocalServiceWithPush(std::string* error);

// The phones of later tests find nothing of this one's in the registry.
void forgetPushRegistry();

}  // namespace pv::test
