// The one diagnostic log. Messages go to standard error (and to a file when
// one is set) with a level; anything below the threshold is dropped cheaply.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace pv::log {

enum class Level { Error = 1, Warning = 2, Info = 3, Debug = 4, Trace = 5 };

void setThreshold(Level level);
Level threshold();
bool enabled(Level level);

void write(Level level, std::string_view message);
// As write, without the copy on standard error: for a line the caller already
// prints on the terminal itself.
void writeUnechoed(Level level, std::string_view message);
void writef(Level level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Also writes to the file (appended, readable by the user only, created with
// its folder); a file above kMaxFileSize is first moved to "<name>.1". An
// empty path stops writing to a file. False when it cannot be opened.
inline constexpr std::uintmax_t kMaxFileSize = 8 * 1024 * 1024;
bool openFile(const std::filesystem::path& file);

// Tests capture the log here; an empty function restores the default sink.
using Sink = std::function<void(Level, std::string_view)>;
void setSink(Sink sink);

inline void error(std::string_view m) { write(Level::Error, m); }
inline void warning(std::string_view m) { write(Level::Warning, m); }
inline void info(std::string_view m) { write(Level::Info, m); }
inline void debug(std::string_view m) { write(Level::Debug, m); }

}  // namespace pv::log
