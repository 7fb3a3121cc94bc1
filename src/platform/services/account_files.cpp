/*
 * Closes group and other permissions on the account's data folders and on the regular files and
 * sockets directly in them. narrow takes the list from folders, skips links and non-directories,
 * and passes each path to narrowOne. narrowOne checks the path, chmods it, logs the change and
 * appends the path to the result.
 */
#include "platform/services/account_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "core/log.h"
#include "core/paths.h"

namespace pv::account_files {

namespace fs = std::filesystem;

namespace {

constexpr mode_t kOthers = S_IRWXG | S_IRWXO;

// lstat: a link is never followed out of the home.
bool narrowOne(const fs::path& path, std::vector<fs::path>& narrowed) {
    struct stat st {};
    // A path that cannot be read, is a link, or has no group or other bit is left alone and not
    // reported.
    if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode) || !(st.st_mode & kOthers)) return false;
    // Example: 0755 becomes 0700, while setuid, setgid and sticky bits are kept.
    const mode_t mode = st.st_mode & 07777;
    if (::chmod(path.c_str(), mode & ~kOthers) != 0) {
        log::writef(log::Level::Warning, "%s is readable by others and cannot be narrowed: %s", path.c_str(),
                    std::strerror(errno));
        return false;
    }
    log::writef(log::Level::Info, "%s was open to others (%04o); now %04o", path.c_str(), static_cast<unsigned>(mode),
                static_cast<unsigned>(mode & ~kOthers));
    narrowed.push_back(path);
    return true;
}

}  // namespace

std::vector<fs::path> folders() {
    const fs::path library = Paths::library();
    return {Paths::documents(), library,          Paths::preferences(), library / "Logs",
            library / "Push",   library / "AddressBook", Paths::caches()};
}

std::vector<fs::path> narrow() {
    std::vector<fs::path> narrowed;
    for (const fs::path& folder : folders()) {
        std::error_code ec;
        // The error_code forms let a missing folder count as not a directory, so it is skipped
        // instead of throwing.
        if (fs::is_symlink(folder, ec) || !fs::is_directory(folder, ec)) continue;
        narrowOne(folder, narrowed);
        if (folder == Paths::caches()) continue;
        for (const auto& entry : fs::directory_iterator(folder, ec)) {
            std::error_code typeError;
            const auto type = entry.symlink_status(typeError).type();
            if (type == fs::file_type::regular || type == fs::file_type::socket) narrowOne(entry.path(), narrowed);
        }
    }
    return narrowed;
}

}  // namespace pv::account_files
