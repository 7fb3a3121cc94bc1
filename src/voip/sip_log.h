// The SIP stack's own log: every line the stack writes at or below the
// configured level goes to the log file (when one is open) and to the
// platform log. Credentials are masked on the way (core/log_masking.h).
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

}  // namespace pv::sip_log
