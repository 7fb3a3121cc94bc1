#include "core/file_identity.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pv {

namespace {

constexpr mode_t kModeBits = 07777;

using Attributes = std::map<std::string, std::string>;

// File capabilities belong to the content they were given for: any write
// to a file drops them, as it does here.
bool carriedOver(const std::string& name) { return name != "security.capability"; }

// A list or value of unknown size, read until it fits (it may grow meanwhile).
template <class Read>
std::optional<std::string> readGrowing(Read read) {
    for (;;) {
        const ssize_t size = read(nullptr, 0);
        if (size < 0) return std::nullopt;
        std::string buffer(static_cast<std::size_t>(size), '\0');
        const ssize_t n = read(buffer.data(), buffer.size());
        // An empty buffer is answered with the size now, not ERANGE.
        if (n > static_cast<ssize_t>(buffer.size())) continue;
        if (n >= 0) {
            buffer.resize(static_cast<std::size_t>(n));
            return buffer;
        }
        if (errno != ERANGE) return std::nullopt;
    }
}

// Every extended attribute this process can see; none on a file system
// without them; nothing when one cannot be read.
template <class List, class Get>
std::optional<Attributes> attributes(List list, Get get) {
    const auto names = readGrowing(list);
    if (!names) {
        if (errno == ENOTSUP) return Attributes{};
        return std::nullopt;
    }
    Attributes found;
    for (std::size_t at = 0; at < names->size();) {
        const std::string name = names->c_str() + at;
        at += name.size() + 1;
        if (name.empty() || !carriedOver(name)) continue;
        const auto value = readGrowing([&](char* b, std::size_t n) { return get(name.c_str(), b, n); });
        if (!value) {
            if (errno == ENODATA) continue;  // gone meanwhile
            return std::nullopt;
        }
        found[name] = *value;
    }
    return found;
}

std::optional<Attributes> attributesOf(const std::filesystem::path& file) {
    return attributes([&](char* b, std::size_t n) { return ::llistxattr(file.c_str(), b, n); },
                      [&](const char* name, char* b, std::size_t n) { return ::lgetxattr(file.c_str(), name, b, n); });
}

std::optional<Attributes> attributesOf(int fd) {
    return attributes([&](char* b, std::size_t n) { return ::flistxattr(fd, b, n); },
                      [&](const char* name, char* b, std::size_t n) { return ::fgetxattr(fd, name, b, n); });
}

// The new file's attributes made the old one's: those it came with (a
// folder's default ACL, a security label) that the old one lacks go.
bool copyAttributes(int fd, const Attributes& wanted) {
    const auto had = attributesOf(fd);
    if (!had) return false;
    for (const auto& [name, value] : *had)
        if (!wanted.contains(name) && ::fremovexattr(fd, name.c_str()) != 0) return false;
    for (const auto& [name, value] : wanted) {
        const auto it = had->find(name);
        if (it != had->end() && it->second == value) continue;
        if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0) return false;
    }
    return true;
}

std::string because(const std::string& what, int error) { return what + " (" + std::strerror(error) + ")"; }

// Each attribute this process may set, and those the new file came with that
// the old one lacks removed where it may; what would not come or go, in lost.
void copyAttributesWherePermitted(int fd, const Attributes& wanted, std::vector<std::string>& lost) {
    const auto had = attributesOf(fd);
    if (!had) {
        lost.push_back(because("its extended attributes", errno));
        return;
    }
    for (const auto& [name, value] : *had)
        if (!wanted.contains(name) && ::fremovexattr(fd, name.c_str()) != 0)
            lost.push_back(because("the lack of the attribute " + name, errno));
    for (const auto& [name, value] : wanted) {
        const auto it = had->find(name);
        if (it != had->end() && it->second == value) continue;
        if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0)
            lost.push_back(because("its attribute " + name, errno));
    }
}

std::string octal(mode_t mode) {
    char text[16];
    std::snprintf(text, sizeof text, "0%o", static_cast<unsigned>(mode & kModeBits));
    return text;
}

}  // namespace

bool takeOverIdentity(int fd, const std::filesystem::path& existing, const struct stat& was) {
    const auto wanted = attributesOf(existing);
    if (!wanted) return false;
    // Owner and group first: a change of owner clears set-id bits, and the
    // kernel alone knows which owners and groups this process may give.
    if (::fchown(fd, was.st_uid, was.st_gid) != 0) return false;
    if (!copyAttributes(fd, *wanted)) return false;
    // After the ACL, whose mask the mode's group bits are.
    if (::fchmod(fd, was.st_mode & kModeBits) != 0) return false;
    // A bit the kernel quietly leaves out (a set-group-ID bit for a group
    // this process is not in) shows only here.
    struct stat now {};
    if (::fstat(fd, &now) != 0) return false;
    if (now.st_uid != was.st_uid || now.st_gid != was.st_gid || (now.st_mode & kModeBits) != (was.st_mode & kModeBits))
        return false;
    const auto made = attributesOf(fd);
    return made && *made == *wanted;
}

std::optional<std::string> takeOverIdentityWherePermitted(int fd, const std::filesystem::path& existing,
                                                          const struct stat& was) {
    std::vector<std::string> lost;
    // Another owner only root may give; a group, a user who is in it.
    if (::fchown(fd, was.st_uid, was.st_gid) != 0) {
        const int error = errno;
        if (::fchown(fd, static_cast<uid_t>(-1), was.st_gid) != 0) ::fchown(fd, was.st_uid, static_cast<gid_t>(-1));
        struct stat now {};
        if (::fstat(fd, &now) != 0) return because("its owner and group", errno);
        const bool owner = now.st_uid != was.st_uid, group = now.st_gid != was.st_gid;
        if (owner || group)
            lost.push_back(because(owner && group ? "its owner and group" : owner ? "its owner" : "its group", error));
    }
    if (const auto wanted = attributesOf(existing)) copyAttributesWherePermitted(fd, *wanted, lost);
    else lost.push_back(because("its extended attributes", errno));
    // After the ACL, whose mask the mode's group bits are.
    struct stat now {};
    if (::fchmod(fd, was.st_mode & kModeBits) != 0) lost.push_back(because("its mode " + octal(was.st_mode), errno));
    else if (::fstat(fd, &now) == 0 && (now.st_mode & kModeBits) != (was.st_mode & kModeBits))
        lost.push_back("its mode " + octal(was.st_mode) + " (" + octal(now.st_mode) + " given)");
    if (lost.empty()) return std::nullopt;
    std::string text;
    for (const std::string& what : lost) text += (text.empty() ? "" : ", ") + what;
    return text;
}

bool keepModeBits(int fd, mode_t mode) {
    struct stat now {};
    if (::fstat(fd, &now) != 0) return false;
    if ((now.st_mode & kModeBits) == (mode & kModeBits)) return true;
    return ::fchmod(fd, mode & kModeBits) == 0;
}

}  // namespace pv
