/*
 * Keeps a process-wide threshold, an optional replacement sink and an optional log file. The
 * threshold is atomic and is checked before any lock or formatting. The sink and the file are
 * shared behind one mutex. writef formats its message and hands it to write, which passes it to
 * the sink or to the default writer for standard error and the file.
 */
#include "core/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include "core/paths.h"

namespace pv::log {

namespace {

// A lower number is more severe, and a level passes when it is at most the threshold: at Info (3),
// Debug (4) is dropped and Warning (2) passes.
std::atomic<int> gThreshold{static_cast<int>(Level::Info)};
// Guards gSink and gFile; defaultSink writes only while it is held.
std::mutex gSinkMutex;
Sink gSink;
std::FILE* gFile = nullptr;

const char* levelName(Level level) {
    switch (level) {
    case Level::Error: return "E";
    case Level::Warning: return "W";
    case Level::Info: return "I";
    case Level::Debug: return "D";
    case Level::Trace: return "T";
    }
    return "?";
}

void defaultSink(Level level, std::string_view message, bool echo) {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    // Milliseconds since the epoch taken modulo 1000: 1234 gives 234, printed as ".234".
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    localtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%H:%M:%S", &tm);
    if (echo)
        std::fprintf(stderr, "%s.%03d %s %.*s\n", stamp, static_cast<int>(ms), levelName(level),
                     static_cast<int>(message.size()), message.data());
    // File lines also carry the date; standard-error lines carry the time only.
    if (gFile) {
        char day[16];
        std::strftime(day, sizeof day, "%Y-%m-%d", &tm);
        std::fprintf(gFile, "%s %s.%03d %s %.*s\n", day, stamp, static_cast<int>(ms), levelName(level),
                     static_cast<int>(message.size()), message.data());
        // Flushed after each line, so the file holds every line already written if the process
        // dies.
        std::fflush(gFile);
    }
}

}  // namespace

void setThreshold(Level level) { gThreshold = static_cast<int>(level); }
Level threshold() { return static_cast<Level>(gThreshold.load()); }
bool enabled(Level level) { return static_cast<int>(level) <= gThreshold.load(std::memory_order_relaxed); }

bool openFile(const std::filesystem::path& file) {
    mode_t narrowedFrom = 0;  // the mode of a log that was open to others
    int narrowFailure = 0;    // why it could not be narrowed
    {
        // Locked only inside this block: the messages below go through writef, which locks
        // gSinkMutex again, and std::mutex is not recursive.
        std::lock_guard lock(gSinkMutex);
        if (gFile) std::fclose(gFile);
        gFile = nullptr;
        // The old file is closed first, so an empty path or a failed open leaves no file in use.
        if (file.empty()) return true;
        std::error_code ec;
        Paths::ensureDirectory(file.parent_path());
        // On error, file_size returns the largest uintmax_t, so ec is checked.
        // std::filesystem::rename replaces any earlier ".1".
        if (std::filesystem::file_size(file, ec) > kMaxFileSize && !ec)
            std::filesystem::rename(file, file.string() + ".1", ec);
        // It may hold account details: readable by the user only.
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        struct stat st {};
        const bool openToOthers = ::fstat(fd, &st) == 0 && (st.st_mode & (S_IRWXG | S_IRWXO));
        // The mode is narrowed every time, but a failure is reported only when group or others had
        // access.
        if (::fchmod(fd, 0600) != 0) {
            if (openToOthers) narrowFailure = errno;
        } else if (openToOthers) {
            narrowedFrom = st.st_mode & 07777;
        }
        // fdopen takes the descriptor over; when it fails, the descriptor is closed here instead.
        gFile = ::fdopen(fd, "a");
        if (!gFile) {
            ::close(fd);
            return false;
        }
    }
    // Every file narrowed at start is logged, this one too (once the log can
    // take the line).
    if (narrowFailure)
        writef(Level::Warning, "%s is readable by others and cannot be narrowed: %s", file.c_str(),
               std::strerror(narrowFailure));
    else if (narrowedFrom)
        writef(Level::Info, "%s was open to others (%04o); now %04o", file.c_str(), static_cast<unsigned>(narrowedFrom),
               0600u);
    return true;
}

void setSink(Sink sink) {
    std::lock_guard lock(gSinkMutex);
    gSink = std::move(sink);
}

namespace {

void deliver(Level level, std::string_view message, bool echo) {
    // Dropped before the lock is taken.
    if (!enabled(level)) return;
    std::lock_guard lock(gSinkMutex);
    // A replacement sink is not told whether the line would have been echoed.
    if (gSink)
        gSink(level, message);
    else
        defaultSink(level, message, echo);
}

}  // namespace

void write(Level level, std::string_view message) { deliver(level, message, true); }
void writeUnechoed(Level level, std::string_view message) { deliver(level, message, false); }

void writef(Level level, const char* format, ...) {
    if (!enabled(level)) return;
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // The first call only measures the message; it uses a copy because formatting consumes a
    // va_list.
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // A format error (n < 0) gives an empty message. The size + 1 leaves room for the null that
    // vsnprintf writes: "%d" with 42 gives n = 2 and writes 3 bytes.
    std::string message(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0) std::vsnprintf(message.data(), message.size() + 1, format, args);
    va_end(args);
    write(level, message);
}

}  // namespace pv::log
