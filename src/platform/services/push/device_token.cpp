/*
 * Ensures the push folder exists with mode 0700, then returns the token stored there if it reads
 * as valid; otherwise it makes 32 random bytes, writes their 64 hex digits with mode 0600 and
 * returns them.
 */
#include "platform/services/push/device_token.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "core/crypto.h"
#include "core/paths.h"
#include "core/whole_file.h"
#include "platform/services/push/push_registry.h"

namespace pv::push {

std::filesystem::path pushDirectory() { return Paths::library() / "Push"; }

std::optional<std::string> deviceToken(std::string* why) {
    const auto dir = pushDirectory();
    if (!Paths::ensureDirectory(dir) || ::chmod(dir.c_str(), 0700) != 0) {
        if (why) *why = "cannot create " + dir.string();
        return std::nullopt;
    }
    const auto file = dir / "device_token";
    {
        std::ifstream in(file);
        std::string token;
        // A missing, unreadable or malformed file falls through to a fresh token that replaces it.
        if (in >> token && isValidToken(token)) return token;
    }
    const auto bytes = crypto::randomBytes(32);
    const std::string token = crypto::hex(bytes.data(), bytes.size());
    std::string failure;
    if (!writeOwnFile(file, token + "\n", &failure, 0600)) {
        if (why) *why = "cannot write " + file.string() + ": " + failure;
        return std::nullopt;
    }
    return token;
}

}  // namespace pv::push
