// The whole local service as the desktop runs it for this process's phones:
// pushes go through a registry folder of the test's own, which the phones
// find through PARLAVOX_PUSH_DIR.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "peers/local_service/local_service.h"

namespace pv::test {

// Started, or null with the reason in error.
std::unique_ptr<LocalService> startLocalServiceWithPush(const std::filesystem::path& registry, std::string* error);

// The phones of later tests find no registry of this one.
void forgetPushRegistry();

}  // namespace pv::test
