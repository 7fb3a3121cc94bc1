/*
 * Keeps a per-user folder of symbolic links named by device token, each pointing at a program's
 * notification socket, plus "<token>.kept" files for undelivered payloads. Each operation
 * validates the token and rechecks the folder through registryDirectory first; publish swaps links
 * in whole, withdraw removes a link only while it names the caller's socket, and takeKept reads
 * then deletes.
 */
#include "platform/services/push/push_registry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "core/whole_file.h"

namespace pv::push {

namespace {

void say(std::string* why, std::string text) {
    if (why) *why = std::move(text);
}

std::filesystem::path keptFile(const std::filesystem::path& dir, const std::string& token) {
    return dir / (token + ".kept");
}

std::filesystem::path chosenDirectory() {
    // An empty variable counts as unset and falls through to the next choice.
    if (const char* dir = std::getenv("PARLAVOX_PUSH_DIR"); dir && *dir) return dir;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        return std::filesystem::path(runtime) / "parlavox-push";
    return "/tmp/parlavox-push-" + std::to_string(::getuid());
}

}  // namespace

bool isValidToken(const std::string& token) {
    if (token.size() != 64) return false;
    for (char c : token)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::optional<std::filesystem::path> registryDirectory(std::string* why) {
    const auto dir = chosenDirectory();
    // EEXIST is accepted; the lstat checks below decide whether the existing entry will do.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        say(why, "cannot create " + dir.string() + ": " + std::strerror(errno));
        return std::nullopt;
    }
    // Somebody else's folder, or one others may write, could redirect pushes.
    struct stat st {};
    // lstat rather than stat, so a symbolic link at the folder path is refused instead of
    // followed.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        say(why, dir.string() + " is not a folder");
        return std::nullopt;
    }
    // Any group or other permission bit rejects the folder: mode 0700 passes, 0750 fails.
    if (st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
        say(why, dir.string() + " is not the user's own private folder");
        return std::nullopt;
    }
    return dir;
}

bool publish(const std::string& token, const std::filesystem::path& socket, std::string* why) {
    if (!isValidToken(token)) {
        say(why, "not a device token");
        return false;
    }
    const auto dir = registryDirectory(why);
    if (!dir) return false;
    const auto entry = *dir / token;
    // The pid in the name keeps two programs publishing the same token at once from clobbering
    // each other's temporary link.
    const auto temp = *dir / (token + ".new." + std::to_string(::getpid()));
    ::unlink(temp.c_str());
    // The link is made under the temporary name and renamed over the entry, so a reader finds the
    // old link or the new one, never none; its target is absolute so it resolves wherever it is
    // read from.
    if (::symlink(std::filesystem::absolute(socket).c_str(), temp.c_str()) != 0 ||
        ::rename(temp.c_str(), entry.c_str()) != 0) {
        say(why, "cannot publish the device token in " + dir->string() + ": " + std::strerror(errno));
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

void withdraw(const std::string& token, const std::filesystem::path& socket) {
    if (!isValidToken(token)) return;
    const auto dir = registryDirectory();
    if (!dir) return;
    std::error_code ec;
    const auto target = std::filesystem::read_symlink(*dir / token, ec);
    // Compared with the absolute path publish stored, so a program that has since republished the
    // token keeps its entry.
    if (!ec && target == std::filesystem::absolute(socket)) ::unlink((*dir / token).c_str());
}

std::optional<std::filesystem::path> lookup(const std::string& token, std::string* why) {
    if (!isValidToken(token)) {
        say(why, "not a device token");
        return std::nullopt;
    }
    const auto dir = registryDirectory(why);
    if (!dir) return std::nullopt;
    std::error_code ec;
    // The target is returned without checking that a socket exists there; a stale entry shows up
    // when deliver cannot connect.
    auto target = std::filesystem::read_symlink(*dir / token, ec);
    if (ec) {
        say(why, "no device has that token");
        return std::nullopt;
    }
    return target;
}

bool keep(const std::string& token, std::string_view payload, std::string* why) {
    if (!isValidToken(token)) {
        say(why, "not a device token");
        return false;
    }
    const auto dir = registryDirectory(why);
    if (!dir) return false;
    // The registry's own file, replaced whole (writeOwnFile), so the device
    // never takes half a payload and a failed keep leaves the earlier one.
    std::string failure;
    if (!writeOwnFile(keptFile(*dir, token), payload, &failure, 0600)) {
        say(why, "cannot keep the notification in " + dir->string() + ": " + failure);
        return false;
    }
    return true;
}

std::optional<std::string> takeKept(const std::string& token) {
    if (!isValidToken(token)) return std::nullopt;
    const auto dir = registryDirectory();
    if (!dir) return std::nullopt;
    const auto file = keptFile(*dir, token);
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    // Read whole in binary and then deleted, so each kept payload is handed out once.
    std::string payload((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ::unlink(file.c_str());
    return payload;
}

}  // namespace pv::push
