#include "platform/services/push/device_token.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "core/crypto.h"
#include "core/paths.h"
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
        if (in >> token && isValidToken(token)) return token;
    }
    const auto bytes = crypto::randomBytes(32);
    const std::string token = crypto::hex(bytes.data(), bytes.size());
    const std::string temp = file.string() + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const std::string line = token + "\n";
    const bool ok = fd >= 0 && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    if (fd >= 0) ::close(fd);
    if (!ok || ::rename(temp.c_str(), file.c_str()) != 0) {
        if (why) *why = "cannot write " + file.string() + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
        return std::nullopt;
    }
    return token;
}

}  // namespace pv::push
