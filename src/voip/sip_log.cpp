/*
 * Passes each SIP stack log line through credential masking, then to the open file, if any, and to
 * the platform log. One mutex guards the file handle, so open and close may swap or drop it while
 * writer runs; without an open file, lines reach only the platform log.
 */
#include "voip/sip_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "core/log.h"
#include "core/log_masking.h"

namespace pv::sip_log {

namespace {
std::mutex gMutex;
std::FILE* gFile = nullptr;

}  // namespace

bool open(const std::filesystem::path& file) {
    std::lock_guard lock(gMutex);
    if (gFile) std::fclose(gFile);
    gFile = nullptr;
    // The stack's messages carry account details: readable by the user only.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::fchmod(fd, 0600);
    // fdopen takes over fd only on success, so on failure the descriptor is closed here and open
    // reports false.
    gFile = ::fdopen(fd, "w");
    if (!gFile) ::close(fd);
    return gFile != nullptr;
}

void close() {
    std::lock_guard lock(gMutex);
    if (gFile) std::fclose(gFile);
    gFile = nullptr;
}

void writer(int level, const char* data, int len) {
    if (!data || len <= 0) return;
    const std::string masked = pv::log::masked({data, static_cast<std::size_t>(len)});
    {
        std::lock_guard lock(gMutex);
        if (gFile) {
            std::fwrite(masked.data(), 1, masked.size(), gFile);
            std::fflush(gFile);
        }
    }
    std::string_view line = masked;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    // Stack levels 1 and below map to Error, 2 to Warning, and anything higher to Debug; for
    // example, level 4 becomes Debug.
    const auto pvLevel = level <= 1 ? pv::log::Level::Error : level == 2 ? pv::log::Level::Warning : pv::log::Level::Debug;
    pv::log::write(pvLevel, line);
}

}  // namespace pv::sip_log
