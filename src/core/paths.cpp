#include "core/paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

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

namespace {

bool present(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

}  // namespace

std::optional<fs::path> setAside(const fs::path& file, std::string_view suffix,
                                 std::initializer_list<std::string_view> companions, std::string* why) {
    const auto failed = [&](std::string reason) -> std::optional<fs::path> {
        if (why) *why = std::move(reason);
        return std::nullopt;
    };
    if (!present(file)) return failed(file.string() + " is gone");
    std::vector<std::string_view> moving;
    for (std::string_view c : companions)
        if (present(file.string() + std::string(c))) moving.push_back(c);
    // A free name for the file and every companion alike.
    std::optional<fs::path> aside;
    for (int n = 1; n <= 100 && !aside; ++n) {
        const fs::path candidate = file.string() + std::string(suffix) + (n > 1 ? "." + std::to_string(n) : "");
        bool free = !present(candidate);
        for (std::string_view c : companions) free = free && !present(candidate.string() + std::string(c));
        if (free) aside = candidate;
    }
    if (!aside) return failed("no free name beside " + file.string());
    // Companions first, the file last: until the file has moved, nothing
    // would take its place.
    std::vector<std::pair<fs::path, fs::path>> steps;
    for (std::string_view c : moving)
        steps.emplace_back(file.string() + std::string(c), aside->string() + std::string(c));
    steps.emplace_back(file, *aside);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const auto& [from, to] = steps[i];
        if (::rename(from.c_str(), to.c_str()) != 0) {
            const std::string reason =
                "cannot move " + from.string() + " to " + to.string() + ": " + std::strerror(errno);
            // What has moved goes back: all of them or none.
            while (i-- > 0) ::rename(steps[i].second.c_str(), steps[i].first.c_str());
            return failed(reason);
        }
        ::chmod(to.c_str(), 0600);
    }
    return aside;
}

}  // namespace pv::Paths
