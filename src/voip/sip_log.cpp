#include "voip/sip_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "platform/core/log.h"

namespace pv::sip_log {

namespace {
std::mutex gMutex;
std::FILE* gFile = nullptr;

bool isTokenChar(char c) { return c != ',' && c != ' ' && c != '\r' && c != '\n' && c != '\t'; }
}  // namespace

bool open(const std::filesystem::path& file) {
    std::lock_guard lock(gMutex);
    if (gFile) std::fclose(gFile);
    gFile = nullptr;
    // The stack's messages carry account details: readable by the user only.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::fchmod(fd, 0600);
    gFile = ::fdopen(fd, "w");
    if (!gFile) ::close(fd);
    return gFile != nullptr;
}

void close() {
    std::lock_guard lock(gMutex);
    if (gFile) std::fclose(gFile);
    gFile = nullptr;
}

std::string maskCredentials(std::string_view text) {
    static constexpr std::string_view kKey = "response=";
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (true) {
        std::size_t hit = pos;
        // Only a parameter: "response=" at the start or after a separator.
        do {
            hit = text.find(kKey, hit);
            if (hit == std::string_view::npos) break;
            if (hit == 0 || text[hit - 1] == ' ' || text[hit - 1] == ',' || text[hit - 1] == '\t') break;
            hit += kKey.size();
        } while (true);
        if (hit == std::string_view::npos) {
            out.append(text.substr(pos));
            return out;
        }
        std::size_t value = hit + kKey.size();
        out.append(text.substr(pos, value - pos));
        std::size_t end = value;
        if (end < text.size() && text[end] == '"') {
            end = text.find('"', end + 1);
            end = end == std::string_view::npos ? text.size() : end + 1;
            out.append("\"***\"");
        } else {
            while (end < text.size() && isTokenChar(text[end])) ++end;
            out.append("***");
        }
        pos = end;
    }
}

void writer(int level, const char* data, int len) {
    if (!data || len <= 0) return;
    const std::string masked = maskCredentials({data, static_cast<std::size_t>(len)});
    {
        std::lock_guard lock(gMutex);
        if (gFile) {
            std::fwrite(masked.data(), 1, masked.size(), gFile);
            std::fflush(gFile);
        }
    }
    std::string_view line = masked;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    const auto pvLevel = level <= 1 ? pv::log::Level::Error : level == 2 ? pv::log::Level::Warning : pv::log::Level::Debug;
    pv::log::write(pvLevel, line);
}

}  // namespace pv::sip_log
