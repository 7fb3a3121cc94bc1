#include "core/paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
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
    if (fs::is_directory(dir, ec)) return true;
    // Every level made here is the user's alone, like the files it will hold.
    fs::path level;
    for (const auto& part : dir) {
        level /= part;
        if (fs::is_directory(level, ec)) continue;
        if (::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return fs::is_directory(dir, ec);
}

std::optional<fs::path> setAside(const fs::path& file, std::string_view suffix) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(file, ec))) return std::nullopt;
    for (int n = 1; n <= 100; ++n) {
        const fs::path aside = file.string() + std::string(suffix) + (n > 1 ? "." + std::to_string(n) : "");
        if (fs::exists(fs::symlink_status(aside, ec))) continue;
        if (::rename(file.c_str(), aside.c_str()) != 0) return std::nullopt;
        ::chmod(aside.c_str(), 0600);
        return aside;
    }
    return std::nullopt;
}

}  // namespace pv::Paths
