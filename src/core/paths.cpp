#include "core/paths.h"

#include <cstdlib>
#include <system_error>

#ifndef PV_RESOURCE_DIR
#define PV_RESOURCE_DIR "resources"
#endif

namespace pv::Paths {

namespace fs = std::filesystem;

fs::path home() {
    if (const char* h = std::getenv("PARLAVOX_HOME"); h && *h) return h;
    if (const char* u = std::getenv("HOME"); u && *u) return fs::path(u) / ".local/share/parlavox";
    return fs::temp_directory_path() / "parlavox";
}

fs::path documents() { return home() / "Documents"; }
fs::path library() { return home() / "Library"; }
fs::path caches() { return library() / "Caches"; }
fs::path preferences() { return library() / "Preferences"; }

fs::path resources() {
    if (const char* r = std::getenv("PARLAVOX_RESOURCES"); r && *r) return r;
    return PV_RESOURCE_DIR;
}

bool ensureDirectory(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    return fs::is_directory(dir, ec);
}

}  // namespace pv::Paths
