#include "app/support/local_service_with_push.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace pv::test {

namespace {

// Names the registry of the test process that started this one (a whole
// second phone), whose pushes come through it.
constexpr const char* kInherited = "PV_TEST_PUSH_REGISTRY";

// The registry holds the phones' push sockets: a folder of the process's
// own (mkdtemp makes it the user's alone), gone when the process ends.
struct ProcessRegistry {
    ProcessRegistry() {
        if (const char* inherited = std::getenv(kInherited); inherited && *inherited) {
            path = inherited;
            return;
        }
        std::string pattern = (std::filesystem::temp_directory_path() / "pv-push-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path = pattern;
        owned = true;
        ::setenv("PARLAVOX_PUSH_DIR", path.c_str(), 1);
        ::setenv(kInherited, path.c_str(), 1);
    }
    ~ProcessRegistry() {
        std::error_code ec;
        if (owned) std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path path;
    bool owned = false;
};

// Made while the process starts, before main: no thread runs yet.
const ProcessRegistry gRegistry;

void empty(const std::filesystem::path& folder) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        std::filesystem::remove_all(entry.path(), ec);
}

}  // namespace

const std::filesystem::path& pushRegistry() { return gRegistry.path; }

std::unique_ptr<LocalService> startLocalServiceWithPush(std::string* error) {
    empty(pushRegistry());
    LocalServiceOptions options;
    options.pushRegistry = pushRegistry();
    auto service = std::make_unique<LocalService>(options);
    if (!service->start(error)) return nullptr;
    return service;
}

void forgetPushRegistry() { empty(pushRegistry()); }

}  // namespace pv::test
