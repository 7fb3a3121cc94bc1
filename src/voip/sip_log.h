// The SIP stack's own log: every line the stack writes at or below the
// configured level goes to the log file (when one is open) and to the
// platform log. Digest responses are masked on the way.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace pv::sip_log {

// Starts a fresh file (truncated); false when it cannot be opened.
bool open(const std::filesystem::path& file);
void close();

// The stack's log callback.
void writer(int level, const char* data, int len);

// The text with the value of every digest response parameter replaced by "***".
std::string maskCredentials(std::string_view text);

}  // namespace pv::sip_log
